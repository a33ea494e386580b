// Listing a .dbx file, previewing a message, stopping a run, and the engine's message pump.
#include "app/MainFrame.h"

qintptr CMainFrame::OnLoadDbx(quintptr, qintptr)
{
    // Workflow not built yet.
    return 1;
}

qintptr CMainFrame::OnPreviewMessage(quintptr, qintptr)
{
    // Workflow not built yet.
    return 1;
}

qintptr CMainFrame::OnStopProcess(quintptr, qintptr)
{
    // Workflow not built yet.
    return 1;
}
