/*
 * Drives the message preview dialog, which switches between a read-only text pane and an embedded
 * browser. Messages are written as files into a temporary folder. Loads are awaited through the
 * URLs each successful loadFinished reports, matched against the document the browser was last
 * told to show. Other tests check how the dialog's input filter treats keys and mouse buttons in
 * both panes, with logs, spies and a plain QDialog as a control. A parameterised suite and a
 * double-click test call PreviewInputFilter::consumes directly, one event at a time. The final
 * disabled test only prints load times for a large message.
 */
#include "views/PreviewHostDlg.h"
#include "views/PreviewInputFilter.h"
#include "views/PreviewTextPane.h"
#include "views/WebBrowser2.h"

#include "EventWait.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString writeMessage(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    // Returns an empty path if the file cannot be opened. Otherwise it writes the mail headers, a
    // blank line and then the body, declared as UTF-8 HTML.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("From: ann@example.com\r\nSubject: test\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + body);
    return path;
}

QString plainText(QWebEnginePage* page)
{
    QString text;
    bool done = false;
    // toPlainText answers asynchronously, so the callback sets done and WaitFor spins the event
    // loop until it has run. Surrounding whitespace is trimmed from the result.
    page->toPlainText([&](const QString& result) { text = result; done = true; });
    WaitFor([&] { return done; });
    return text.trimmed();
}

// Records which events of the given types reach an object (installed after the host's filter,
// it runs before it, so only use it for events that the host lets through).
class EventLog : public QObject
{
public:
    // Records the key code of each key press, and the button and position of each mouse release.
    // It returns false, so the event continues to the filters after it and to the widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            releases.push_back({mouse->button(), mouse->position()});
        }
        return false;
    }
    std::vector<int> keys;
    std::vector<std::pair<Qt::MouseButton, QPointF>> releases;
};

class PreviewHostTest : public ::testing::Test
{
protected:
    // A fresh dialog for each test, shown at 500×400. Each successful load appends the page's URL
    // to loaded; failed loads are not recorded.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host = std::make_unique<CPreviewHostDlg>();
        host->resize(500, 400);
        host->show();
        QObject::connect(host->Browser(), &CWebBrowser2::loadFinished, host.get(),
                         [this](bool ok) { if (ok) loaded.push_back(host->Browser()->view()->page()->url()); });
    }

    bool waitForCurrentDocument()
    {
        // Waits for the URL the browser was last sent to, so a finished load of an earlier
        // document cannot satisfy the wait.
        const QUrl url = host->Browser()->documentUrl();
        return WaitFor([&] { return std::find(loaded.begin(), loaded.end(), url) != loaded.end(); });
    }

    QTemporaryDir dir;
    std::unique_ptr<CPreviewHostDlg> host;
    std::vector<QUrl> loaded;
};

TEST_F(PreviewHostTest, AtFirstOnlyAnEmptyTextPaneShows)
{
    EXPECT_FALSE(host->Browser()->isVisible());
    EXPECT_TRUE(host->TextPane()->isVisible());
    EXPECT_TRUE(host->TextPane()->toPlainText().isEmpty());
    EXPECT_TRUE(host->TextPane()->isReadOnly());
}

TEST_F(PreviewHostTest, PanesCoverTheWholeDialogAfterEachResize)
{
    host->resize(321, 123);
    EXPECT_EQ(host->Browser()->geometry(), QRect(0, 0, 321, 123));
    EXPECT_EQ(host->TextPane()->geometry(), QRect(0, 0, 321, 123));
}

// ShowFile makes the browser visible in theater mode and hides the text pane. ShowText with an
// empty string switches back to an empty text pane.
TEST_F(PreviewHostTest, ShowFileShowsTheMessageAndShowTextHidesItAgain)
{
    host->ShowText(u"Click on mail items to view preview"_qs);
    host->ShowFile(writeMessage(dir, u"tempfil1.mht"_qs, "<p>Message body</p>"));
    EXPECT_TRUE(host->Browser()->isVisible());
    EXPECT_FALSE(host->TextPane()->isVisible());
    EXPECT_TRUE(host->Browser()->TheaterMode());
    ASSERT_TRUE(waitForCurrentDocument());
    EXPECT_EQ(plainText(host->Browser()->view()->page()), u"Message body"_qs);

    host->ShowText(QString());
    EXPECT_FALSE(host->Browser()->isVisible());
    EXPECT_TRUE(host->TextPane()->isVisible());
    EXPECT_TRUE(host->TextPane()->toPlainText().isEmpty());
}

