// Menu, toolbar, keys and command routing of the main window, and the update rules.
#include "WindowFixture.h"
#include "app/CommandIds.h"
#include "app/MainToolBar.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QEventLoop>
#include <QTimer>

namespace {

// Commands the window routed, in order.
QList<int> Routed(const QSignalSpy& spy)
{
    // Each recorded emission is a list of arguments, and only argument 0, the command id, is kept.
    // The order is the order of emission, so a test comparing the result checks both the sequence
    // and any repeats; an empty spy gives an empty list.
    QList<int> ids;
    for (const QList<QVariant>& args : spy)
        ids << args.at(0).toInt();
    return ids;
}

} // namespace

// The table pins the static mapping from command id to handler. ID_FILE_SAVE_DBX and ID_FILE_SAVE
// share OnFileSave, and every id paired with nullptr must map to no handler, so giving one of them
// a handler fails this test.
TEST(CommandRouting, EveryCommandReachesItsHandler)
{
    using H = CMainFrame::CommandHandler;
    const std::pair<int, H> table[] = {
        {ID_FILE_OPEN_DBX, &CMainFrame::OnFileOpen},
        {ID_FILE_SAVE_DBX, &CMainFrame::OnFileSave},
        {ID_FILE_SAVE, &CMainFrame::OnFileSave},
        {ID_SELECT_ALL_ITEMS, &CMainFrame::OnSelectAll},
        {ID_UNSELECT_ALL_ITEMS, &CMainFrame::OnUnselectAll},
        {ID_VISIT_HOMEPAGE, &CMainFrame::OnVisitHomepage},
        {ID_CONTEXT_HELP, &CMainFrame::OnHelp},
        {ID_APP_ABOUT, &CMainFrame::OnAppAbout},
        {ID_APP_EXIT, &CMainFrame::OnAppExit},
        {ID_FILE_NEW, &CMainFrame::OnFileNew},
        {ID_FILE_SAVE_AS, &CMainFrame::OnFileSaveAs},
        {ID_UNNAMED_32864, &CMainFrame::OnCommand32864},
        {ID_NEXT_PANE, &CMainFrame::OnNextPane},
        {ID_PREV_PANE, &CMainFrame::OnPrevPane},
        // Nothing handles these.
        {ID_CUSTOMIZE_BARS, nullptr}, {ID_VIEW_BARS_LIST, nullptr}, {ID_FILE_PRINT, nullptr},
        {ID_EDIT_COPY, nullptr},      {ID_EDIT_CUT, nullptr},       {ID_EDIT_PASTE, nullptr},
        {ID_EDIT_UNDO, nullptr},      {ID_FILE_OPEN, nullptr},
    };
    for (const auto& [id, handler] : table) {
        // The id is traced so that a mismatch names its command; EXPECT_ is non-fatal, so the loop
        // still checks the remaining entries.
        SCOPED_TRACE(id);
        EXPECT_TRUE(CMainFrame::HandlerFor(id) == handler);
    }
}

TEST_F(WindowTest, MenuItemsInOrder)
{
    StartFrame();
    const QList<QAction*> menus = m_frame->m_wndMenuBar->actions();
    // The menu bar must hold exactly two top-level menus before their contents are checked.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Help"));
    struct Item { int id; const char* text; };
    // An id of 0 marks a separator. The File menu has two adjacent separators between Save and
    // Exit, and the last check of this test requires separator collapsing to be off, so both stay
    // visible.
    const Item file[] = {{ID_FILE_OPEN_DBX, "&Open...\tCtrl+O"}, {ID_FILE_SAVE_DBX, "&Save\tCtrl+S"},
                         {0, ""}, {0, ""}, {ID_APP_EXIT, "E&xit"}};
    const Item help[] = {{ID_CONTEXT_HELP, "Software &Help\tCtrl+H"}, {ID_VISIT_HOMEPAGE, "Visit Software Homepage"},
                         {ID_APP_ABOUT, "About Mavrin for Outlook Express"}};
    // The generic lambda accepts both arrays despite their different lengths. An ASSERT_EQ failure
    // inside it returns only from the lambda, so the Help menu is still checked after a File
    // mismatch.
    auto check = [](QMenu* menu, const auto& items) {
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(std::size(items)));
        for (std::size_t i = 0; i < std::size(items); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(actions[i]->isSeparator(), items[i].id == 0);
            if (items[i].id) {
                // Each action's data() carries its command id, and its text includes the
                // tab-separated shortcut hint, compared verbatim.
                EXPECT_EQ(actions[i]->data().toInt(), items[i].id);
                EXPECT_EQ(actions[i]->text(), QString::fromLatin1(items[i].text));
            }
        }
    };
    check(menus[0]->menu(), file);
    check(menus[1]->menu(), help);
    EXPECT_FALSE(menus[0]->menu()->separatorsCollapsible());
}

