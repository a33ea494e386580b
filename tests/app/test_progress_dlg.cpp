// The progress dialog: hidden creation, show and deferred hide, Cancel and its question.
#include "EventWait.h"
#include "ScriptedPrompts.h"
#include "app/dialogs/ProgressDlg.h"
#include "platform/window/WindowMessages.h"

#include <QMovie>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

const QString kStopQuestion = QStringLiteral("Are you sure that you want to stop the current process?");

// The dialog's owner: records the private messages it receives.
class Owner : public QWidget
{
public:
    std::vector<std::tuple<int, quintptr, qintptr>> messages;

    // Makes the native window anew, as Qt does when a widget that needs another kind of
    // surface joins the window.
    void Recreate()
    {
        hide();
        destroy();
        show();
    }

protected:
    bool event(QEvent* e) override
    {
        if (auto* m = dynamic_cast<CWindowMessage*>(e)) {
            messages.emplace_back(m->Message(), m->WParam(), m->LParam());
            m->SetResult(1);
            return true;
        }
        return QWidget::event(e);
    }
};

class ProgressDlgTest : public ::testing::Test
{
protected:
    Owner m_owner;
    ScriptedPrompts m_prompts;
    CProgressDlg m_dlg {&m_owner};
};

} // namespace

TEST_F(ProgressDlgTest, CreatedHiddenWithItsParts)
{
    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_TRUE(m_dlg.IsHidePending());
    EXPECT_EQ(m_dlg.windowTitle(), QStringLiteral("Please wait while current process finishes"));
    EXPECT_EQ(m_dlg.parentWidget(), &m_owner);
    EXPECT_EQ(m_dlg.m_wndProgress->minimum(), 0);
    EXPECT_EQ(m_dlg.m_wndProgress->maximum(), 100);
    // The lines from top to bottom: note, status, task; then the bar.
    EXPECT_LT(m_dlg.m_stcNote->y(), m_dlg.m_stcStatus->y());
    EXPECT_LT(m_dlg.m_stcStatus->y(), m_dlg.m_stcTask->y());
    EXPECT_LT(m_dlg.m_stcTask->y(), m_dlg.m_wndProgress->y());
    EXPECT_GT(m_dlg.m_stcTask->height(), m_dlg.m_stcStatus->height());
    // The animation loops its nineteen frames.
    ASSERT_NE(m_dlg.Animation(), nullptr);
    EXPECT_TRUE(m_dlg.Animation()->isValid());
    EXPECT_EQ(m_dlg.Animation()->frameCount(), 19);
    EXPECT_EQ(m_dlg.Animation()->state(), QMovie::Running);
}

TEST_F(ProgressDlgTest, EngineSinksWriteTheBarAndTheStatusLine)
{
    CDbxProgressBar* bar = m_dlg.m_wndProgress;
    for (int pos : {0, 37, 100}) {
        bar->SetPos(pos);
        EXPECT_EQ(m_dlg.m_wndProgress->value(), pos);
    }
    bar->SetPos(250);
    EXPECT_EQ(m_dlg.m_wndProgress->value(), 100);
    m_dlg.GetStatusLabel()->SetWindowText(QStringLiteral("Reading index"));
    EXPECT_EQ(m_dlg.m_stcStatus->text(), QStringLiteral("Reading index"));
}

