// bench_frame_list: lists one large .dbx file through the real main window (offscreen) and
// compares it with the engine alone (dbxbench --mode list) on the same file in the same run.
//   bench_frame_list [FILE.dbx] [--messages N]     (default: a generated file of 200,000 messages)
// Prints: the engine's and the window's listing times and their ratio, the longest gap between
// two event-loop turns during the listing, the time from a row click to the preview page shown,
// and the peak memory of the listing.
#include "DbxSynth.h"
#include "FrameBench.h"
#include "ScriptedPrompts.h"
#include "app/AppSettings.h"
#include "app/IdentityScan.h"
#include "app/PumpMessages.h"
#include "engine/dbx/DbxReader.h"
#include "app/MainFrame.h"
#include "app/dialogs/ProgressDlg.h"
#include "platform/window/WindowMessages.h"
#include "views/PreviewHostDlg.h"
#include "views/PreviewUrlScheme.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"
#include "views/WebBrowser2.h"
#include "ProcMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The engine's own granularity: the longest time between two of its pump calls, measured by a
// pump that wraps the frame's.
QElapsedTimer g_pumpClock;
qint64 g_lastPumpCall = -1;
qint64 g_longestPumpInterval = 0;
quint64 g_pumpCalls = 0;

void TimedPump(void* user)
{
    const qint64 now = g_pumpClock.nsecsElapsed();
    if (g_lastPumpCall >= 0)
        g_longestPumpInterval = std::max(g_longestPumpInterval, now - g_lastPumpCall);
    ++g_pumpCalls;
    PumpMessages(user);
    g_lastPumpCall = g_pumpClock.nsecsElapsed();
}

struct EngineFigures
{
    double seconds = -1;
    quint64 rows = 0;
    quint64 peakKiB = 0;
};

