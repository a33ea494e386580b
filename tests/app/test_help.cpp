// The help file, the home page and the About box.
#include "FrameFixture.h"
#include "app/CommandIds.h"
#include "app/DesktopOpener.h"
#include "app/HelpServices.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/DialogUnits.h"

#include "ScopedSettings.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A build-time definition giving the folder the build places the program and its help files in.
const QString kAppDir = QStringLiteral(DBX_APP_DIR);

// Records what would have been opened on the desktop.
class RecordingOpener
{
public:
    // For this object's lifetime, each URL sent to the desktop opener is recorded, and `opens`
    // decides whether the opening is reported as successful.
    RecordingOpener()
    {
        SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return opens;
        });
    }
    // Passing an empty function hands opening back to the default opener.
    ~RecordingOpener() { SetUrlOpener({}); }
    QList<QUrl> opened;
    bool opens = true; // false: the desktop has no program for it
};

class HelpTest : public ::testing::Test
{
protected:
    // Without valid scoped settings, every check that reads settings would be meaningless, so the
    // test stops here.
    void SetUp() override { ASSERT_TRUE(settings.isValid()); }
    ScopedSettings settings;
    ScriptedPrompts prompts;
    RecordingOpener opener;
};

TEST(HelpFile, IsBuiltBesideTheProgramAsACompiledHelpFileWithEveryPage)
{
    QFile chm(QDir(kAppDir).filePath("Mavrin for Outlook Express.chm"));
    ASSERT_TRUE(chm.open(QIODevice::ReadOnly)) << chm.fileName().toStdString();
    const QByteArray bytes = chm.readAll();
    // The size check keeps the header reads below inside the data.
    ASSERT_GT(bytes.size(), 0x60);
    EXPECT_EQ(bytes.left(4), "ITSF");
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), 3u); // format version
    EXPECT_NE(bytes.indexOf("ITSP"), -1);                             // the directory
    // Each page and the help system's own entries are named in the directory.
    for (const char* name : { "/index.html", "/finding.html", "/listing.html", "/checking.html", "/saving.html",
                              "/settings.html", "/help.css", "/#SYSTEM", "/#TOPICS",
                              "::DataSpace/Storage/MSCompressed/Content" }) {
        SCOPED_TRACE(name);
        // indexOf searches the raw bytes, so each name only has to appear somewhere in the file.
        EXPECT_NE(bytes.indexOf(name), -1);
    }
}

TEST(HelpFile, HomePageIsCopiedBesideTheProgram)
{
    QFile page(QDir(kAppDir).filePath("homepage/index.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("<title>Mavrin for Outlook Express</title>"));
}

TEST_F(HelpTest, HelpOpensTheFileOfTheProgramFolderOrSaysItIsMissing)
{
    QTemporaryDir empty;
    // The folder is passed with a trailing separator, the same form g_strAppFolder has.
    OpenHelpFile(nullptr, empty.path() + QDir::separator());
    EXPECT_EQ(prompts.Messages(),
              QStringList { "Mavrin for Outlook Express.chm file not exist, please reinstall software " });
    EXPECT_TRUE(opener.opened.isEmpty());

    prompts.shown.clear();
    OpenHelpFile(nullptr, kAppDir + QDir::separator());
    EXPECT_TRUE(prompts.shown.empty());
    // With the build folder, no message is shown, and exactly one local-file URL for kHelpFileName
    // is opened.
    EXPECT_EQ(opener.opened, QList<QUrl> { QUrl::fromLocalFile(QDir(kAppDir).filePath(kHelpFileName)) });
}

TEST_F(HelpTest, HomePageIsTheSettingWithTheShippedPageAsDefault)
{
    // Nothing is stored yet, so this call opens the page shipped beside the executable; the next
    // call opens the stored address.
    OpenHomePage(nullptr);
    const QUrl shipped = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/homepage/index.html");
    settings.Set("Settings/HomePage", "https://mavrin.example/oe/");
    OpenHomePage(nullptr);
    EXPECT_EQ(opener.opened, (QList<QUrl> { shipped, QUrl("https://mavrin.example/oe/") }));
}

TEST_F(HelpTest, AboutBoxShowsItsTextsInBlueOverThePicture)
{
    settings.Set("Settings/HomePage", "https://mavrin.example/oe/");
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Mavrin for Outlook Express - Version 9.04.01");
    // Nine lines are expected: the name, the version, a non-empty line, three blank lines, the
    // stored home page, and two lines containing @.
    const QStringList lines = about.m_wndText->text().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "Mavrin for Outlook Express ");
    EXPECT_EQ(lines[1], " Version 9.04.01");
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_EQ(lines.mid(3, 3), (QStringList { "", "", "" }));
    EXPECT_EQ(lines[6], "https://mavrin.example/oe/");
    EXPECT_TRUE(lines[7].contains('@'));
    EXPECT_TRUE(lines[8].contains('@'));

    // Sizes are given in dialog units converted through the dialog's font, so the checks hold at
    // any font size.
    const CDialogUnits units(about.font());
    EXPECT_EQ(about.size(), units.Size(251, 198));
    EXPECT_EQ(about.m_wndText->geometry(), units.Rect(7, 53, 237, 79));
    EXPECT_EQ(about.m_btnOk->geometry(), units.Rect(98, 177, 50, 14));
    EXPECT_TRUE(about.m_wndText->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(about.m_wndText->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The text fills no background, so the picture behind it shows through. The picture's label
    // and pixmap cover the whole dialog.
    EXPECT_FALSE(about.m_wndText->autoFillBackground());
    ASSERT_FALSE(about.m_wndPicture->pixmap().isNull());
    EXPECT_EQ(about.m_wndPicture->geometry(), about.rect());
    EXPECT_EQ(about.m_wndPicture->pixmap().size(), about.size());
}

TEST_F(HelpTest, ClickOnTheAboutTextOpensTheHomePageAndKeepsTheBoxOpen)
{
    settings.Set("Settings/HomePage", "https://mavrin.example/oe/");
    CAboutDlg about;
    about.show();
    // Clicking the text opens the home page once, and OK then accepts the box without opening
    // anything more.
    QTest::mouseClick(about.m_wndText, Qt::LeftButton);
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(opener.opened, QList<QUrl> { QUrl("https://mavrin.example/oe/") });
    QTest::mouseClick(about.m_btnOk, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_EQ(opener.opened.size(), 1);
}

// The main window's help, home page and About commands.
class FrameHelpTest : public frametest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Installed after the base SetUp, and removed in TearDown only after the base TearDown, so
        // anything opened while the frame closes is still recorded.
        SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return opens;
        });
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        SetUrlOpener({});
    }
    QList<QUrl> opened;
    bool opens = true;
};

