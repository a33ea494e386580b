// The main window's frame: looks, banner, panes, closing, Ctrl+H and the program's folder.
#include "WindowFixture.h"
#include "app/AppLook.h"
#include "app/MainToolBar.h"
#include "app/dialogs/ProgressDlg.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"
#include "platform/window/WindowMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSplitter>
#include <QStyle>

namespace {

// Both texts are matched whole against Messages(), so their spacing and punctuation must stay
// exactly as written.
const QString kCloseQuestion = QStringLiteral("Are you sure , you want to close this application?");
const QString kStopFirst = QStringLiteral("Please stop the current process.");

int StoredLook()
{
    // Reads from the default QSettings. toInt gives 0 when the key is absent.
    return QSettings().value(QStringLiteral("ApplicationLook")).toInt();
}

} // namespace

TEST(AppLookTable, EveryIdHasItsLook)
{
    // Each case gives an id, the look LookForId must return for it, and the style name for that
    // look; an empty name means no style.
    struct Case { int id; AppLook look; const char* style; };
    // Four ids share one look. The ids just below and above the mapped range, a small number and
    // -1 all give AppLook::None.
    const Case cases[] = {
        {32833, AppLook::Office2000, "Windows"}, {32834, AppLook::OfficeXP, "Fusion"},
        {32835, AppLook::Office2003, "Fusion"},  {32836, AppLook::WindowsXP, "Windows"},
        {32837, AppLook::VS2005, "Fusion"},      {32838, AppLook::Office2007, "Fusion"},
        {32839, AppLook::Office2007, "Fusion"},  {32840, AppLook::Office2007, "Fusion"},
        {32841, AppLook::Office2007, "Fusion"},  {32842, AppLook::VS2008, "Fusion"},
        {32832, AppLook::None, ""},              {32843, AppLook::None, ""},
        {5, AppLook::None, ""},                  {-1, AppLook::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LookForId(c.id), c.look);
        EXPECT_STREQ(LookStyleName(c.look), c.style);
    }
}

TEST(AppLookTable, LooksDifferFromEachOther)
{
    const AppLook looks[] = {AppLook::Office2000, AppLook::OfficeXP, AppLook::Office2003, AppLook::WindowsXP,
                             AppLook::VS2005,     AppLook::Office2007, AppLook::VS2008};
    // Holds the style name and window colour pairs already produced. Two looks may share a style
    // only if their window colours differ.
    std::vector<std::pair<QString, QRgb>> seen;
    for (AppLook look : looks) {
        ApplyLook(look);
        const std::pair<QString, QRgb> face(QApplication::style()->name(),
                                            QApplication::palette().color(QPalette::Window).rgb());
        // A count of 0 means no earlier look produced this pair. int(look) names the failing look
        // in the message.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), face), 0) << int(look);
        seen.push_back(face);
    }
}

TEST(AppLookTable, DisabledTextIsGreyInEveryLook)
{
    // Covers every id in the mapped range, including the four that share one look.
    for (int id = 32833; id <= 32842; ++id) {
        SCOPED_TRACE(id);
        ApplyLook(LookForId(id));
        const QPalette palette = QApplication::palette();
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            SCOPED_TRACE(int(role));
            const QColor active = palette.color(QPalette::Active, role);
            const QColor disabled = palette.color(QPalette::Disabled, role);
            EXPECT_NE(disabled.rgb(), active.rgb());
            // Grey: no hue of its own, and lighter than the text beside it.
            EXPECT_EQ(disabled.hsvSaturation(), 0);
            EXPECT_GT(disabled.lightness(), active.lightness());
            // Still readable on the face it stands on.
            const QColor face = palette.color(QPalette::Disabled, role == QPalette::Text ? QPalette::Base
                                                                                           : QPalette::Window);
            // The face behind the text is Base for the Text role and Window for the other roles.
            // The disabled text must be more than 40 lightness units darker than that face.
            EXPECT_GT(face.lightness() - disabled.lightness(), 40);
        }
    }
}

