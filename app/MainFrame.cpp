#include "app/MainFrame.h"
#include "app/AppTitle.h"

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(AppTitle());
}
