// The command vocabulary: menu bar, toolbar, status bar, keys, the bars' context menu, command
// routing and the update rules that keep Open, Save, Select All and UnSelect All in step with
// the busy state.
#include "app/MainFrame.h"
#include "app/AppLook.h"
#include "app/MainToolBar.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

namespace {

// A command's prompt (status bar) and short name (tooltip), as "prompt\nshort name".
struct CommandString
{
    int id;
    const char* text;
};

constexpr CommandString kCommandStrings[] = {
    {ID_CUSTOMIZE_BARS, "Customize toolbars ane menus.\nCustomize"},
    {ID_LOOK_OFFICE_2000, "Activate Office 2000 application look\nOffice 2000 Look"},
    {ID_LOOK_OFFICE_XP, "Activate Office XP application look\nOffice XP Look"},
    {ID_LOOK_OFFICE_2003, "Activate Office 2003 application look\nOffice 2003 Look"},
    {ID_LOOK_WINDOWS_XP, "Activate Windows XP application look\nWindows XP Look"},
    {ID_LOOK_VS_2005, "Activate Visual Studio 2005 application look\nVS 2005 Look"},
    {ID_LOOK_OFFICE_2007_BLUE, "Activate Office 2007 application look\nOffice 2007 Look (Blue)"},
    {ID_LOOK_OFFICE_2007_BLACK, "Activate Office 2007 application look\nOffice 2007 Look (Black)"},
    {ID_LOOK_OFFICE_2007_SILVER, "Activate Office 2007 application look\nOffice 2007 Look (Silver)"},
    {ID_LOOK_OFFICE_2007_AQUA, "Activate Office 2007 application look\nOffice 2007 Look (Aqua)"},
    {ID_LOOK_VS_2008, "Activate Visual Studio 2008 application look\nVS 2008 Look"},
    {ID_FILE_SAVE_DBX, "Save dbx file folders \n&Save"},
    {ID_FILE_OPEN_DBX, "Select DBX file\n&Open (Ctrl+O)"},
    {ID_SELECT_ALL_ITEMS, "Select all items of the selected file \nSelect All"},
    {ID_UNSELECT_ALL_ITEMS, "UnSelect all items of the selected file \nUnSelect All"},
    {ID_CONTEXT_HELP, "Display software help\n&Help (Ctrl+H)"},
    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
    {ID_FILE_PRINT, "Print the active document\nPrint"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
};

QString CommandText(int id)
{
    for (const CommandString& s : kCommandStrings)
        if (s.id == id)
            return QString::fromLatin1(s.text);
    return {};
}

// A tooltip shows the short name without its mnemonic marks.
QString WithoutMnemonics(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The keys of the window: every entry a command of the frame. Ctrl+O opens the .dbx chooser,
// as the File menu's Open item shows it.
struct Accelerator
{
    QKeyCombination key;
    int id;
};

const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN_DBX},
    {Qt::CTRL | Qt::Key_P, ID_FILE_PRINT},
    {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE_DBX},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
    {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
};

// Toolbar pictures: the plain image, and the larger captioned one shown under the mouse.
struct ToolButton
{
    int id; // 0: separator
    const char* image;
};

constexpr ToolButton kToolButtons[] = {
    {ID_FILE_OPEN_DBX, "open"},
    {ID_FILE_SAVE_DBX, "save"},
    {0, nullptr},
    {ID_SELECT_ALL_ITEMS, "select_all"},
    {ID_UNSELECT_ALL_ITEMS, "unselect_all"},
    {0, nullptr},
    {ID_CONTEXT_HELP, "help"},
};

constexpr QSize kToolImageSize(48, 58);

QIcon ToolIcon(const char* image, bool hot)
{
    const QString base = QStringLiteral(":/app/tool_%1").arg(QLatin1String(image));
    QIcon icon;
    icon.addFile(base + QStringLiteral(".svg"), kToolImageSize, QIcon::Normal);
    if (hot)
        icon.addFile(base + QStringLiteral("_hot.svg"), kToolImageSize, QIcon::Active);
    return icon;
}

// Hot images need more than 256 colours.
bool DisplayHasColours()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return !screen || screen->depth() > 8;
}

} // namespace

