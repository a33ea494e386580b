// The identity scan that fills the folder tree, and the Open command.
#include "app/MainFrame.h"

void CMainFrame::ScanIdentities()
{
    // Workflow not built yet.
}

qintptr CMainFrame::OnAutoOpen(quintptr, qintptr)
{
    // Workflow not built yet.
    return 1;
}

void CMainFrame::OnFileOpen()
{
    // Workflow not built yet.
}