TEST_F(ProgressDlgTest, StateTable)
{
    const int tick = m_dlg.HideTimerId();
    ASSERT_NE(tick, 0);
    // Each step: the request (show, hide or the timer's tick), then visibility and hide flag.
    enum Step { Show, Hide, Tick, OtherTick };
    struct Case { const char* name; std::vector<Step> steps; bool visible; bool pending; };
    const Case cases[] = {
        {"hidden + tick", {Tick}, false, true},
        {"hidden + hide", {Hide}, false, true},
        {"show", {Show}, true, false},
        {"shown + tick", {Show, Tick}, true, false},
        {"shown + hide: pending", {Show, Hide}, true, true},
        {"pending + another timer", {Show, Hide, OtherTick}, true, true},
        {"pending + tick: hidden", {Show, Hide, Tick}, false, true},
        {"pending + show: shown", {Show, Hide, Show, Tick}, true, false},
        {"hidden again + show", {Show, Hide, Tick, Show}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dlg.hide();
        m_dlg.ShowProgress(SW_HIDE);
        for (Step step : c.steps) {
            switch (step) {
            case Show: m_dlg.ShowProgress(SW_SHOW); break;
            case Hide: m_dlg.ShowProgress(SW_HIDE); break;
            case Tick: m_dlg.OnTimer(tick); break;
            case OtherTick: m_dlg.OnTimer(tick + 1000); break;
            }
        }
        EXPECT_EQ(m_dlg.isVisible(), c.visible);
        EXPECT_EQ(m_dlg.IsHidePending(), c.pending);
    }
}

TEST_F(ProgressDlgTest, TheRealTimerHidesWithinASecond)
{
    m_dlg.ShowProgress(SW_SHOW);
    m_dlg.ShowProgress(SW_HIDE);
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_TRUE(WaitFor([&] { return !m_dlg.isVisible(); }, 3000));
}

TEST_F(ProgressDlgTest, CancelAnsweredNoSendsNothing)
{
    m_dlg.ShowProgress(SW_SHOW);
    m_prompts.messageAnswers = {IDNO};
    QTest::mouseClick(m_dlg.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(m_prompts.Messages(), QStringList{kStopQuestion});
    EXPECT_TRUE(m_owner.messages.empty());
    EXPECT_TRUE(m_dlg.isVisible());
}

TEST_F(ProgressDlgTest, CancelAnsweredYesSendsOneStopAndStaysUp)
{
    m_dlg.ShowProgress(SW_SHOW);
    m_prompts.messageAnswers = {IDYES};
    QTest::mouseClick(m_dlg.findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_EQ(m_owner.messages.size(), 1u);
    EXPECT_EQ(m_owner.messages[0], std::make_tuple(UM_STOP_PROCESS, quintptr(0), qintptr(0)));
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_FALSE(m_dlg.IsHidePending());
}

TEST_F(ProgressDlgTest, CancelAfterARunEndedStillSends)
{
    m_dlg.ShowProgress(SW_SHOW);
    m_dlg.ShowProgress(SW_HIDE); // the run ended; the dialog stays until the next tick
    m_prompts.messageAnswers = {IDYES};
    QTest::mouseClick(m_dlg.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(m_owner.messages.size(), 1u);
}

TEST_F(ProgressDlgTest, TheCloseBoxAsksTheSameQuestion)
{
    m_dlg.ShowProgress(SW_SHOW);
    m_prompts.messageAnswers = {IDYES};
    EXPECT_FALSE(m_dlg.close());
    EXPECT_EQ(m_prompts.Messages(), QStringList{kStopQuestion});
    EXPECT_EQ(m_owner.messages.size(), 1u);
    EXPECT_TRUE(m_dlg.isVisible());
}

// The main window's native window may also be made anew while the dialog is shown (the
// preview's web view joins it late on a slow machine): the dialog names the new one at once.
TEST_F(ProgressDlgTest, NamesItsOwnersNewWindowWhileShown)
{
    m_owner.resize(300, 200);
    m_owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner));
    m_dlg.ShowProgress(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dlg));
    m_owner.Recreate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return m_dlg.isVisible() && m_dlg.windowHandle() && m_owner.windowHandle()
            && m_dlg.windowHandle()->transientParent() == m_owner.windowHandle();
    })) << "the dialog's window names " << m_dlg.windowHandle()->transientParent();
    EXPECT_TRUE(m_dlg.isVisible());
    m_dlg.ShowProgress(SW_HIDE);
    m_dlg.OnTimer(m_dlg.HideTimerId());
}

TEST_F(ProgressDlgTest, NamesItsOwnersCurrentWindowAtEveryShow)
{
    // A window manager keeps the dialog above the main window only while the dialog's window
    // names the main window's; the main window's native window may be made anew between runs.
    m_owner.resize(300, 200);
    m_owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) {
            m_owner.Recreate();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner));
        }
        m_dlg.ShowProgress(SW_SHOW);
        ASSERT_NE(m_dlg.windowHandle(), nullptr);
        ASSERT_NE(m_owner.windowHandle(), nullptr);
        EXPECT_EQ(m_dlg.windowHandle()->transientParent(), m_owner.windowHandle());
        m_dlg.ShowProgress(SW_HIDE);
        m_dlg.OnTimer(m_dlg.HideTimerId());
        EXPECT_FALSE(m_dlg.isVisible());
    }
}