TEST_F(FrameHelpTest, F1MenuToolbarAndCtrlHAllOpenTheHelpFileOfTheProgramFolder)
{
    StartFrame();
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    QAction* help = m_frame->CommandAction(ID_CONTEXT_HELP);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(g_pMainToolBar, nullptr);
    QWidget* button = g_pMainToolBar->widgetForAction(help);
    ASSERT_NE(button, nullptr);
    // Four ways of asking for help, each run once per folder below.
    const std::function<void()> requests[] = {
        [&] { QTest::keyClick(focus, Qt::Key_F1); },
        [&] { help->trigger(); },
        [&] { QTest::mouseClick(button, Qt::LeftButton); },
        [&] { QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier); },
    };
    QTemporaryDir empty;
    // An empty folder first, then the build folder. g_strAppFolder is set directly to switch where
    // the frame looks for the help file.
    for (const QString& folder : { empty.path() + QDir::separator(), kAppDir + QDir::separator() }) {
        g_strAppFolder = folder;
        for (std::size_t i = 0; i < std::size(requests); ++i) {
            SCOPED_TRACE(i);
            m_prompts.shown.clear();
            opened.clear();
            requests[i]();
            if (folder == kAppDir + QDir::separator()) {
                EXPECT_TRUE(m_prompts.shown.empty());
                EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(QDir(kAppDir).filePath(kHelpFileName)) });
            } else {
                EXPECT_EQ(m_prompts.Messages(), QStringList { kErrHelpMissing });
                EXPECT_TRUE(opened.isEmpty());
            }
        }
    }
}

TEST_F(FrameHelpTest, HomePageCommandAndAboutBox)
{
    // The address is stored before the start, so the frame reads it when the command runs.
    QSettings().setValue("Settings/HomePage", "https://mavrin.example/oe/");
    StartFrame();
    m_frame->CommandAction(ID_VISIT_HOMEPAGE)->trigger();
    EXPECT_EQ(opened, QList<QUrl> { QUrl("https://mavrin.example/oe/") });

    bool shownOverTheFrame = false;
    // The scripted handler receives the dialog in place of running it, records whether it is the
    // About box parented to the frame, and returns its result.
    m_prompts.dialogAnswers.push_back([&](QDialog& d) {
        shownOverTheFrame = d.parentWidget() == m_frame.get() && qobject_cast<CAboutDlg*>(&d);
        return int(QDialog::Accepted);
    });
    m_frame->CommandAction(ID_APP_ABOUT)->trigger();
    EXPECT_TRUE(shownOverTheFrame);
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    // The prompt is recorded under the About box's caption.
    EXPECT_EQ(m_prompts.shown[0].text, CAboutDlg::kCaption);
}

