// The Save command: marked .dbx files into new mail-store folders or folders of .eml files.
#include "app/MainFrame.h"

void CMainFrame::OnFileSave()
{
    // Workflow not built yet.
}

void CMainFrame::SaveTree(QTreeWidgetItem*)
{
    // Workflow not built yet.
}

bool CMainFrame::CreateStoreNamespace()
{
    // Workflow not built yet.
    return false;
}