TEST_F(PreviewHostTest, TwoQuickShowFilesEndShowingTheSecond)
{
    // A large first message makes it likely that its load is still running when it is stopped.
    QByteArray big = "<p>first</p>";
    // Twenty thousand filler divs make the first document large.
    for (int i = 0; i < 20000; ++i)
        big += "<div>filler line " + QByteArray::number(i) + "</div>";
    host->ShowFile(writeMessage(dir, u"tempfil1.mht"_qs, big));
    const QUrl firstUrl = host->Browser()->documentUrl();
    host->ShowFile(writeMessage(dir, u"tempfil2.mht"_qs, "<p>second</p>"));
    // Each ShowFile gets its own documentUrl. The final page must be the second document and show
    // only its text.
    ASSERT_NE(host->Browser()->documentUrl(), firstUrl);
    ASSERT_TRUE(waitForCurrentDocument());
    EXPECT_EQ(host->Browser()->view()->page()->url(), host->Browser()->documentUrl());
    EXPECT_EQ(plainText(host->Browser()->view()->page()), u"second"_qs);
}

TEST_F(PreviewHostTest, TextPaneClickIsAnsweredWithOneLeftButtonRelease)
{
    QWidget* viewport = host->TextPane()->viewport();
    EventLog log;
    viewport->installEventFilter(&log);
    int notified = 0;
    QObject::connect(host->TextPane(), &PreviewTextPane::clickNotified, [&] { ++notified; });

    const QPointF pos(10, 12);
    // A left press is sent straight to the text pane's viewport, bypassing the event loop. The
    // dialog answers it with exactly one notification and one left release at the same position,
    // which the log sees.
    QMouseEvent press(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(log.releases.size(), 1u);
    EXPECT_EQ(log.releases.front().first, Qt::LeftButton);
    EXPECT_EQ(log.releases.front().second, pos);

    // Right clicks never reach the pane, so they are not answered.
    QMouseEvent right(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // This right press ends in neither a notification nor a release.
    QCoreApplication::sendEvent(viewport, &right);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(log.releases.size(), 1u);
}

// Escape that reached the dialog would close it (QDialog's cancel), Enter would press a default
// button: neither may get through from the panes.
TEST_F(PreviewHostTest, EnterAndEscapeFromTheTextPaneDoNotReachTheDialog)
{
    int rejected = 0;
    QObject::connect(host.get(), &QDialog::rejected, [&] { ++rejected; });
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(host->TextPane()->viewport(), &press);
        QCoreApplication::sendEvent(host->TextPane(), &press);
    }
    EXPECT_EQ(rejected, 0);
    EXPECT_TRUE(host->isVisible());

    // Control: the same key in an unfiltered dialog of the same build does close it.
    QDialog plain;
    // Qt::Widget makes the control dialog an ordinary widget. Its read-only edit leaves Escape to
    // propagate up, and the dialog then rejects.
    plain.setWindowFlags(Qt::Widget);
    auto* edit = new QPlainTextEdit(&plain);
    edit->setReadOnly(true);
    plain.show();
    int plainRejected = 0;
    QObject::connect(&plain, &QDialog::rejected, [&] { ++plainRejected; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &escape);
    EXPECT_EQ(plainRejected, 1);
}

// The browser's input widget appears only with the first page; the filter must be on it too.
// Enter on a focused link would follow it; a later click on another link shows when the Enter
// would have been handled.
TEST_F(PreviewHostTest, EnterDoesNotReachThePageButClicksDo)
{
    std::vector<QUrl> opened;
    // Links are recorded instead of opened.
    host->Browser()->SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    host->ShowFile(writeMessage(dir, u"tempfil1.mht"_qs,
                                "<body style='margin:0'><a href='http://example.com/enter'>first link</a>"
                                "<a href='http://example.com/click' style='position:fixed;left:0;top:100px;"
                                "width:100%;height:200px;display:block'>second link</a></body>"));
    ASSERT_TRUE(waitForCurrentDocument());
    // The browser's input widget exists only after the first page has loaded, so it is fetched
    // here.
    QWidget* input = host->Browser()->view()->focusProxy();
    ASSERT_NE(input, nullptr);
    input->setFocus();

    int rejected = 0;
    QObject::connect(host.get(), &QDialog::rejected, [&] { ++rejected; });
    auto type = [&](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::sendEvent(input, &release);
    };
    // Tab focuses the first link. The keys sent next would otherwise follow that link or close the
    // dialog.
    type(Qt::Key_Tab); // focuses the first link
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Backspace})
        type(key);
    // Under load the first click can reach the page before it has laid out its links; click
    // again until one is handled. Only the clicked link may ever be opened.
    const QPointF at(50, 150);
    bool handled = false;
    for (int attempt = 0; attempt < 6 && !handled; ++attempt) {
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(t, at, input->mapToGlobal(at), Qt::LeftButton,
                              t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(input, &click);
        }
        handled = WaitFor([&] { return !opened.empty(); }, 5000);
    }
    ASSERT_TRUE(handled);
    for (const QUrl& url : opened)
        EXPECT_EQ(url, QUrl(u"http://example.com/click"_qs));
    EXPECT_EQ(rejected, 0);
    EXPECT_TRUE(host->isVisible());
    // The page still shows the message document, so nothing navigated the browser away.
    EXPECT_EQ(host->Browser()->view()->page()->url(), host->Browser()->documentUrl());
}