TEST_F(WindowTest, FirstStartUsesTheOffice2007LookAndStoresIt)
{
    StartFrame();
    // With nothing stored, the frame picks 32838 and writes it back, so the next start reads the
    // same id.
    EXPECT_EQ(m_frame->AppLookId(), 32838);
    EXPECT_EQ(StoredLook(), 32838);
    EXPECT_TRUE(m_frame->m_wndToolBar->IsBannerShown());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

TEST_F(WindowTest, TheFourOffice2007IdsLookAlike)
{
    m_settings.Set(QStringLiteral("ApplicationLook"), 32838);
    StartFrame();
    const QPalette blue = QApplication::palette();
    // Switching from 32838 to each of the other three ids must leave the palette and the Fusion
    // style unchanged and keep the banner, yet still store the exact id chosen.
    for (int id : {32839, 32840, 32841}) {
        SCOPED_TRACE(id);
        m_frame->OnApplicationLook(id);
        EXPECT_EQ(QApplication::palette(), blue);
        EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        EXPECT_TRUE(m_frame->m_wndToolBar->IsBannerShown());
        EXPECT_EQ(StoredLook(), id);
    }
}

TEST_F(WindowTest, AnOutOfRangeLookChoosesNoneAndIsWrittenBack)
{
    // The look is applied before the frame starts, so its style and palette are the baseline an
    // out-of-range id must leave untouched.
    ApplyLook(AppLook::Office2000);
    const QString style = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    m_settings.Set(QStringLiteral("ApplicationLook"), 5);
    StartFrame();
    // The out-of-range id is kept and stored as given, not replaced by the default.
    EXPECT_EQ(m_frame->AppLookId(), 5);
    EXPECT_EQ(StoredLook(), 5);
    EXPECT_EQ(QApplication::style()->name(), style);
    EXPECT_EQ(QApplication::palette(), palette);
    EXPECT_FALSE(m_frame->m_wndToolBar->IsBannerShown());
}

TEST_F(WindowTest, OtherLooksPaintNoBanner)
{
    m_settings.Set(QStringLiteral("ApplicationLook"), 32842);
    StartFrame();
    EXPECT_FALSE(m_frame->m_wndToolBar->IsBannerShown());
    EXPECT_EQ(StoredLook(), 32842);
    // Switching looks at run time turns the banner on without a restart.
    m_frame->OnApplicationLook(32838);
    EXPECT_TRUE(m_frame->m_wndToolBar->IsBannerShown());
}

TEST(BannerRule, PlacementByToolbarWidth)
{
    // Pictures sit on the bar's bottom edge: a 66-pixel bar cuts 5 pixels off their top.
    struct Case { int width; QRect strip; QRect banner; };
    // Up to 400 pixels, only the strip is drawn, across the full width. From 401 to 500, only the
    // 500-pixel banner is drawn, aligned right so it runs off the left edge: 401 gives x = 401 -
    // 500 = -99. Above 500, the banner sits at the right and the strip fills what is left: 1200
    // gives a strip 700 wide and a banner from x = 700.
    const Case cases[] = {
        {1, QRect(0, -5, 1, 71), QRect()},
        {300, QRect(0, -5, 300, 71), QRect()},
        {400, QRect(0, -5, 400, 71), QRect()},
        {401, QRect(), QRect(-99, -5, 500, 71)},
        {450, QRect(), QRect(-50, -5, 500, 71)},
        {500, QRect(), QRect(0, -5, 500, 71)},
        {501, QRect(0, -5, 1, 71), QRect(1, -5, 500, 71)},
        {1200, QRect(0, -5, 700, 71), QRect(700, -5, 500, 71)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const BannerPlacement place = PlaceBanner(c.width, 66);
        EXPECT_EQ(place.strip, c.strip);
        EXPECT_EQ(place.banner, c.banner);
    }
}

TEST(BannerRule, PaintsTheBannerPictures)
{
    CMainToolBar bar(QStringLiteral("Standard"));
    // At 800 wide, both the strip and the banner are drawn.
    bar.resize(800, 71);
    // The bar is grabbed once without the banner, to give the style's own paint as the baseline
    // for comparison.
    const QImage plain = bar.grab().toImage();
    bar.SetBannerShown(true);
    const QImage painted = bar.grab().toImage();
    // The strip's light blue at the top left (whatever grey the style paints a bare bar in),
    // the banner's darker blue at the right.
    const QColor strip = painted.pixelColor(10, 5);
    EXPECT_NE(strip, plain.pixelColor(10, 5));
    EXPECT_GT(strip.blue(), strip.red() + 10);
    // Near the bottom right, the banner must paint darker than the bare bar.
    EXPECT_LT(painted.pixelColor(790, 60).lightness(), plain.pixelColor(790, 60).lightness());
}

TEST_F(WindowTest, PanesStartWithTheirSizes)
{
    StartFrame();
    // Splitter sizes settle only after layout, so the test waits up to 5000 ms for the folder pane
    // to reach 200.
    ASSERT_TRUE(WaitFor([&] { return m_frame->m_wndSplitter->sizes().value(0) == 200; }, 5000));
    EXPECT_EQ(m_frame->m_wndRightSplitter->sizes().value(0), 200);
    EXPECT_EQ(m_frame->m_wndSplitter->widget(0), m_frame->m_pFolderView);
    EXPECT_EQ(m_frame->m_wndRightSplitter->widget(0), m_frame->m_pListView);
    EXPECT_EQ(m_frame->m_wndRightSplitter->widget(1), static_cast<QWidget*>(m_frame->m_pPreviewView));
    // Growing the window grows the list and the preview, not the folder pane.
    m_frame->resize(1400, 900);
    // Sizes are compared only once the splitter has actually grown; both first panes must still be
    // 200.
    ASSERT_TRUE(WaitFor([&] { return m_frame->m_wndSplitter->width() > 1300; }, 5000));
    EXPECT_EQ(m_frame->m_wndSplitter->sizes().value(0), 200);
    EXPECT_EQ(m_frame->m_wndRightSplitter->sizes().value(0), 200);
}

TEST_F(WindowTest, CreationLeavesTheProgressDialogHiddenAndTheFlagsClear)
{
    // Both flags are set before the start, so finding them false shows that creating the frame
    // clears them.
    g_bBusy = true;
    g_bListHasRows = true;
    StartFrame();
    EXPECT_FALSE(g_bBusy);
    EXPECT_FALSE(g_bListHasRows);
    ASSERT_TRUE(m_frame->m_pProgressDlg);
    EXPECT_FALSE(m_frame->m_pProgressDlg->isVisible());
    // The dialog, the global toolbar pointer and the message receiver must all belong to this
    // frame.
    EXPECT_EQ(m_frame->m_pProgressDlg->parentWidget(), m_frame.get());
    EXPECT_EQ(g_pMainToolBar, m_frame->m_wndToolBar);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Mavrin for Outlook Express"));
    EXPECT_EQ(MainWindowReceiver(), m_frame.get());
}

TEST_F(WindowTest, TheProgramFolderIsTheExecutablesNotTheWorkingFolder)
{
    // The working folder is moved only for the start and restored right after it. g_strAppFolder
    // must therefore come from applicationDirPath, with a trailing separator.
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    StartFrame();
    QDir::setCurrent(before);
    EXPECT_EQ(g_strAppFolder, QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator());
    EXPECT_NE(QDir::cleanPath(g_strAppFolder), QDir::cleanPath(elsewhere.path()));
}

TEST_F(WindowTest, ClosingAsksAndNoKeepsTheWindow)
{
    StartFrame();
    // The queue scripts the reply to the next message box; IDNO answers the close question.
    m_prompts.messageAnswers = {IDNO};
    EXPECT_FALSE(m_frame->close());
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_prompts.Messages(), QStringList{kCloseQuestion});
    // m_opened records what the frame opened on the desktop; empty means the home page was not
    // opened.
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(WindowTest, ClosingWhileIdleOpensTheHomePageAndCloses)
{
    StartFrame();
    // The progress dialog is shown before closing; a confirmed close must hide it with an Accepted
    // result.
    m_frame->m_pProgressDlg->ShowProgress(SW_SHOW);
    m_prompts.messageAnswers = {IDYES};
    EXPECT_TRUE(m_frame->close());
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_FALSE(m_frame->m_pProgressDlg->isVisible());
    EXPECT_EQ(m_frame->m_pProgressDlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_prompts.Messages(), QStringList{kCloseQuestion});
    // A confirmed close while idle opens exactly one URL.
    EXPECT_EQ(m_opened.size(), 1);
}

TEST_F(WindowTest, ClosingWhileBusyAsksThenRefuses)
{
    StartFrame();
    // Busy is set after the start. The close question is still asked first, and a second message
    // then refuses to close.
    g_bBusy = true;
    m_prompts.messageAnswers = {IDYES};
    EXPECT_FALSE(m_frame->close());
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_prompts.Messages(), (QStringList{kCloseQuestion, kStopFirst}));
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(WindowTest, ClosingSavesTheWindowStateUnderSettings)
{
    StartFrame();
    m_prompts.messageAnswers = {IDYES};
    ASSERT_TRUE(m_frame->close());
    QSettings settings;
    // Both values must be stored as non-empty byte arrays under the Settings group.
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/State")).toByteArray().isEmpty());
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/Geometry")).toByteArray().isEmpty());
}

TEST_F(WindowTest, CtrlHOpensTheHelpOnlyWhileIdle)
{
    // The test program's folder holds no help file, so the help reports it missing.
    StartFrame();
    // Keys go to the folder tree, so they pass through the frame's shortcut handling just as a
    // user's keys would.
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(m_prompts.Messages(), QStringList{kErrHelpMissing});

    m_prompts.shown.clear();
    // Ctrl with keypad 8, followed by a plain H, must not open the help: Ctrl has to be held
    // together with H.
    QTest::keyClick(focus, Qt::Key_8, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(focus, Qt::Key_H);
    EXPECT_TRUE(m_prompts.shown.empty());

    // While busy, Ctrl+H shows nothing at all.
    g_bBusy = true;
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(m_prompts.shown.empty());
}