TEST_F(WindowTest, ToolbarEntriesWithImagesPromptsAndTooltips)
{
    StartFrame();
    // The toolbar title is also the name the bars context menu lists for it.
    EXPECT_EQ(m_frame->m_wndToolBar->windowTitle(), QStringLiteral("Standard"));
    struct Entry { int id; const char* prompt; const char* tip; };
    // Status tips hold the prompts, trailing spaces included, and must match exactly; tooltips
    // hold the short names with any shortcut in parentheses.
    const Entry entries[] = {
        {ID_FILE_OPEN_DBX, "Select DBX file", "Open (Ctrl+O)"},
        {ID_FILE_SAVE_DBX, "Save dbx file folders ", "Save"},
        {0, nullptr, nullptr},
        {ID_SELECT_ALL_ITEMS, "Select all items of the selected file ", "Select All"},
        {ID_UNSELECT_ALL_ITEMS, "UnSelect all items of the selected file ", "UnSelect All"},
        {0, nullptr, nullptr},
        {ID_CONTEXT_HELP, "Display software help", "Help (Ctrl+H)"},
    };
    const QList<QAction*> actions = m_frame->m_wndToolBar->actions();
    ASSERT_EQ(actions.size(), qsizetype(std::size(entries)));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(i);
        QAction* a = actions[i];
        EXPECT_EQ(a->isSeparator(), entries[i].id == 0);
        if (!entries[i].id)
            continue;
        EXPECT_EQ(a->data().toInt(), entries[i].id);
        EXPECT_EQ(a->statusTip(), QString::fromLatin1(entries[i].prompt));
        EXPECT_EQ(a->toolTip(), QString::fromLatin1(entries[i].tip));
        const QIcon icon = a->icon();
        // The icon is rendered at 48x58 in Normal and Active modes; a non-null Normal image that
        // differs from the Active one shows each button has its own hover picture.
        const QImage normal = icon.pixmap(QSize(48, 58), QIcon::Normal).toImage();
        const QImage hot = icon.pixmap(QSize(48, 58), QIcon::Active).toImage();
        ASSERT_FALSE(normal.isNull());
        EXPECT_NE(normal, hot); // the larger captioned picture under the mouse
    }
}

TEST_F(WindowTest, PromptsAndShortNamesOfTheOtherCommands)
{
    StartFrame();
    struct Case { int id; const char* prompt; const char* tip; };
    const Case cases[] = {
        {ID_APP_EXIT, "Quit the application; prompts to save documents", "Exit"},
        {ID_APP_ABOUT, "Display program information, version number and copyright", "About"},
        {ID_FILE_NEW, "Create a new document", "New"},
        {ID_NEXT_PANE, "Switch to the next window pane", "Next Pane"},
        {ID_CUSTOMIZE_BARS, "Customize toolbars ane menus.", "Customize"},
        {ID_LOOK_OFFICE_2007_AQUA, "Activate Office 2007 application look", "Office 2007 Look (Aqua)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // CommandAction yields an action even for commands without a menu or toolbar entry, such
        // as ID_NEXT_PANE and the look command, and these still carry prompt and tooltip text,
        // compared verbatim.
        QAction* a = m_frame->CommandAction(c.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->statusTip(), QString::fromLatin1(c.prompt));
        EXPECT_EQ(a->toolTip(), QString::fromLatin1(c.tip));
    }
    // Visit Software Homepage has no string.
    EXPECT_TRUE(m_frame->CommandAction(ID_VISIT_HOMEPAGE)->statusTip().isEmpty());
}

TEST_F(WindowTest, UpdateRulesFollowBusyAndRows)
{
    StartFrame();
    struct Case { bool busy; bool rows; bool openSave; bool selectAll; };
    // Open and Save are enabled exactly when not busy, whatever the rows; Select All and UnSelect
    // All need both not busy and rows. For example, busy false with rows false enables Open and
    // Save but not Select All.
    const Case cases[] = {
        {false, false, true, false},
        {false, true, true, true},
        {true, true, false, false},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "busy " << c.busy << " rows " << c.rows);
        g_bBusy = c.busy;
        g_bListHasRows = c.rows;
        // The rules are applied directly rather than by waiting for idle, and both the action's
        // enabled state and IsCommandEnabled must agree with the table.
        m_frame->UpdateCommandUI();
        for (int id : {ID_FILE_OPEN_DBX, ID_FILE_SAVE_DBX}) {
            EXPECT_EQ(m_frame->CommandAction(id)->isEnabled(), c.openSave) << id;
            EXPECT_EQ(m_frame->IsCommandEnabled(id), c.openSave) << id;
        }
        for (int id : {ID_SELECT_ALL_ITEMS, ID_UNSELECT_ALL_ITEMS}) {
            EXPECT_EQ(m_frame->CommandAction(id)->isEnabled(), c.selectAll) << id;
            EXPECT_EQ(m_frame->IsCommandEnabled(id), c.selectAll) << id;
        }
        // These four commands stay enabled in every state, busy included.
        for (int id : {ID_APP_EXIT, ID_CONTEXT_HELP, ID_APP_ABOUT, ID_VISIT_HOMEPAGE})
            EXPECT_TRUE(m_frame->CommandAction(id)->isEnabled()) << id;
    }
}

