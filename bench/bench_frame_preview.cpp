// bench_frame_preview: previews messages through the real main window (offscreen) and reports,
// for each, the longest event-loop turn from the row click until the page is shown, beside the
// time until the page is shown. Also: the turn that handles the click itself (the frame's
// preview handler), the longest of the other turns, and the engine's own share of the handler
// (writing the preview file and reading its fields), timed apart.
//   bench_frame_preview [--rounds N] [--large-mb M]   (default 3 rounds, M 100; medians and maxima
//                                                    over the rounds)
// Messages: a 5 MB ordinary one (an HTML body with an inline image and an attachment), and the
// crafted ones of 0.85 MB and 8 MB: 1,001 nested multipart/mixed parts followed by 200,000 and
// 2,000,000 boundary-like lines; a small plain message, to see what any page costs; and two of
// about M MB (a base64 attachment; none with --large-mb 0), the same text once in blocks that
// follow one another in the file and once in blocks shuffled over its region, as a folder whose
// freed blocks were reused.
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

// About `megabytes` MB: a short text part and a base64 attachment.
QByteArray LargeMail(int megabytes)
{
    QByteArray data(qsizetype(megabytes) * 1024 * 1024 / 4 * 3, '\0');
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"mixed\"\r\n\r\n"
           "--mixed\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe archive is attached.\r\n"
           "--mixed\r\nContent-Type: application/zip; name=\"archive.zip\"\r\nContent-Disposition: attachment; "
           "filename=\"archive.zip\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(data) + "--mixed--\r\n";
}

// Offsets for a chain of `blocks` blocks that fill the region from `base`, in a shuffled order.
std::vector<quint32> ShuffledBlocks(quint32 base, quint32 blocks)
{
    std::vector<quint32> offsets(blocks);
    for (quint32 i = 0; i < blocks; ++i)
        offsets[i] = base + i * dbxtest::kBlockSpan;
    QRandomGenerator random(13);
    for (quint32 i = blocks; i > 1; --i)
        std::swap(offsets[i - 1], offsets[random.bounded(i)]);
    return offsets;
}

struct Sample
{
    const char* name;
    QByteArray text;
    bool scattered = false;
};

struct Figures
{
    std::vector<double> longestTurnMs;
    std::vector<double> clickTurnMs; // the turn that handles the click
    std::vector<double> otherTurnMs; // the longest of the others
    std::vector<double> pageMs;      // click to the page's load finished; -1: not within 2 minutes
    std::vector<double> engineMs;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    framebench::PrepareProcess();
    QApplication app(argc, argv);

    QTemporaryDir work;
    framebench::UseSettingsIn(work);

    int rounds = 3;
    int largeMegabytes = 100;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at > 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());
    if (const qsizetype at = args.indexOf(QStringLiteral("--large-mb")); at > 0 && at + 1 < args.size())
        largeMegabytes = std::max(0, args[at + 1].toInt());

    std::vector<Sample> samples = {
        {"warm-up", dbxtest::MailText(QStringLiteral("warm-up"))},
        {"ordinary_5mb", OrdinaryMail()},
        {"crafted_0.85mb", dbxtest::NestedMultipartMail(1001, 200000)},
        {"crafted_8mb", dbxtest::NestedMultipartMail(1001, 2000000)},
        // What showing any page costs the window, for comparison.
        {"small_text", dbxtest::MailText(QStringLiteral("small"))},
    };
    if (largeMegabytes > 0) {
        const QByteArray large = LargeMail(largeMegabytes);
        samples.push_back({"ordered_large", large});
        samples.push_back({"scattered_large", large, true});
    }
    dbxtest::DbxImageBuilder builder;
    for (const Sample& sample : samples) {
        const std::vector<quint32> offsets =
            sample.scattered ? ShuffledBlocks((builder.Size() + 3) / 4 * 4, dbxtest::BlocksFor(sample.text.size()))
                             : std::vector<quint32>{};
        builder.AddMessage(sample.text, dbxtest::Disposition::Indexed, offsets);
    }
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
    auto endTurn = [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTurn >= 0)
            longestGap = std::max(longestGap, now - lastTurn);
        lastTurn = now;
    };
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, endTurn);

    std::vector<Figures> figures(samples.size());
    auto preview = [&](int position) {
        CMailGridRow* row = grid.GetRow(position);
        const QModelIndex index = grid.IndexOf(row, kColSubject);
        grid.scrollTo(index);
        QCoreApplication::processEvents();
        Figures& f = figures[size_t(position)];

        // The engine's share alone, on the same engine object, before the click does it again.
        QElapsedTimer engine;
        engine.start();
        frame.m_pReader->PreviewMessage(quint32(row->GetKey()), 0);
        f.engineMs.push_back(engine.nsecsElapsed() / 1e6);

        bool loaded = false;
        QUrl expected;
        const auto connection = QObject::connect(&browser, &CWebBrowser2::loadFinished, [&](bool ok) {
            if (ok && !expected.isEmpty() && browser.view()->page()->url() == expected)
                loaded = true;
        });
        QElapsedTimer click;
        qint64 clickTurn = 0;
        longestGap = 0;
        lastTurn = clock.nsecsElapsed(); // the turn that runs the click counts too
        turn.start();
        // The click runs as one turn of the loop, as a real one does.
        QTimer::singleShot(0, [&] {
            click.start();
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
            expected = browser.documentUrl();
            clickTurn = click.nsecsElapsed();
            endTurn(); // the gap that holds the click ends here; what follows belongs to other turns
        });
        // The longest turn other than the click's: the zero timer's gaps once the click is done.
        qint64 longestOther = 0;
        qint64 gapsBefore = -1;
        QElapsedTimer deadline;
        deadline.start();
        while (!loaded && deadline.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (clickTurn > 0 && gapsBefore < 0) {
                gapsBefore = longestGap; // the gaps so far hold the click's turn
                longestGap = 0;
            }
        }
        longestOther = gapsBefore >= 0 ? longestGap : 0;
        longestGap = std::max(longestGap, gapsBefore);
        f.pageMs.push_back(loaded ? click.nsecsElapsed() / 1e6 : -1);
        turn.stop();
        f.longestTurnMs.push_back(longestGap / 1e6);
        f.clickTurnMs.push_back(clickTurn / 1e6);
        f.otherTurnMs.push_back(longestOther / 1e6);
        QObject::disconnect(connection);
    };

    preview(0); // the web engine starts with the first page; not counted
    for (int round = 0; round < rounds; ++round) {
        for (int position = 1; position < grid.GetRowCount(); ++position)
            preview(position);
    }

    std::printf("rounds=%d; figures are median / max over the rounds, times in ms\n", rounds);
    std::printf("%-15s %8s %17s %17s %17s %15s %13s\n", "message", "bytes", "longest_turn", "click_to_page",
                "click_turn", "other_turns", "engine_part");
    for (size_t i = 1; i < samples.size(); ++i) {
        const Figures& f = figures[i];
        auto both = [](const std::vector<double>& v) {
            return QString::asprintf("%.1f / %.1f", Median(v), Max(v)).toStdString();
        };
        std::printf("%-15s %8lld %17s %17s %17s %15s %13s\n", samples[i].name, (long long)samples[i].text.size(),
                    both(f.longestTurnMs).c_str(), both(f.pageMs).c_str(), both(f.clickTurnMs).c_str(),
                    both(f.otherTurnMs).c_str(), both(f.engineMs).c_str());
    }
    return 0;
}