// The filter's verdicts, event by event.
struct FilterCase
{
    const char* name;
    // A factory rather than an event, so each run gets a new event object.
    std::function<std::unique_ptr<QEvent>()> make;
    bool consumed;
};

// Lets googletest print the case name in place of the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<QEvent> key(QEvent::Type type, int k)
{
    return std::make_unique<QKeyEvent>(type, k, Qt::NoModifier);
}

// A release carries no held buttons; a press, double click or move carries its own button. Every
// event gets the same timestamp, and each Verdict run uses a new filter, so no case can be taken
// for the second press of a double click.
std::unique_ptr<QEvent> mouse(QEvent::Type type, Qt::MouseButton button, quint64 timestamp = 1000)
{
    const QPointF pos(20, 20);
    auto event = std::make_unique<QMouseEvent>(type, pos, pos, button,
                                               type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                                               Qt::NoModifier);
    event->setTimestamp(timestamp);
    return event;
}

class InputFilterCases : public ::testing::TestWithParam<FilterCase> {};

// A new filter is made for each case, so one verdict never depends on another case's event.
TEST_P(InputFilterCases, Verdict)
{
    PreviewInputFilter filter;
    const auto event = GetParam().make();
    EXPECT_EQ(filter.consumes(event.get()), GetParam().consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Events, InputFilterCases,
    ::testing::Values(
        FilterCase{"Return press", [] { return key(QEvent::KeyPress, Qt::Key_Return); }, true},
        FilterCase{"keypad Enter press", [] { return key(QEvent::KeyPress, Qt::Key_Enter); }, true},
        FilterCase{"Escape press", [] { return key(QEvent::KeyPress, Qt::Key_Escape); }, true},
        FilterCase{"Escape release", [] { return key(QEvent::KeyRelease, Qt::Key_Escape); }, true},
        FilterCase{"Escape shortcut override", [] { return key(QEvent::ShortcutOverride, Qt::Key_Escape); }, true},
        FilterCase{"Backspace press", [] { return key(QEvent::KeyPress, Qt::Key_Backspace); }, true},
        FilterCase{"Up press", [] { return key(QEvent::KeyPress, Qt::Key_Up); }, false},
        FilterCase{"Down press", [] { return key(QEvent::KeyPress, Qt::Key_Down); }, false},
        FilterCase{"Left press", [] { return key(QEvent::KeyPress, Qt::Key_Left); }, false},
        FilterCase{"Right press", [] { return key(QEvent::KeyPress, Qt::Key_Right); }, false},
        FilterCase{"PageDown press", [] { return key(QEvent::KeyPress, Qt::Key_PageDown); }, false},
        FilterCase{"letter press", [] { return key(QEvent::KeyPress, Qt::Key_A); }, false},
        FilterCase{"left press", [] { return mouse(QEvent::MouseButtonPress, Qt::LeftButton); }, false},
        FilterCase{"left release", [] { return mouse(QEvent::MouseButtonRelease, Qt::LeftButton); }, false},
        FilterCase{"left double click", [] { return mouse(QEvent::MouseButtonDblClick, Qt::LeftButton); }, true},
        FilterCase{"right press", [] { return mouse(QEvent::MouseButtonPress, Qt::RightButton); }, true},
        FilterCase{"right double click", [] { return mouse(QEvent::MouseButtonDblClick, Qt::RightButton); }, true},
        FilterCase{"right release", [] { return mouse(QEvent::MouseButtonRelease, Qt::RightButton); }, false},
        FilterCase{"middle press", [] { return mouse(QEvent::MouseButtonPress, Qt::MiddleButton); }, false},
        FilterCase{"mouse move", [] { return mouse(QEvent::MouseMove, Qt::NoButton); }, false},
        FilterCase{"wheel",
                   [] {
                       return std::make_unique<QWheelEvent>(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120),
                                                            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                   },
                   false},
        FilterCase{"context menu",
                   [] { return std::make_unique<QContextMenuEvent>(QContextMenuEvent::Keyboard, QPoint(1, 1)); },
                   true}));

TEST(InputFilterTest, SecondPressOfADoubleClickIsConsumed)
{
    // The double-click interval and drag distance come from the platform's style hints, so the
    // boundaries below follow the machine's settings.
    const quint64 interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const int drag = QGuiApplication::styleHints()->startDragDistance();
    auto pressAt = [](quint64 t, QPointF pos) {
        auto e = std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, pos, pos, Qt::LeftButton, Qt::LeftButton,
                                               Qt::NoModifier);
        e->setTimestamp(t);
        return e;
    };
    PreviewInputFilter filter;
    const QPointF at(50, 50);
    const auto first = pressAt(1000, at);
    EXPECT_FALSE(filter.consumes(first.get()));
    // The same event object passed again counts as the first press, not as a second one.
    EXPECT_FALSE(filter.consumes(first.get())) << "the same press seen again while it propagates";
    // A press at the same spot inside the interval is consumed. Three intervals later a press
    // counts as new again.
    EXPECT_TRUE(filter.consumes(pressAt(1000 + interval - 1, at).get()));
    EXPECT_FALSE(filter.consumes(pressAt(1000 + 3 * interval, at).get()));
    // This press comes 10 ms after the last, but it is more than the drag distance away, so it is
    // not consumed.
    EXPECT_FALSE(filter.consumes(pressAt(1000 + 3 * interval + 10, at + QPointF(drag + 5, 0)).get()));
}

} // namespace