// One run of dbxbench --mode list on the file.
EngineFigures RunEngineAlone(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral(DBXBENCH_PATH), {path, QStringLiteral("--mode"), QStringLiteral("list")});
    EngineFigures figures;
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_frame_list: dbxbench failed: %s\n", process.readAllStandardError().constData());
        return figures;
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const auto list = QRegularExpression(QStringLiteral("phase=list messages=(\\d+) bytes=\\d+ seconds=([0-9.]+)")).match(out);
    const auto rss = QRegularExpression(QStringLiteral("rss run=list peak_kib=(\\d+)")).match(out);
    if (list.hasMatch()) {
        figures.rows = list.captured(1).toULongLong();
        figures.seconds = list.captured(2).toDouble();
    }
    if (rss.hasMatch())
        figures.peakKiB = rss.captured(1).toULongLong();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    framebench::PrepareProcess();
    QApplication app(argc, argv);

    QString path;
    quint64 messages = 200000;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--messages") && i + 1 < args.size())
            messages = args[++i].toULongLong();
        else
            path = args[i];
    }

    QTemporaryDir work;
    framebench::UseSettingsIn(work);

    if (path.isEmpty()) {
        path = work.filePath(QStringLiteral("bench.dbx"));
        dbxtest::SynthOptions options;
        options.messages = messages;
        QElapsedTimer gen;
        gen.start();
        const auto summary = dbxtest::WriteSynthDbx(path, options);
        if (!summary) {
            std::fprintf(stderr, "bench_frame_list: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("file generated=%s messages=%llu size=%llu seconds=%.3f\n", qPrintable(path),
                    (unsigned long long)summary->messages, (unsigned long long)summary->fileSize, gen.elapsed() / 1000.0);
    }

    // The engine alone, before and after the window, so that both see a warm file cache.
    const EngineFigures engineBefore = RunEngineAlone(path);

    ScriptedPrompts prompts; // nothing modal may block the run
    auto owned = framebench::ShowFrame();
    if (!owned)
        return 1;
    CMainFrame& frame = *owned;
    QTreeWidgetItem* item = AddOpenedFileItem(*frame.m_pFolderView->m_wndTree, path);

    // The longest time between two turns of the event loop while the listing runs: a zero timer
    // fires once per turn.
    QElapsedTimer clock;
    qint64 lastTurn = -1;
    qint64 longestGap = 0;
    quint64 turns = 0;
    // Where the long gaps fall: rows listed, progress and status line at the turn that ends one.
    struct Gap
    {
        qint64 ns;
        int rows;
        int progress;
        QString status;
    };
    constexpr qint64 kReportedGapNs = 50'000'000;
    std::vector<Gap> longGaps;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!g_bBusy)
            return;
        if (frame.m_pReader && frame.m_pReader->m_pfnPump == &PumpMessages)
            frame.m_pReader->m_pfnPump = &TimedPump;
        const qint64 now = clock.nsecsElapsed();
        if (lastTurn >= 0) {
            longestGap = std::max(longestGap, now - lastTurn);
            if (now - lastTurn > kReportedGapNs)
                longGaps.push_back({now - lastTurn, frame.m_pListView->GetGrid().GetRowCount(),
                                    frame.m_pProgressDlg->m_wndProgress->value(),
                                    frame.m_pProgressDlg->m_stcStatus->text().left(40)});
        }
        lastTurn = now;
        ++turns;
    });

    const quint64 rssBefore = ProcStatusKiB("VmRSS:");
    ResetPeakRss();
    turn.start();
    clock.start();
    g_pumpClock.start();
    SendToMainWindow(UM_LOAD_DBX, quintptr(item), kOpenedFileItemData);
    const double frameSeconds = clock.nsecsElapsed() / 1e9;
    turn.stop();
    const quint64 peak = ProcStatusKiB("VmHWM:");
    CMailGridCtrl& grid = frame.m_pListView->GetGrid();
    const int rows = grid.GetRowCount();

    // Row click to preview page shown: the first preview (the browser starts) and three more.
    CWebBrowser2& browser = *frame.m_pPreviewView->GetPreviewHost()->Browser();
    std::vector<double> previews;
    for (int position : {rows / 2, 10, rows - 10, rows / 3}) {
        CMailGridRow* row = grid.GetRow(std::clamp(position, 0, rows - 1));
        const QModelIndex index = grid.IndexOf(row, kColSubject);
        grid.scrollTo(index);
        QCoreApplication::processEvents();
        bool loaded = false;
        const auto connection = QObject::connect(&browser, &CWebBrowser2::loadFinished, [&](bool) { loaded = true; });
        QElapsedTimer click;
        click.start();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
        while (!loaded && click.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
        previews.push_back(loaded ? click.nsecsElapsed() / 1e6 : -1);
    }

    owned.reset(); // its engine object lets go of the file
    const EngineFigures engineAfter = RunEngineAlone(path);
    const double engineSeconds = std::min(engineBefore.seconds, engineAfter.seconds);

    std::printf("engine dbxbench_list_seconds=%.3f (runs %.3f, %.3f) rows=%llu peak_kib=%llu\n", engineSeconds,
                engineBefore.seconds, engineAfter.seconds, (unsigned long long)engineBefore.rows,
                (unsigned long long)engineBefore.peakKiB);
    std::printf("frame list_seconds=%.3f rows=%d ratio=%.3f (target <= 1.25)\n", frameSeconds, rows,
                engineSeconds > 0 ? frameSeconds / engineSeconds : 0.0);
    std::printf("frame longest_event_loop_gap_ms=%.1f turns=%llu (target < 50)\n", longestGap / 1e6,
                (unsigned long long)turns);
    std::printf("engine longest_time_between_pump_calls_ms=%.1f pump_calls=%llu (engine work between them, "
                "the frame's event handling excluded)\n",
                g_longestPumpInterval / 1e6, (unsigned long long)g_pumpCalls);
    std::sort(longGaps.begin(), longGaps.end(), [](const Gap& a, const Gap& b) { return a.ns > b.ns; });
    std::printf("frame gaps_over_50ms=%zu\n", longGaps.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(longGaps.size(), 8); ++i)
        std::printf("  gap_ms=%.1f rows=%d progress=%d status=%s\n", longGaps[i].ns / 1e6, longGaps[i].rows,
                    longGaps[i].progress, qPrintable(longGaps[i].status));
    std::printf("frame preview_click_to_page_ms first=%.1f then=%.1f,%.1f,%.1f\n", previews[0], previews[1],
                previews[2], previews[3]);
    std::printf("frame rss_before_kib=%llu peak_during_list_kib=%llu\n", (unsigned long long)rssBefore,
                (unsigned long long)peak);
    return 0;
}