CMainFrame::CommandHandler CMainFrame::HandlerFor(int id)
{
    switch (id) {
    case ID_FILE_OPEN_DBX: return &CMainFrame::OnFileOpen;
    case ID_FILE_SAVE_DBX:
    case ID_FILE_SAVE: return &CMainFrame::OnFileSave;
    case ID_SELECT_ALL_ITEMS: return &CMainFrame::OnSelectAll;
    case ID_UNSELECT_ALL_ITEMS: return &CMainFrame::OnUnselectAll;
    case ID_VISIT_HOMEPAGE: return &CMainFrame::OnVisitHomepage;
    case ID_CONTEXT_HELP: return &CMainFrame::OnHelp;
    case ID_APP_ABOUT: return &CMainFrame::OnAppAbout;
    case ID_APP_EXIT: return &CMainFrame::OnAppExit;
    case ID_FILE_NEW: return &CMainFrame::OnFileNew;
    case ID_FILE_SAVE_AS: return &CMainFrame::OnFileSaveAs;
    case ID_UNNAMED_32864: return &CMainFrame::OnCommand32864;
    case ID_NEXT_PANE: return &CMainFrame::OnNextPane;
    case ID_PREV_PANE: return &CMainFrame::OnPrevPane;
    default: return nullptr; // customise, print, edit commands: nothing handles them
    }
}

bool CMainFrame::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_FILE_OPEN_DBX:
    case ID_FILE_SAVE_DBX: return !g_bBusy;
    case ID_SELECT_ALL_ITEMS:
    case ID_UNSELECT_ALL_ITEMS: return !g_bBusy && g_bListHasRows;
    default: return true;
    }
}

bool CMainFrame::OnCommand(int id)
{
    // The rule runs again when the command arrives: a button may still look enabled while a
    // run pumps events, but its command is dropped.
    if (!IsCommandEnabled(id))
        return false;
    if (id >= kFirstLook && id <= kLastLook) {
        OnApplicationLook(id);
    } else if (CommandHandler handler = HandlerFor(id)) {
        (this->*handler)();
    } else {
        return false;
    }
    emit CommandRouted(id);
    return true;
}

