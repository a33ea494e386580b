#pragma once
// The main window: menu bar, toolbar and status bar over two splitters with the folder tree on
// the left, the message list top right and the mail preview below it. It receives every private
// window message (event()), holds the current engine object and the save settings, and drives
// every workflow. Its handlers live in one source file per concern:
//   MainFrame.cpp          creation, destruction, message dispatch, looks, closing
//   MainFrameCommands.cpp  menu, toolbar, keys, command routing and update rules
//   MainFrameOpen.cpp      the identity scan and the Open command
//   MainFrameList.cpp      listing, preview, stop and the message pump
//   MainFrameCheck.cpp     check marks of tree and grid, Select All, UnSelect All
//   MainFrameSave.cpp      the Save command
//   MainFrameHelp.cpp      help file, home page, About box
#include "app/CommandIds.h"
#include "engine/dbx/DbxFile.h"
#include "engine/model/MailSelection.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <memory>

class CDbxReader;
class CMailGrid;
class CMainToolBar;
class CProgressDlg;
class CTorvaneFolderView;
class CTorvaneListView;
class CTorvaneMailPreviewView;
class IStoreNamespace;
class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// Process-wide state of the main window, shared by the workflows.
extern bool g_bBusy;            // a listing or a save runs
extern bool g_bListHasRows;     // the last listing left at least one row in the grid
extern int g_nEmlCounter;       // number of the next .eml file of the file being saved
extern QString g_strAppFolder;  // the program's folder, ending with the native separator
extern QToolBar* g_pMainToolBar; // the main toolbar once it is built; its banner is painted by the look

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // --- Command routing (MainFrameCommands.cpp) ---
    using CommandHandler = void (CMainFrame::*)();
    // The handler a command id is routed to; nullptr for commands that nothing handles.
    static CommandHandler HandlerFor(int id);
    // A command from the menu, the toolbar or a key: its update rule runs first and a command
    // that the rule disables is dropped. True when a handler ran.
    bool OnCommand(int id);
    // The update rules for every action, as an idle event loop runs them.
    void UpdateCommandUI();
    // Whether the rule of `id` enables the command now.
    bool IsCommandEnabled(int id) const;
    QAction* CommandAction(int id) const;
    // The bars' context menu: the bars to show or hide, and "Customize...".
    QMenu* createPopupMenu() override;

    // --- Window look (MainFrame.cpp) ---
    void OnApplicationLook(int id);
    int AppLookId() const { return m_nAppLook; }

    // --- Help (MainFrameHelp.cpp) ---
    // Opens the help file; both arguments are ignored.
    void WinHelp(quint32 data, unsigned command);

signals:
    // After a command reached its handler (for observers such as tests).
    void CommandRouted(int id);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // --- Creation and closing (MainFrame.cpp) ---
    void PreCreateWindow();
    int OnCreate();
    bool OnCreateClient();
    // False when the window must stay open.
    bool OnClose();
    // Ctrl+H: the help file, unless a run is under way.
    void OnHelpKey();

    // --- Bars and commands (MainFrameCommands.cpp) ---
    int CreateBars();
    void OnUpdateOpenSave(QAction& action) const;
    void OnUpdateSelectAll(QAction& action) const;
    void OnUpdateApplicationLook(QAction& action) const;
    void OnAppExit();
    void OnFileNew();
    void OnFileSaveAs();
    void OnCommand32864();
    void OnNextPane();
    void OnPrevPane();

    // --- Identity scan and Open (MainFrameOpen.cpp) ---
    void ScanIdentities();
    qintptr OnAutoOpen(quintptr wParam, qintptr lParam);
    void OnFileOpen();

    // --- Listing, preview, stop (MainFrameList.cpp) ---
    // Messages that start, replace or change a run; they are dropped while one runs.
    static bool IsDroppedWhileBusy(int message);
    qintptr OnLoadDbx(quintptr wParam, qintptr lParam);
    qintptr OnPreviewMessage(quintptr wParam, qintptr lParam);
    qintptr OnStopProcess(quintptr wParam, qintptr lParam);

    // --- Check marks (MainFrameCheck.cpp) ---
    qintptr OnGridCheck(quintptr wParam, qintptr lParam);
    qintptr OnTreeCheck(quintptr wParam, qintptr lParam);
    void OnSelectAll();
    void OnUnselectAll();
    bool AddCheckedRows(const QString& path, CMailGrid& grid);
    // The listed item when it stands for a .dbx file; null for a folder item or before any listing.
    QTreeWidgetItem* ListedFileItem() const;
    void SetAllRows(bool checked);

    // --- Save (MainFrameSave.cpp) ---
    void OnFileSave();
    void SaveTree(QTreeWidgetItem* first);
    bool CreateStoreNamespace();

    // --- Help, home page, About (MainFrameHelp.cpp) ---
    bool OnHelpInfo();
    void OnHelp();
    void OnVisitHomepage();
    void OnAppAbout();

    // --- Members, in the order of the window's design ---
    QMenuBar* m_wndMenuBar = nullptr;        // child
    CMainToolBar* m_wndToolBar = nullptr;    // child, "Standard"
    QStatusBar* m_wndStatusBar = nullptr;    // child
    QSplitter* m_wndSplitter = nullptr;      // child: folder view | right splitter
    QSplitter* m_wndRightSplitter = nullptr; // child of m_wndSplitter: list view over preview view
    int m_nAppLook = kDefaultLook;
    std::unique_ptr<CProgressDlg> m_pProgressDlg; // modeless, hidden until a run shows it
    CTorvaneListView* m_pListView = nullptr;      // pane of m_wndRightSplitter (top)
    std::unique_ptr<CDbxReader> m_pReader;        // the current engine object, at most one
    bool m_bReaderRunning = false;                // a CReaderRun of m_pReader is on the stack
    bool m_bStopSave = false;
    QString m_strSaveFolder;
    int m_nSaveTarget = 0;                        // SaveTarget
    quint32 m_dwOeParentFolder = 0;
    std::shared_ptr<IStoreNamespace> m_pStoreNamespace;
    QString m_strOutputDir;
    qint32 m_nSaveRange = 0;                      // SaveRange
    QString m_strListedFile;
    QTreeWidgetItem* m_pListedItem = nullptr; // the tree item of m_strListedFile; items are never removed
    CMailSelection m_selection;
    // What the last listing of each file saw, by its item's text: a save tells whether it reads
    // the same file, and counts what it saved against the rows.
    struct ListedFile
    {
        DbxFileIdentity identity;
        int rows = 0;
    };
    std::map<QString, ListedFile> m_listedFiles;

    // The two other panes (children of the splitters).
    CTorvaneFolderView* m_pFolderView = nullptr;
    CTorvaneMailPreviewView* m_pPreviewView = nullptr;

private:
    void BuildActions();
    void BuildMenu();
    void BuildToolBar();
    void RestoreBarState();
    void SaveBarState();

    void ApplyInitialPaneSizes(QSplitter* splitter, int firstPane);
    // Moves the focus to the next (+1) or previous (-1) pane.
    void ActivatePane(int step);

    bool m_bSplitterSized = false;
    bool m_bRightSplitterSized = false;

    std::map<int, QAction*> m_actions;   // by command id; children of the frame
    QActionGroup* m_lookGroup = nullptr; // the look commands: no menu or button shows them
};