namespace {

// Measurement, not a check: run by hand with --gtest_also_run_disabled_tests. Prints the time
// from ShowFile to the page's loadFinished for a 5 MB message with inline images and attachments.
TEST_F(PreviewHostTest, DISABLED_TimeFromShowFileToPageShownFor5MBMessage)
{
    QByteArray image;
    {
        // A 300×200 PNG is embedded five times as inline images.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // One MiB filled with a byte pattern computed from each index.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);

    // A mixed message containing a related part. The quoted-printable HTML uses =\r\n soft line
    // breaks and =3D for the equals sign in each src attribute.
    QByteArray message = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"MIX\"\r\n\r\n"
                         "--MIX\r\nContent-Type: multipart/related; boundary=\"REL\"\r\n\r\n"
                         "--REL\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<html><body>";
    for (int i = 0; i < 2000; ++i)
        message += "<p>Paragraph " + QByteArray::number(i) + " of the message text, long enough to wrap =\r\nonce or twice.</p>\r\n";
    for (int i = 0; i < 5; ++i)
        message += "<img src=3D\"cid:img" + QByteArray::number(i) + "@x\">\r\n";
    message += "</body></html>\r\n";
    for (int i = 0; i < 5; ++i)
        message += "--REL\r\nContent-Type: image/png\r\nContent-ID: <img" + QByteArray::number(i)
            + "@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + image.toBase64() + "\r\n";
    message += "--REL--\r\n";
    // Adds base64 attachments of 600 KiB of noise each until the message reaches 5 MiB.
    for (int i = 0; message.size() < 5 * 1024 * 1024; ++i)
        message += "--MIX\r\nContent-Type: application/octet-stream; name=\"file" + QByteArray::number(i)
            + ".bin\"\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + noise.left(600 * 1024).toBase64(QByteArray::Base64Encoding) + "\r\n";
    message += "--MIX--\r\n";

    const QString path = dir.filePath(u"big.mht"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(message);
    file.close();

    // Six runs, each printing the time until ShowFile returns and until the page's loadFinished
    // arrives.
    for (int run = 0; run < 6; ++run) {
        QElapsedTimer timer;
        timer.start();
        host->ShowFile(path);
        const qint64 navigateMs = timer.elapsed();
        ASSERT_TRUE(waitForCurrentDocument());
        std::printf("run %d: %.1f MB, ShowFile returned after %lld ms, loadFinished after %lld ms\n", run,
                    message.size() / 1048576.0, static_cast<long long>(navigateMs),
                    static_cast<long long>(timer.elapsed()));
    }
}

} // namespace
