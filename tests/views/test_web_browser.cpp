#include "engine/mime/MessageRenderer.h"
#include "views/PreviewRequestInterceptor.h"
#include "views/WebBrowser2.h"

#include "EventWait.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QSemaphore>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace {

constexpr int kFlags14 = CWebBrowser2::navNoHistory | CWebBrowser2::navNoReadFromCache
                       | CWebBrowser2::navNoWriteToCache;

QString writeMessage(const QTemporaryDir& dir, const QString& name, const QByteArray& html)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("From: ann@example.com\r\nSubject: test\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/html; charset=utf-8\r\n\r\n");
    file.write(html);
    return path;
}

// A page full of things that reach out to the given origin, plus a script that would show.
QByteArray hostilePage(const QByteArray& origin)
{
    return "<html><head>"
           "<link rel=stylesheet href=\"" + origin + "/style.css\">"
           "<link rel=preconnect href=\"" + origin + "\">"
           "<link rel=prefetch href=\"" + origin + "/prefetch\">"
           "<link rel=icon href=\"" + origin + "/favicon.ico\">"
           "<script src=\"" + origin + "/script.js\"></script>"
           "<style>@import url(\"" + origin + "/import.css\"); body { background: url(" + origin + "/bg.png) }</style>"
           "</head><body>"
           "<p id=t>Visible body</p>"
           "<img src=\"" + origin + "/image.png\">"
           "<img src=\"file:///etc/hostname\">"
           "<iframe src=\"" + origin + "/frame.html\"></iframe>"
           "<video poster=\"" + origin + "/poster.png\"></video>"
           "<object data=\"" + origin + "/object.swf\"></object>"
           "<script>document.title = 'SCRIPT RAN'; document.getElementById('t').textContent = 'SCRIPT RAN';"
           "new Image().src = '" + origin + "/from-script.png';</script>"
           "</body></html>";
}

void leftClick(QWidget* target, const QPoint& pos)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
}

QString plainText(QWebEnginePage* page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& result) { text = result; done = true; });
    WaitFor([&] { return done; });
    return text;
}

struct LoadWatch
{
    explicit LoadWatch(CWebBrowser2& browser)
    {
        QObject::connect(&browser, &CWebBrowser2::loadFinished, &browser,
                         [this, &browser](bool ok) { finished.push_back({browser.view()->page()->url(), ok}); });
    }
    // Waits for the successful load of the given document.
    bool waitFor(const QUrl& url, int timeoutMs = 30000)
    {
        return WaitFor([&] {
            for (const auto& [loaded, ok] : finished)
                if (ok && loaded == url)
                    return true;
            return false;
        }, timeoutMs);
    }
    std::vector<std::pair<QUrl, bool>> finished;
};

TEST(WebBrowserTest, HostileMessageReachesNoServerAndRunsNoScript)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (server.hasPendingConnections())
            delete server.nextPendingConnection(), ++connections;
    });
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(server.serverPort());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeMessage(dir, u"tempfil1.mht"_qs, hostilePage(origin));

    CWebBrowser2 browser;
    browser.resize(640, 480);
    browser.show();
    LoadWatch watch(browser);
    browser.Navigate2(path, kFlags14);
    ASSERT_TRUE(watch.waitFor(browser.documentUrl()));

    QWebEnginePage* page = browser.view()->page();
    EXPECT_EQ(plainText(page).trimmed().left(12), u"Visible body"_qs);
    EXPECT_NE(page->title(), u"SCRIPT RAN"_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_EQ(page->url(), browser.documentUrl());
}

// Control for the test above: the same page in an unguarded view does reach the server, so a
// count of zero there means the requests were refused, not that the test could not see them.
TEST(WebBrowserTest, ControlUnguardedViewReachesTheServer)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (server.hasPendingConnections())
            delete server.nextPendingConnection(), ++connections;
    });
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(server.serverPort());

    QWebEngineView view;
    view.resize(640, 480);
    view.show();
    view.setHtml(QString::fromUtf8(hostilePage(origin)), QUrl(QString::fromLatin1(origin) + u"/"_qs));
    EXPECT_TRUE(WaitFor([&] { return connections > 0; }));
}

