// The help file, the product's home page and the About box.
#include "app/MainFrame.h"
#include "app/HelpServices.h"
#include "app/UserPrompts.h"
#include "app/dialogs/AboutDlg.h"

void CMainFrame::WinHelp(quint32, unsigned)
{
    // Every help request of the window opens the same file.
    OpenHelpFile(this, g_strAppFolder);
}

bool CMainFrame::OnHelpInfo()
{
    WinHelp(0, 0);
    return true;
}

void CMainFrame::OnHelp()
{
    WinHelp(0, 0);
}

void CMainFrame::OnVisitHomepage()
{
    OpenHomePage(this);
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    Prompts().ExecDialog(about);
}
