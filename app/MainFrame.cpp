// The main window's creation and destruction, its private-message dispatch, the window look,
// closing and the keys it sees before the focused widget.
#include "app/MainFrame.h"
#include "app/HelpServices.h"
#include "app/AppLook.h"
#include "app/AppTitle.h"
#include "app/FrameSettings.h"
#include "app/MainToolBar.h"
#include "app/UserPrompts.h"
#include "app/dialogs/ProgressDlg.h"
#include "engine/dbx/DbxReader.h"
#include "platform/maildir/StoreNamespace.h"
#include "platform/window/WindowMessages.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QSplitter>

bool g_bBusy = false;
bool g_bListHasRows = false;
int g_nEmlCounter = 0;
QString g_strAppFolder;
QToolBar* g_pMainToolBar = nullptr;

namespace {
constexpr int kFolderPaneWidth = 200;
constexpr int kListPaneHeight = 200;
} // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
{
    m_nAppLook = AppLookSetting();
    g_bBusy = false;
    g_bListHasRows = false;
    SetMainWindowReceiver(this);
    PreCreateWindow();
    OnCreate();
}

CMainFrame::~CMainFrame()
{
    m_pProgressDlg.reset();
    m_pReader.reset(); // closes its .dbx file
    if (g_pMainToolBar == m_wndToolBar)
        g_pMainToolBar = nullptr;
    if (MainWindowReceiver() == this)
        SetMainWindowReceiver(nullptr);
}

void CMainFrame::PreCreateWindow()
{
    setWindowTitle(AppTitle());
}

int CMainFrame::OnCreate()
{
    OnCreateClient();
    OnApplicationLook(m_nAppLook);
    if (CreateBars() != 0)
        return -1;
    m_pProgressDlg = std::make_unique<CProgressDlg>(this);
    m_pProgressDlg->ShowProgress(SW_HIDE);
    // The help file lies beside the program, wherever the program was started from.
    g_strAppFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!g_strAppFolder.endsWith(QDir::separator()))
        g_strAppFolder += QDir::separator();
    ScanIdentities();
    return 0;
}

bool CMainFrame::OnCreateClient()
{
    m_wndSplitter = new QSplitter(Qt::Horizontal, this);
    m_wndSplitter->setObjectName(QStringLiteral("m_wndSplitter"));
    m_wndSplitter->setChildrenCollapsible(false);
    m_pFolderView = new CTorvaneFolderView(m_wndSplitter);
    m_wndRightSplitter = new QSplitter(Qt::Vertical, m_wndSplitter);
    m_wndRightSplitter->setObjectName(QStringLiteral("m_wndRightSplitter"));
    m_wndRightSplitter->setChildrenCollapsible(false);
    m_pListView = new CTorvaneListView(m_wndRightSplitter);
    m_pPreviewView = new CTorvaneMailPreviewView(m_wndRightSplitter);
    m_wndSplitter->addWidget(m_pFolderView);
    m_wndSplitter->addWidget(m_wndRightSplitter);
    m_wndRightSplitter->addWidget(m_pListView);
    m_wndRightSplitter->addWidget(m_pPreviewView);
    // The folder pane keeps 200 pixels of width and the list 200 of height; the rest of the
    // window goes to the list and the preview.
    m_wndSplitter->setStretchFactor(0, 0);
    m_wndSplitter->setStretchFactor(1, 1);
    m_wndRightSplitter->setStretchFactor(0, 0);
    m_wndRightSplitter->setStretchFactor(1, 1);
    m_wndSplitter->installEventFilter(this);
    m_wndRightSplitter->installEventFilter(this);
    setCentralWidget(m_wndSplitter);
    return true;
}

void CMainFrame::ApplyInitialPaneSizes(QSplitter* splitter, int firstPane)
{
    const int total = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
    const int rest = total - splitter->handleWidth() - firstPane;
    if (rest > 0)
        splitter->setSizes({firstPane, rest});
}

void CMainFrame::OnApplicationLook(int id)
{
    m_nAppLook = id;
    const AppLook look = LookForId(id);
    ApplyLook(look);
    if (look != AppLook::None && m_wndToolBar)
        m_wndToolBar->SetBannerShown(look == AppLook::Office2007);
    SetAppLookSetting(m_nAppLook);
    update();
}

bool CMainFrame::event(QEvent* event)
{
    auto* message = CWindowMessage::IsWindowMessage(event) ? dynamic_cast<CWindowMessage*>(event) : nullptr;
    if (!message)
        return QMainWindow::event(event);
    // The views stay silent while their panes are disabled; a message that still arrives
    // through a run's pump must not start, replace or change that run.
    if ((g_bBusy || m_bReaderRunning) && IsDroppedWhileBusy(message->Message())) {
        message->SetResult(0);
        return true;
    }
    const quintptr w = message->WParam();
    const qintptr l = message->LParam();
    qintptr result = 0;
    switch (message->Message()) {
    case UM_AUTO_OPEN: result = OnAutoOpen(w, l); break;
    case UM_LOAD_DBX: result = OnLoadDbx(w, l); break;
    case UM_PREVIEW_MESSAGE: result = OnPreviewMessage(w, l); break;
    case UM_STOP_PROCESS: result = OnStopProcess(w, l); break;
    case UM_GRID_CHECK: result = OnGridCheck(w, l); break;
    case UM_TREE_CHECK: result = OnTreeCheck(w, l); break;
    default: return QMainWindow::event(event);
    }
    message->SetResult(result);
    return true;
}

bool CMainFrame::OnClose()
{
    if (!AskYesNo(this, QStringLiteral("Are you sure , you want to close this application?")))
        return false;
    if (g_bBusy) {
        MessageBoxOk(this, QStringLiteral("Please stop the current process."));
        return false;
    }
    if (m_pProgressDlg)
        m_pProgressDlg->done(QDialog::Accepted);
    // The window is going: a page the desktop cannot open is not reported any more.
    OpenHomePage(nullptr);
    SaveBarState();
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (OnClose())
        event->accept();
    else
        event->ignore();
}

void CMainFrame::OnHelpKey()
{
    // While a run pumps events the window's keys have no effect.
    if (!g_bBusy)
        WinHelp(0, 1);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // The panes get their first sizes once the splitters have theirs.
        if (watched == m_wndSplitter && !m_bSplitterSized && m_wndSplitter->width() > kFolderPaneWidth) {
            m_bSplitterSized = true;
            ApplyInitialPaneSizes(m_wndSplitter, kFolderPaneWidth);
        } else if (watched == m_wndRightSplitter && !m_bRightSplitterSized
                   && m_wndRightSplitter->height() > kListPaneHeight) {
            m_bRightSplitterSized = true;
            ApplyInitialPaneSizes(m_wndRightSplitter, kListPaneHeight);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::RestoreBarState()
{
    restoreGeometry(WindowGeometrySetting());
    restoreState(WindowStateSetting());
}

void CMainFrame::SaveBarState()
{
    SetWindowStateSettings(saveGeometry(), saveState());
}