TEST(WebBrowserTest, RequestsOtherThanOursAndDataAreRefused)
{
    const std::pair<const char*, bool> cases[] = {
        {"mavrin-msg://doc1/", true},
        {"mavrin-msg://doc1/part/2", true},
        {"data:image/png;base64,AAAA", true},
        {"http://127.0.0.1/x.png", false},
        {"https://example.com/", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/x", false},
        {"blob:mavrin-msg://doc1/123", false},
        {"qrc:/x", false},
        {"about:blank", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(PreviewRequestInterceptor::isAllowed(QUrl(QString::fromUtf8(url))), allowed) << url;
}

struct LinkCase
{
    const char* href;
    const char* target;
    const char* opened; // what reaches the desktop; empty: nothing
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.href << " target=" << c.target; }

class LinkClick : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkClick, WebAndMailLinksGoToTheDesktopAndThePageStays)
{
    const LinkCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray html = QByteArray("<html><body style='margin:0'><a href=\"") + c.href + "\" target=\"" + c.target
        + "\" style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'>link</a></body></html>";
    const QString path = writeMessage(dir, u"tempfil2.mht"_qs, html);

    CWebBrowser2 browser;
    std::vector<QUrl> opened;
    browser.SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    browser.resize(400, 300);
    browser.show();
    LoadWatch watch(browser);
    browser.Navigate2(path, kFlags14);
    ASSERT_TRUE(watch.waitFor(browser.documentUrl()));
    QWidget* input = browser.view()->focusProxy();
    ASSERT_NE(input, nullptr);

    // Wait for the click to be handled: either the desktop gets the link, or, for a link that
    // must not open, a second, harmless click on the same link has been seen as well.
    leftClick(input, QPoint(100, 100));
    if (*c.opened) {
        ASSERT_TRUE(WaitFor([&] { return !opened.empty(); }));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front(), QUrl(QString::fromUtf8(c.opened)));
    } else {
        // Nothing to wait for positively; the page must simply still be ours after the click
        // round trip through the renderer (a later reload of our own document proves it).
        // Under load a reload can race the refused navigation and be cancelled; ask again.
        LoadWatch again(browser);
        bool reloaded = false;
        for (int attempt = 0; attempt < 3 && !reloaded; ++attempt) {
            browser.view()->page()->triggerAction(QWebEnginePage::Reload);
            reloaded = again.waitFor(browser.documentUrl(), 15000);
        }
        ASSERT_TRUE(reloaded);
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_EQ(browser.view()->page()->url(), browser.documentUrl());
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkClick,
    ::testing::Values(LinkCase{"http://example.com/a", "", "http://example.com/a"},
                      LinkCase{"https://example.com/b?x=1", "", "https://example.com/b?x=1"},
                      LinkCase{"mailto:ann@example.com", "", "mailto:ann@example.com"},
                      LinkCase{"http://example.com/new", "_blank", "http://example.com/new"},
                      LinkCase{"file:///etc/passwd", "", ""},
                      LinkCase{"ftp://example.com/x", "", ""}));

TEST(WebBrowserTest, MessagePartsAreServedToThePage)
{
    // A 40x40 red PNG referenced by cid: painted pixels prove the part arrived.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"tempfil3.mht"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Subject: related\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n"
               "--R\r\nContent-Type: text/html\r\n\r\n"
               "<html><body style='margin:0;background:white'>"
               "<img src=\"cid:red@x\" style='width:200px;height:200px;display:block'></body></html>\r\n"
               "--R\r\nContent-Type: image/png\r\nContent-ID: <red@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               + png.toBase64() + "\r\n--R--\r\n");
    file.close();

    CWebBrowser2 browser;
    browser.resize(400, 300);
    browser.show();
    LoadWatch watch(browser);
    browser.Navigate2(path, kFlags14);
    ASSERT_TRUE(watch.waitFor(browser.documentUrl()));
    EXPECT_TRUE(WaitFor([&] { return browser.view()->grab().toImage().pixelColor(100, 100) == QColor(Qt::red); }, 10000));
}

TEST(WebBrowserTest, NavigationsLeaveNoHistory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = writeMessage(dir, u"a.mht"_qs, "<p>first</p>");
    const QString second = writeMessage(dir, u"b.mht"_qs, "<p>second</p>");
    CWebBrowser2 browser;
    browser.show();
    LoadWatch watch(browser);
    browser.Navigate2(first, kFlags14);
    ASSERT_TRUE(watch.waitFor(browser.documentUrl()));
    browser.Navigate2(second, kFlags14);
    ASSERT_TRUE(watch.waitFor(browser.documentUrl()));
    EXPECT_FALSE(browser.view()->page()->history()->canGoBack());
    EXPECT_EQ(plainText(browser.view()->page()).trimmed(), u"second"_qs);
}

// Renders held back until the test lets each one go, to see what the window does meanwhile.
class HeldRenders
{
public:
    static constexpr int kGateTimeoutMs = 60000;

    explicit HeldRenders(CWebBrowser2& browser)
    {
        // The slots live as long as the last document that counts into them, which the browser
        // may let go of after this object is gone.
        browser.RenderQueue().SetRenderFunction([held = m_slots](const QString& path, const QString& prefix) {
            Slot& slot = (*held)[path.endsWith(u"older.mht"_qs) ? 0 : 1];
            ++slot.started;
            slot.gate.tryAcquire(1, kGateTimeoutMs);
            auto* renderer = new MessageRenderer(path, prefix);
            ++slot.rendered;
            return PreviewRenderQueue::Renderer(renderer, [held, &slot](const MessageRenderer* r) {
                delete r;
                ++slot.released;
            });
        });
    }
    void Let(int which) { (*m_slots)[which].gate.release(); }
    // A request that is superseded before its render starts is never rendered at all.
    bool WaitUntilStarted(int which) { return WaitFor([&] { return (*m_slots)[which].started == 1; }); }
    int Rendered(int which) const { return (*m_slots)[which].rendered; }
    // Rendered, and the document let go of by the browser (dropped, or replaced later).
    int Released(int which) const { return (*m_slots)[which].released; }

private:
    struct Slot
    {
        QSemaphore gate;
        std::atomic<int> started {0};
        std::atomic<int> rendered {0};
        std::atomic<int> released {0};
    };
    std::shared_ptr<std::array<Slot, 2>> m_slots = std::make_shared<std::array<Slot, 2>>();
};

// A preview is prepared away from the window: the request returns at once, the window answers
// while the message is still being rendered, and of two requests only the later one shows,
// whichever render ends first.
TEST(WebBrowserTest, NewerPreviewWinsAndTheWindowAnswersWhileOneIsPrepared)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString older = writeMessage(dir, u"older.mht"_qs, "<p>older</p>");
    const QString newer = writeMessage(dir, u"newer.mht"_qs, "<p>newer</p>");

    for (const bool olderEndsFirst : {true, false}) {
        SCOPED_TRACE(olderEndsFirst ? "older render ends first" : "newer render ends first");
        CWebBrowser2 browser;
        browser.show();
        HeldRenders renders(browser);
        LoadWatch watch(browser);

        browser.Navigate2(older, kFlags14);
        const QUrl olderUrl = browser.documentUrl();
        EXPECT_TRUE(browser.IsPreparing());
        // An event posted after the request is handled while the render is still held back.
        bool answered = false;
        QTimer::singleShot(0, &browser, [&] { answered = true; });
        ASSERT_TRUE(WaitFor([&] { return answered; }));
        EXPECT_EQ(renders.Rendered(0), 0);

        ASSERT_TRUE(renders.WaitUntilStarted(0));
        browser.Navigate2(newer, kFlags14);
        const QUrl newerUrl = browser.documentUrl();
        ASSERT_NE(newerUrl, olderUrl);

        for (const int which : olderEndsFirst ? std::vector{0, 1} : std::vector{1, 0}) {
            renders.Let(which);
            if (which == 0)
                ASSERT_TRUE(WaitFor([&] { return renders.Released(0) == 1; })); // dropped unseen
            else
                ASSERT_TRUE(watch.waitFor(newerUrl));
        }
        EXPECT_FALSE(browser.IsPreparing());
        EXPECT_EQ(plainText(browser.view()->page()).trimmed(), u"newer"_qs);
        EXPECT_EQ(browser.view()->page()->url(), newerUrl);
        for (const auto& [url, ok] : watch.finished)
            EXPECT_NE(url, olderUrl);
        EXPECT_EQ(renders.Released(1), 0); // the document shown stays
    }
}

// Stop drops a document that is still being rendered; the page keeps what it showed.
TEST(WebBrowserTest, StopDropsThePreviewBeingPrepared)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shown = writeMessage(dir, u"newer.mht"_qs, "<p>shown</p>");
    const QString stopped = writeMessage(dir, u"older.mht"_qs, "<p>stopped</p>");
    CWebBrowser2 browser;
    browser.show();
    HeldRenders renders(browser);
    LoadWatch watch(browser);
    renders.Let(1);
    browser.Navigate2(shown, kFlags14);
    ASSERT_TRUE(watch.waitFor(browser.documentUrl()));

    browser.Navigate2(stopped, kFlags14);
    const QUrl stoppedUrl = browser.documentUrl();
    ASSERT_TRUE(renders.WaitUntilStarted(0));
    browser.Stop();
    EXPECT_FALSE(browser.IsPreparing());
    renders.Let(0);
    ASSERT_TRUE(WaitFor([&] { return renders.Released(0) == 1; }));
    EXPECT_EQ(plainText(browser.view()->page()).trimmed(), u"shown"_qs);
    for (const auto& [url, ok] : watch.finished)
        EXPECT_NE(url, stoppedUrl);
}

// The page is handed over as UTF-8 whatever the message declared; a <meta> charset left in the
// body must not make the engine decode it a second time.
TEST(WebBrowserTest, TextIsShownInItsOwnCharset)
{
    const std::pair<const char*, QString> cases[] = {
        {"meta_charset_html.eml", u"Добрый день"_qs},
        {"koi8r_text.eml", u"Привет, мир"_qs},
        {"latin1_declared.eml", u"Café costs 5 €"_qs},
    };
    CWebBrowser2 browser;
    browser.show();
    LoadWatch watch(browser);
    for (const auto& [name, expected] : cases) {
        browser.Navigate2(QDir(testpaths::fixturesDir()).filePath(u"render/"_qs + QString::fromUtf8(name)), kFlags14);
        ASSERT_TRUE(watch.waitFor(browser.documentUrl())) << name;
        EXPECT_EQ(plainText(browser.view()->page()).trimmed(), expected) << name;
    }
}

} // namespace
