// Check marks of the folder tree and the grid, Select All and UnSelect All.
#include "app/MainFrame.h"

qintptr CMainFrame::OnGridCheck(quintptr, qintptr)
{
    // Workflow not built yet.
    return 1;
}

qintptr CMainFrame::OnTreeCheck(quintptr, qintptr)
{
    // Workflow not built yet.
    return 1;
}

void CMainFrame::OnSelectAll()
{
    // Workflow not built yet.
}

void CMainFrame::OnUnselectAll()
{
    // Workflow not built yet.
}

bool CMainFrame::AddCheckedRows(const QString&, CMailGrid&)
{
    // Workflow not built yet.
    return false;
}

void CMainFrame::SetAllRows(bool)
{
    // Workflow not built yet.
}
