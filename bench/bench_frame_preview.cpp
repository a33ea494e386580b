// bench_frame_preview: previews messages through the real main window (offscreen) and reports,
// for each, the longest event-loop turn from the row click until the page is shown, beside the
// time until the page is shown and the engine's own share (writing the preview file and reading
// its header fields).
//   bench_frame_preview
// Messages: a 5 MB ordinary one (an HTML body with an inline image and an attachment), and the
// crafted ones of 0.85 MB and 8 MB: 1,001 nested multipart/mixed parts followed by 200,000 and
// 2,000,000 boundary-like lines.
#include "CraftedMail.h"
#include "DbxImageBuilder.h"
#include "FrameBench.h"
#include "ScriptedPrompts.h"
#include "app/AppSettings.h"
#include "app/IdentityScan.h"
#include "app/MainFrame.h"
#include "engine/dbx/DbxReader.h"
#include "platform/window/WindowMessages.h"
#include "views/PreviewHostDlg.h"
#include "views/PreviewUrlScheme.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"
#include "views/WebBrowser2.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + "\r\n";
    return lines;
}

// About 5 MB: an HTML body that shows an inline image, its plain alternative, and a document
// attached beside it.
QByteArray OrdinaryMail()
{
    QImage noise(600, 500, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");

    QByteArray html = "<html><body><h1>Quarterly report</h1><img src=\"cid:chart@example.com\">";
    QByteArray text = "Quarterly report\r\n";
    for (int i = 0; html.size() < 200 * 1024; ++i) {
        html += "<p>Paragraph " + QByteArray::number(i) + ": the figures for this quarter are in the attached document.</p>\r\n";
        text += "Paragraph " + QByteArray::number(i) + ": the figures for this quarter are in the attached document.\r\n";
    }
    html += "</body></html>\r\n";
    QByteArray document(2900 * 1024, '\0');
    for (char& c : document)
        c = char(random.generate());

    return "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: ordinary\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"mixed\"\r\n\r\n"
           "--mixed\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
           "--alt\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + text +
           "--alt\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
           "--rel\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" + html +
           "--rel\r\nContent-Type: image/png\r\nContent-ID: <chart@example.com>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + Base64Lines(png) + "--rel--\r\n--alt--\r\n"
           "--mixed\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; "
           "filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(document) + "--mixed--\r\n";
}

struct Sample
{
    const char* name;
    QByteArray text;
};

struct Figures
{
    double longestTurnMs = -1;
    double pageMs = -1; // click to the page's load finished
    double engineMs = -1;
};

} // namespace

int main(int argc, char** argv)
{
    framebench::PrepareProcess();
    QApplication app(argc, argv);

    QTemporaryDir work;
    framebench::UseSettingsIn(work);

    const std::vector<Sample> samples = {
        {"warm-up", dbxtest::MailText(QStringLiteral("warm-up"))},
        {"ordinary_5mb", OrdinaryMail()},
        {"crafted_0.85mb", dbxtest::NestedMultipartMail(1001, 200000)},
        {"crafted_8mb", dbxtest::NestedMultipartMail(1001, 2000000)},
        {"ordinary_5mb_again", OrdinaryMail()},
    };
    dbxtest::DbxImageBuilder builder;
    for (const Sample& sample : samples)
        builder.AddMessage(sample.text, dbxtest::Disposition::Indexed);
    builder.BuildIndex();
    const QString path = work.filePath(QStringLiteral("preview.dbx"));
    if (!builder.WriteTo(path)) {
        std::fprintf(stderr, "bench_frame_preview: cannot write %s\n", qPrintable(path));
        return 1;
    }

    ScriptedPrompts prompts; // nothing modal may block the run
    auto owned = framebench::ShowFrame();
    if (!owned)
        return 1;
    CMainFrame& frame = *owned;
    QTreeWidgetItem* item = AddOpenedFileItem(*frame.m_pFolderView->m_wndTree, path);
    SendToMainWindow(UM_LOAD_DBX, quintptr(item), kOpenedFileItemData);
    CMailGridCtrl& grid = frame.m_pListView->GetGrid();
    if (grid.GetRowCount() != int(samples.size())) {
        std::fprintf(stderr, "bench_frame_preview: listed %d rows, expected %zu\n", grid.GetRowCount(), samples.size());
        return 1;
    }
    CWebBrowser2& browser = *frame.m_pPreviewView->GetPreviewHost()->Browser();

    // The longest time between two turns of the event loop: a zero timer fires once per turn.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = -1;
    qint64 longestGap = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTurn >= 0)
            longestGap = std::max(longestGap, now - lastTurn);
        lastTurn = now;
    });

    std::printf("message size_bytes longest_event_loop_turn_ms click_to_page_ms engine_preview_message_ms\n");
    for (int position = 0; position < grid.GetRowCount(); ++position) {
        CMailGridRow* row = grid.GetRow(position);
        const QModelIndex index = grid.IndexOf(row, kColSubject);
        grid.scrollTo(index);
        QCoreApplication::processEvents();

        Figures figures;
        // The engine's share alone, on the same engine object, before the click does it again.
        QElapsedTimer engine;
        engine.start();
        frame.m_pReader->PreviewMessage(quint32(row->GetKey()), 0);
        figures.engineMs = engine.nsecsElapsed() / 1e6;

        bool loaded = false;
        QUrl expected;
        const auto connection = QObject::connect(&browser, &CWebBrowser2::loadFinished, [&](bool ok) {
            if (ok && !expected.isEmpty() && browser.view()->page()->url() == expected)
                loaded = true;
        });
        QElapsedTimer click;
        longestGap = 0;
        lastTurn = clock.nsecsElapsed(); // the turn that runs the click counts too
        turn.start();
        // The click runs as one turn of the loop, as a real one does.
        QTimer::singleShot(0, [&] {
            click.start();
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
            expected = browser.documentUrl();
        });
        QElapsedTimer deadline;
        deadline.start();
        while (!loaded && deadline.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        figures.pageMs = loaded ? click.nsecsElapsed() / 1e6 : -1;
        turn.stop();
        figures.longestTurnMs = longestGap / 1e6;
        QObject::disconnect(connection);

        std::printf("%s %lld %.1f %.1f %.1f\n", samples[size_t(position)].name,
                    (long long)samples[size_t(position)].text.size(), figures.longestTurnMs, figures.pageMs,
                    figures.engineMs);
        std::fflush(stdout);
    }
    return 0;
}