// Runs the event loop until it is about to wait for events, as an idle program does; the
// frame's rules are connected to that moment before this waits for it.
static void RunUntilIdle()
{
    // The lambda captures idle and loop by reference. The connection is removed before returning,
    // so later aboutToBlock emissions cannot reach these locals after they are gone.
    QEventLoop loop;
    bool idle = false;
    const QMetaObject::Connection connection =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                         [&] {
                             idle = true;
                             loop.quit();
                         });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a bound, never reached by a passing test
    loop.exec();
    QObject::disconnect(connection);
    // idle stays false only when the timer ended the loop, so a loop that never blocks fails here
    // instead of hanging the test.
    EXPECT_TRUE(idle);
}

TEST_F(WindowTest, TheIdleLoopRunsTheRules)
{
    StartFrame();
    g_bBusy = true;
    // Pumping without waiting, as a run does, leaves the buttons as they were.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_frame->CommandAction(ID_FILE_OPEN_DBX)->isEnabled());
    RunUntilIdle();
    // Only reaching the idle moment ran the rule that disabled Open.
    EXPECT_FALSE(m_frame->CommandAction(ID_FILE_OPEN_DBX)->isEnabled());
    // Clearing busy and idling again shows the idle rule enables as well as disables.
    g_bBusy = false;
    RunUntilIdle();
    EXPECT_TRUE(m_frame->CommandAction(ID_FILE_OPEN_DBX)->isEnabled());
}

TEST_F(WindowTest, CommandsArrivingWhileBusyAreDropped)
{
    StartFrame();
    // The buttons still look enabled, as while a run pumps events; the rule runs on arrival.
    g_bListHasRows = true;
    // The rules run while not busy and with rows, so all four actions are enabled; busy is raised
    // afterwards without another update, so trigger() really fires them.
    m_frame->UpdateCommandUI();
    g_bBusy = true;
    QSignalSpy spy(m_frame.get(), &CMainFrame::CommandRouted);
    for (int id : {ID_FILE_OPEN_DBX, ID_FILE_SAVE_DBX, ID_SELECT_ALL_ITEMS, ID_UNSELECT_ALL_ITEMS}) {
        SCOPED_TRACE(id);
        // OnCommand returns false for a dropped command. The trigger and the Ctrl+S and Ctrl+O
        // keys below must likewise route nothing and open no prompt.
        EXPECT_FALSE(m_frame->OnCommand(id));
        m_frame->CommandAction(id)->trigger();
    }
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(Routed(spy).isEmpty());
    EXPECT_TRUE(m_prompts.shown.empty());
    // Commands without a rule still run.
    EXPECT_TRUE(m_frame->OnCommand(ID_FILE_NEW));
    EXPECT_EQ(Routed(spy), QList<int>{ID_FILE_NEW});
}

TEST_F(WindowTest, KeysReachTheirCommands)
{
    StartFrame();
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    QSignalSpy spy(m_frame.get(), &CMainFrame::CommandRouted);
    // Ctrl+O opens the .dbx chooser, as the menu item says; Ctrl+S saves; Ctrl+N changes nothing.
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier);
    // Ctrl+N routes ID_FILE_NEW. Only the first prompt is inspected: it must be an open dialog
    // whose text includes the *.dbx filter.
    EXPECT_EQ(Routed(spy), (QList<int>{ID_FILE_OPEN_DBX, ID_FILE_SAVE_DBX, ID_FILE_NEW}));
    ASSERT_FALSE(m_prompts.shown.empty());
    EXPECT_EQ(m_prompts.shown.front().kind, QStringLiteral("open"));
    EXPECT_TRUE(m_prompts.shown.front().text.contains(QStringLiteral("*.dbx")));
}