TEST_F(FrameHelpTest, WhenTheDesktopCannotOpenHelpOrTheHomePageTheUserIsToldWhichOne)
{
    QSettings().setValue("Settings/HomePage", "https://mavrin.example/oe/");
    StartFrame();
    g_strAppFolder = kAppDir + QDir::separator();
    // With the opener failing, each request still reaches it exactly once. The message then names
    // either the help file's native path or the address.
    opens = false;
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    const QString help = CannotOpenText(QDir::toNativeSeparators(QDir(kAppDir).filePath(kHelpFileName)));
    const QString page = CannotOpenText("https://mavrin.example/oe/");
    const struct
    {
        const char* name;
        std::function<void()> request;
        QString message;
    } cases[] = {
        {"F1", [&] { QTest::keyClick(focus, Qt::Key_F1); }, help},
        {"Ctrl+H", [&] { QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier); }, help},
        {"Software Help", [&] { m_frame->CommandAction(ID_CONTEXT_HELP)->trigger(); }, help},
        {"Visit Software Homepage", [&] { m_frame->CommandAction(ID_VISIT_HOMEPAGE)->trigger(); }, page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.shown.clear();
        opened.clear();
        c.request();
        EXPECT_EQ(opened.size(), 1);
        EXPECT_EQ(m_prompts.Messages(), QStringList { c.message });
    }

    // The About box's text reports over the box, which stays open.
    CAboutDlg about(m_frame.get());
    about.show();
    m_prompts.shown.clear();
    QTest::mouseClick(about.m_wndText, Qt::LeftButton);
    EXPECT_EQ(m_prompts.Messages(), QStringList { page });
    EXPECT_TRUE(about.isVisible());
}

// The main window with the desktop's own opener: a stand-in xdg-open first on PATH.
class FrameDesktopOpenerTest : public frametest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_TRUE(m_bin.isValid());
        // The scripted xdg-open is found ahead of any other on PATH. m_path holds the original
        // value, which TearDown restores before the base teardown.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void TearDown() override
    {
        qputenv("PATH", m_path);
        FrameTest::TearDown();
    }
    // An xdg-open that notes its arguments, one a line, and ends with `code`.
    void PutOpener(int code)
    {
        QFile script(m_bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // printf writes each argument on its own line, so a path with spaces stays on a single
        // line; the script then exits with `code`.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >'%1'\nexit %2\n").arg(ArgumentsFile()).arg(code).toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Removing the old record ensures a request that never runs the opener leaves no arguments
        // behind.
        QFile::remove(ArgumentsFile());
    }
    QString ArgumentsFile() const { return m_bin.filePath("arguments"); }
    QStringList OpenerArguments() const
    {
        QFile file(ArgumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A missing file gives an empty list. SkipEmptyParts drops the empty piece after the last
        // newline.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_bin;
    // Captured when the fixture is constructed, before SetUp changes PATH.
    const QByteArray m_path = qgetenv("PATH");
};

TEST_F(FrameDesktopOpenerTest, AnOpenerThatFindsNoProgramIsReportedAndOneThatOpensIsNot)
{
    const QString address = "https://mavrin.example/oe/";
    QSettings().setValue("Settings/HomePage", address);
    StartFrame();
    g_strAppFolder = kAppDir + QDir::separator();
    QWidget* focus = m_frame->m_pFolderView->m_wndTree;
    focus->setFocus();
    const QString help = QDir(kAppDir).filePath(kHelpFileName);
    const std::function<void()> pressF1 = [&] { QTest::keyClick(focus, Qt::Key_F1); };
    const std::function<void()> visitHomePage = [&] { m_frame->CommandAction(ID_VISIT_HOMEPAGE)->trigger(); };
    const struct
    {
        const char* name;
        int exitCode; // 3: xdg-open's "no method available"
        std::function<void()> request;
        QString argument;
        QString message; // empty: none
    } cases[] = {
        {"F1, no program for the help file", 3, pressF1, help, CannotOpenText(QDir::toNativeSeparators(help))},
        {"Visit Software Homepage, no browser", 3, visitHomePage, address, CannotOpenText(address)},
        {"F1, opened", 0, pressF1, help, {}},
        {"Visit Software Homepage, opened", 0, visitHomePage, address, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutOpener(c.exitCode);
        m_prompts.shown.clear();
        c.request();
        // A failure message arrives only after the opener process exits, so the test waits for it.
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(WaitFor([&] { return !m_prompts.shown.empty(); })) << "no message came";
        }
        // Waiting until no opener runs before checking lets the success cases prove that no late
        // message arrived.
        ASSERT_TRUE(WaitFor([] { return !DesktopOpenerRunning(); }));
        EXPECT_EQ(m_prompts.Messages(), c.message.isEmpty() ? QStringList() : QStringList { c.message });
        EXPECT_EQ(OpenerArguments(), QStringList { c.argument }) << "one argument, spaces and all";
    }
}

} // namespace