QAction* CMainFrame::CommandAction(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::OnUpdateOpenSave(QAction& action) const
{
    action.setEnabled(!g_bBusy);
}

void CMainFrame::OnUpdateSelectAll(QAction& action) const
{
    action.setEnabled(!g_bBusy && g_bListHasRows);
}

void CMainFrame::OnUpdateApplicationLook(QAction& action) const
{
    action.setEnabled(true);
    action.setChecked(action.data().toInt() == m_nAppLook);
}

void CMainFrame::UpdateCommandUI()
{
    for (const auto& [id, action] : m_actions) {
        switch (id) {
        case ID_FILE_OPEN_DBX:
        case ID_FILE_SAVE_DBX: OnUpdateOpenSave(*action); break;
        case ID_SELECT_ALL_ITEMS:
        case ID_UNSELECT_ALL_ITEMS: OnUpdateSelectAll(*action); break;
        default:
            if (id >= kFirstLook && id <= kLastLook)
                OnUpdateApplicationLook(*action);
            break;
        }
    }
}

void CMainFrame::BuildActions()
{
    auto make = [this](int id, const QString& menuText) {
        auto* action = new QAction(menuText, this);
        action->setData(id);
        const QString strings = CommandText(id);
        if (!strings.isEmpty()) {
            const qsizetype newline = strings.indexOf(QLatin1Char('\n'));
            action->setStatusTip(strings.left(newline));
            action->setToolTip(WithoutMnemonics(strings.mid(newline + 1)));
        }
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions[id] = action;
        return action;
    };
    make(ID_FILE_OPEN_DBX, QStringLiteral("&Open...\tCtrl+O"));
    make(ID_FILE_SAVE_DBX, QStringLiteral("&Save\tCtrl+S"));
    make(ID_APP_EXIT, QStringLiteral("E&xit"));
    make(ID_CONTEXT_HELP, QStringLiteral("Software &Help\tCtrl+H"));
    make(ID_VISIT_HOMEPAGE, QStringLiteral("Visit Software Homepage"));
    make(ID_APP_ABOUT, QStringLiteral("About Mavrin for Outlook Express"));
    make(ID_SELECT_ALL_ITEMS, QStringLiteral("Select All"));
    make(ID_UNSELECT_ALL_ITEMS, QStringLiteral("UnSelect All"));
    make(ID_CUSTOMIZE_BARS, QStringLiteral("Customize..."));
    for (int id : {ID_FILE_NEW, ID_FILE_PRINT, ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO,
                   ID_NEXT_PANE, ID_PREV_PANE}) {
        const QString strings = CommandText(id);
        make(id, strings.mid(strings.indexOf(QLatin1Char('\n')) + 1));
    }

    // Keys: each command gets all of its keys; the frame owns the actions, so they work
    // wherever the focus is in the window.
    std::map<int, QList<QKeySequence>> keys;
    for (const Accelerator& a : kAccelerators)
        keys[a.id].append(QKeySequence(a.key));
    for (const auto& [id, sequences] : keys) {
        QAction* action = m_actions.at(id);
        action->setShortcuts(sequences);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // Ctrl+H is no accelerator: it opens the help only while no run is under way.
    auto* helpKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(helpKey, &QShortcut::activated, this, &CMainFrame::OnHelpKey);
    // F1 is the window's help request.
    auto* helpRequest = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpRequest, &QShortcut::activated, this, &CMainFrame::OnHelpInfo);

    // The look commands: no menu, button or key sends them, but they keep their rule.
    m_lookGroup = new QActionGroup(this);
    m_lookGroup->setExclusive(true);
    for (int id = kFirstLook; id <= kLastLook; ++id) {
        const QString strings = CommandText(id);
        QAction* action = make(id, strings.mid(strings.indexOf(QLatin1Char('\n')) + 1));
        action->setCheckable(true);
        m_lookGroup->addAction(action);
    }
}

void CMainFrame::BuildMenu()
{
    QMenu* file = m_wndMenuBar->addMenu(QStringLiteral("&File"));
    file->addAction(m_actions.at(ID_FILE_OPEN_DBX));
    file->addAction(m_actions.at(ID_FILE_SAVE_DBX));
    file->addSeparator();
    // Two separators in a row; Qt folds adjacent separators unless told not to.
    file->setSeparatorsCollapsible(false);
    file->addSeparator();
    file->addAction(m_actions.at(ID_APP_EXIT));
    QMenu* help = m_wndMenuBar->addMenu(QStringLiteral("&Help"));
    help->addAction(m_actions.at(ID_CONTEXT_HELP));
    help->addAction(m_actions.at(ID_VISIT_HOMEPAGE));
    help->addAction(m_actions.at(ID_APP_ABOUT));
    for (QMenu* menu : {file, help})
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::BuildToolBar()
{
    const bool hot = DisplayHasColours();
    for (const ToolButton& button : kToolButtons) {
        if (!button.id) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* action = m_actions.at(button.id);
        action->setIcon(ToolIcon(button.image, hot));
        m_wndToolBar->addAction(action);
    }
}

int CMainFrame::CreateBars()
{
    BuildActions();
    m_wndMenuBar = new QMenuBar(this);
    setMenuBar(m_wndMenuBar);
    BuildMenu();

    m_wndToolBar = new CMainToolBar(QStringLiteral("Standard"), this);
    m_wndToolBar->setObjectName(QStringLiteral("Standard"));
    m_wndToolBar->setIconSize(kToolImageSize);
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The bars are not docked anywhere else.
    m_wndToolBar->setMovable(false);
    m_wndToolBar->setFloatable(false);
    m_wndToolBar->setAllowedAreas(Qt::TopToolBarArea);
    BuildToolBar();
    g_pMainToolBar = m_wndToolBar;
    m_wndToolBar->SetBannerShown(LookForId(m_nAppLook) == AppLook::Office2007);

    m_wndStatusBar = new QStatusBar(this);
    setStatusBar(m_wndStatusBar);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    RestoreBarState();

    // The rules run whenever the event loop falls idle, as a framework's idle update does.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CMainFrame::UpdateCommandUI);
    UpdateCommandUI();
    return 0;
}

QMenu* CMainFrame::createPopupMenu()
{
    // The bars' context menu: Qt's list of bars, then "Customize...", which changes nothing.
    QMenu* menu = QMainWindow::createPopupMenu();
    if (!menu)
        menu = new QMenu(this);
    menu->addSeparator();
    menu->addAction(m_actions.at(ID_CUSTOMIZE_BARS));
    return menu;
}

void CMainFrame::OnAppExit()
{
    close(); // asks the same question as the window's close box
}

void CMainFrame::OnFileNew()
{
    // The document holds no data: a new one changes nothing.
}

void CMainFrame::OnFileSaveAs()
{
}

void CMainFrame::OnCommand32864()
{
}

namespace {

QWidget* FocusTarget(QWidget* pane)
{
    if (pane->focusPolicy() & Qt::TabFocus)
        return pane;
    for (QWidget* child : pane->findChildren<QWidget*>())
        if (child->isVisibleTo(pane) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            return child;
    return pane;
}

} // namespace

// F6 and Shift+F6 move the focus through the three panes in window order.
void CMainFrame::OnNextPane()
{
    ActivatePane(+1);
}

void CMainFrame::OnPrevPane()
{
    ActivatePane(-1);
}

void CMainFrame::ActivatePane(int step)
{
    QWidget* panes[] = {m_pFolderView, m_pListView, m_pPreviewView};
    const int count = static_cast<int>(std::size(panes));
    int current = -1;
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < count; ++i)
        if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus)))
            current = i;
    const int next = current < 0 ? 0 : (current + step + count) % count;
    FocusTarget(panes[next])->setFocus(Qt::ShortcutFocusReason);
}