TEST_F(WindowTest, KeysThatDoNothing)
{
    StartFrame();
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    QSignalSpy spy(m_frame.get(), &CMainFrame::CommandRouted);
    // These print, copy, cut, paste and undo keys, with their Insert, Delete and Backspace
    // alternates, must route nothing, show no prompt and leave the window open.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_P, Qt::ControlModifier},      {Qt::Key_C, Qt::ControlModifier},
        {Qt::Key_X, Qt::ControlModifier},      {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier},      {Qt::Key_Insert, Qt::ControlModifier},
        {Qt::Key_Insert, Qt::ShiftModifier},   {Qt::Key_Delete, Qt::ShiftModifier},
        {Qt::Key_Backspace, Qt::AltModifier},
    };
    for (const auto& [key, modifiers] : keys)
        QTest::keyClick(focus, key, modifiers);
    EXPECT_TRUE(Routed(spy).isEmpty());
    EXPECT_TRUE(m_prompts.shown.empty());
    EXPECT_TRUE(m_frame->isVisible());
}

TEST_F(WindowTest, F6AndShiftF6CycleThePanes)
{
    StartFrame();
    QWidget* panes[] = {m_frame->m_pFolderView, m_frame->m_pListView, m_frame->m_pPreviewView};
    // Focus counts as inside a pane when it is the pane itself or a descendant of it, as the
    // folder tree is; -1 means focus is in none of the three.
    auto paneOfFocus = [&]() -> int {
        QWidget* focus = QApplication::focusWidget();
        for (int i = 0; i < 3; ++i)
            if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus)))
                return i;
        return -1;
    };
    m_frame->m_pFolderView->m_wndTree->setFocus();
    ASSERT_EQ(paneOfFocus(), 0);
    // F6 steps from folder to list to preview and wraps back to folder. Shift+F6 walks the reverse
    // order, so three presses each way return to the start. Each key goes to whatever widget holds
    // focus at that moment.
    const int forward[] = {1, 2, 0};
    for (int expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        EXPECT_EQ(paneOfFocus(), expected);
    }
    const int backward[] = {2, 1, 0};
    for (int expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        EXPECT_EQ(paneOfFocus(), expected);
    }
}

TEST_F(WindowTest, ExitAsksTheClosingQuestion)
{
    StartFrame();
    // The scripted IDNO answer declines the question, so the window must stay visible. The
    // question text is compared exactly, including the space before the comma.
    m_prompts.messageAnswers = {IDNO};
    m_frame->CommandAction(ID_APP_EXIT)->trigger();
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_prompts.Messages(), QStringList{QStringLiteral("Are you sure , you want to close this application?")});
}

TEST_F(WindowTest, LookCommandsHaveNoUserInterfaceButKeepTheirRule)
{
    StartFrame();
    // kFirstLook through kLastLook is an inclusive range. Each look action exists but has no menu,
    // toolbar or widget attached and no shortcut.
    for (int id = kFirstLook; id <= kLastLook; ++id) {
        SCOPED_TRACE(id);
        QAction* a = m_frame->CommandAction(id);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->associatedObjects().isEmpty());
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    // Choosing VS 2008 and then applying the rules checks that look and leaves Office 2007 Blue
    // unchecked.
    EXPECT_TRUE(m_frame->OnCommand(ID_LOOK_VS_2008));
    m_frame->UpdateCommandUI();
    EXPECT_TRUE(m_frame->CommandAction(ID_LOOK_VS_2008)->isChecked());
    EXPECT_FALSE(m_frame->CommandAction(ID_LOOK_OFFICE_2007_BLUE)->isChecked());
}

TEST_F(WindowTest, BarsContextMenuListsTheToolbarAndCustomize)
{
    StartFrame();
    // The caller owns the menu that createPopupMenu returns, so unique_ptr frees it; separators
    // are skipped when collecting its texts.
    std::unique_ptr<QMenu> menu(m_frame->createPopupMenu());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Standard"), QStringLiteral("Customize...")}));
    QSignalSpy spy(m_frame.get(), &CMainFrame::CommandRouted);
    // Customize... is the last action, and triggering it must route no command.
    menu->actions().last()->trigger();
    EXPECT_TRUE(Routed(spy).isEmpty());
}
