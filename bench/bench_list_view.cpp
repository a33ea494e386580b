// The message list with many rows: adding them through the engine's grid interface while the
// event loop runs as the engine's pump runs it, sorting by Subject and by Date, scrolling from
// top to bottom. A plain program (not a Google Benchmark one), run offscreen:
//   bench_list_view [ROWS]          both measurements, each in a fresh process
//   bench_list_view bare|view ROWS  one of them
#include "engine/model/MailRowBuilder.h"
#include "views/MailGridModel.h"
#include "views/TorvaneListView.h"
#include "ProcMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Pump returns without running the event loop when less than this has passed since its last turn,
// so at most one turn falls in each 15 ms stretch of adding.
constexpr qint64 kPumpIntervalMs = 15; // the frame's pump skips work more often than this
constexpr int kRepeats = 3;            // on a shared machine the best of a few runs is the figure

// Wall time and this thread's processor time, both in milliseconds.
class Stopwatch
{
public:
    // Both clocks start at construction, so a const Stopwatch times the rest of its scope without
    // a Restart call.
    Stopwatch() { Restart(); }
    void Restart()
    {
        m_wall.start();
        m_cpu = CpuNs();
    }
    qint64 WallMs() const { return m_wall.elapsed(); }
    // Integer division truncates, so 1,999,999 ns of processor time reads as 1 ms.
    qint64 CpuMs() const { return (CpuNs() - m_cpu) / 1000000; }

private:
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so work done on any other thread is
    // left out of CpuMs.
    static qint64 CpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
};

// -1 means no run has been taken yet; Take keeps the wall and processor minimums separately, so
// the two figures may come from different repeats.
struct Best
{
    qint64 wall = -1, cpu = -1;
    void Take(const Stopwatch& watch)
    {
        wall = wall < 0 ? watch.WallMs() : qMin(wall, watch.WallMs());
        cpu = cpu < 0 ? watch.CpuMs() : qMin(cpu, watch.CpuMs());
    }
};

// The fixed seed 42 gives the bare and view child processes identical rows. A subject is four of
// the 14 words plus the index, such as "Re: invoice plan news 17"; days run 1 to 28, so every
// month is valid, and years run 1995 to 2009. Keys rise by 512 per row, so each is distinct; the
// two flags are set on every 7th and every 11th row.
std::vector<MailRowValues> MakeRows(int count)
{
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const kWords[] = {"Re:", "meeting", "invoice", "Quarterly", "report", "Fwd:", "photos",
                                         "holiday", "plan", "Budget", "draft", "news", "update", "order"};
    QRandomGenerator random(42);
    std::vector<MailRowValues> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString subject;
        for (int w = 0; w < 4; ++w)
            subject += QLatin1String(kWords[random.bounded(14)]) + u' ';
        subject += QString::number(i);
        const QString from = QStringLiteral("Sender %1 <sender%1@example.org>").arg(random.bounded(5000));
        const QString date = QString::asprintf("%s, %02d %s %d %02d:%02d:%02d", kDays[random.bounded(7)],
                                               1 + random.bounded(28), kMonths[random.bounded(12)],
                                               1995 + random.bounded(15), random.bounded(24), random.bounded(60),
                                               random.bounded(60));
        rows.push_back({from, subject, date, 0x24BC0u + 512u * static_cast<quint64>(i), (i % 7) == 0, (i % 11) == 0});
    }
    return rows;
}

struct PumpStats
{
    qint64 longestTurnMs = 0;    // wall time
    qint64 longestTurnCpuMs = 0; // this thread's processor time
    int turns = 0;
    int rowsAtLongest = 0;       // the grid's rows when the longest turn ran
};

// The engine pumps after every message; the pump runs the event loop at most every 15 ms.
void Pump(QElapsedTimer& sinceLast, PumpStats& stats, int rows)
{
    // An invalid timer means no turn has run yet, so the first call always pumps. With calls at 0,
    // 5, 10 and 16 ms, turns run at 0 and 16.
    if (sinceLast.isValid() && sinceLast.elapsed() < kPumpIntervalMs)
        return;
    const Stopwatch turn;
    QCoreApplication::processEvents();
    // The row count is recorded before longestTurnMs is raised, so the test still compares against
    // the previous maximum.
    if (turn.WallMs() > stats.longestTurnMs)
        stats.rowsAtLongest = rows;
    stats.longestTurnMs = qMax(stats.longestTurnMs, turn.WallMs());
    stats.longestTurnCpuMs = qMax(stats.longestTurnCpuMs, turn.CpuMs());
    ++stats.turns;
    sinceLast.start();
}

// Rows go into a grid with no view attached, and the same pump cadence still runs, so the gap to
// RunView is the view's cost. Its PumpStats are not printed.
int RunBare(int count)
{
    const std::vector<MailRowValues> rows = MakeRows(count);
    CMailGrid grid;
    Best add;
    qint64 rssBefore = 0, rssAfter = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        grid.RemoveAll();
        // RSS is sampled only in the first repeat, so the bytes per row figure measures one fill
        // starting from an empty grid.
        if (repeat == 0)
            rssBefore = qint64(ProcStatusKiB("VmRSS:"));
        QElapsedTimer pumpTimer;
        PumpStats stats;
        const Stopwatch watch;
        for (const MailRowValues& values : rows) {
            AddMessageRow(grid, values);
            Pump(pumpTimer, stats, grid.GetRowCount());
        }
        add.Take(watch);
        if (repeat == 0)
            rssAfter = qint64(ProcStatusKiB("VmRSS:"));
    }
    // Growth is in KiB: 40,000 KiB over 200,000 rows prints 205 bytes per row.
    std::printf("bare grid: add %d rows best of %d: %lld ms (%lld ms processor), %.0f bytes per row (RSS)\n", count,
                kRepeats, static_cast<long long>(add.wall), static_cast<long long>(add.cpu),
                1024.0 * static_cast<double>(rssAfter - rssBefore) / count);
    // main reads this line from the child's output: wall time first, then processor time.
    std::printf("RESULT bare_add_ms=%lld %lld\n", static_cast<long long>(add.wall), static_cast<long long>(add.cpu));
    return 0;
}

int RunView(int count)
{
    const std::vector<MailRowValues> rows = MakeRows(count);
    CTorvaneListView view;
    view.resize(1000, 700);
    view.show();
    // Running the event loop once after show keeps the first layout and paint out of the first
    // timed add.
    QCoreApplication::processEvents();
    CMailGridCtrl& grid = view.GetGrid();
    Best add;
    // The stats live outside the repeat loop, so turns add up over all three repeats and the
    // longest turn is taken across all of them.
    PumpStats stats;
    qint64 rssBefore = 0, rssAfter = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        grid.RemoveAll();
        // Events queued by RemoveAll are handled here, so they are not charged to the next timed
        // add.
        QCoreApplication::processEvents();
        if (repeat == 0)
            rssBefore = qint64(ProcStatusKiB("VmRSS:"));
        QElapsedTimer pumpTimer;
        const Stopwatch watch;
        for (const MailRowValues& values : rows) {
            AddMessageRow(*grid.GetMailGrid(), values);
            Pump(pumpTimer, stats, grid.GetRowCount());
        }
        // Invalidating the timer forces this last Pump to run, so the rows added since the
        // previous turn reach the view before the time is taken.
        pumpTimer.invalidate();
        Pump(pumpTimer, stats, grid.GetRowCount()); // the last batch
        add.Take(watch);
        if (repeat == 0)
            rssAfter = qint64(ProcStatusKiB("VmRSS:"));
        // The model's row count must match the rows added. A shortfall means the view dropped
        // rows, and the run stops with exit code 1.
        if (grid.model()->rowCount() != count) {
            std::printf("error: the view shows %d rows of %d\n", grid.model()->rowCount(), count);
            return 1;
        }
    }
    std::printf("list view: add %d rows best of %d: %lld ms (%lld ms processor), %d event-loop turns, longest "
                "%lld ms (%lld ms processor, at %d rows), %.0f bytes per row (RSS)\n",
                count, kRepeats, static_cast<long long>(add.wall), static_cast<long long>(add.cpu), stats.turns,
                static_cast<long long>(stats.longestTurnMs), static_cast<long long>(stats.longestTurnCpuMs), stats.rowsAtLongest,
                1024.0 * static_cast<double>(rssAfter - rssBefore) / count);

    for (int column : {static_cast<int>(kColSubject), static_cast<int>(kColDate)}) {
        Best sort;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            // Column -1 returns to the unsorted order, so each repeat sorts the same input.
            grid.sortByColumn(-1, Qt::AscendingOrder); // back to the grid's order
            QCoreApplication::processEvents();
            const Stopwatch watch;
            grid.sortByColumn(column, Qt::AscendingOrder);
            QCoreApplication::processEvents(); // and the repaint that follows
            sort.Take(watch);
        }
        std::printf("sort by %s, best of %d: %lld ms (%lld ms processor)\n", column == kColSubject ? "Subject" : "Date",
                    kRepeats, static_cast<long long>(sort.wall), static_cast<long long>(sort.cpu));
    }

    // With BENCH_NO_SCROLL set, the scroll, peak memory and RESULT lines are not printed.
    if (qEnvironmentVariableIsSet("BENCH_NO_SCROLL"))
        return 0;
    QScrollBar* bar = grid.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    int pages = 0;
    qint64 slowestPageMs = 0;
    const Stopwatch scroll;
    // The loop paints first and then checks the position, so the bottom page is painted too. With
    // a maximum of 1000 and a page step of 100, it paints 11 pages.
    while (true) {
        QElapsedTimer page;
        page.start();
        // repaint paints synchronously, so the page timer measures the painting itself.
        grid.viewport()->repaint();
        slowestPageMs = qMax(slowestPageMs, page.elapsed());
        ++pages;
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    std::printf("scroll top to bottom: %d pages painted in %lld ms (%lld ms processor), slowest page %lld ms\n",
                pages, static_cast<long long>(scroll.WallMs()), static_cast<long long>(scroll.CpuMs()),
                static_cast<long long>(slowestPageMs));
    std::printf("peak memory: %lld kB\n", static_cast<long long>(PeakRssKiB()));
    std::printf("RESULT view_add_ms=%lld %lld\n", static_cast<long long>(add.wall), static_cast<long long>(add.cpu));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A first argument other than bare or view is taken as the row count for both runs. With none,
    // 200,000 rows are used.
    const QString mode = args.value(1);
    if (mode == QLatin1String("bare"))
        return RunBare(args.value(2, QStringLiteral("200000")).toInt());
    if (mode == QLatin1String("view"))
        return RunView(args.value(2, QStringLiteral("200000")).toInt());

    const QString rows = mode.isEmpty() ? QStringLiteral("200000") : mode;
    QList<QByteArray> bareMs, viewMs; // wall, processor
    // Each measurement runs in its own process, so the memory and peak RSS of one cannot affect
    // the other.
    for (const QString& which : {QStringLiteral("bare"), QStringLiteral("view")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {which, rows});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        for (const QByteArray& line : out.split('\n')) {
            // 19 is the length of "RESULT bare_add_ms=" and of "RESULT view_add_ms="; what follows
            // is split into wall and processor milliseconds.
            if (line.startsWith("RESULT bare_add_ms="))
                bareMs = line.mid(19).split(' ');
            if (line.startsWith("RESULT view_add_ms="))
                viewMs = line.mid(19).split(' ');
        }
        // The child's output has already been forwarded at this point, so a failing run's message
        // is shown before its exit code is returned.
        if (child.exitCode() != 0)
            return child.exitCode();
    }
    // The overhead is a percentage of the bare figure: bare 1000 ms and view 1300 ms give +30%. A
    // bare value that is missing or zero yields 0.
    const auto overhead = [&](int i) {
        const double bare = bareMs.value(i).toDouble(), view = viewMs.value(i).toDouble();
        return bare > 0 ? 100.0 * (view - bare) / bare : 0.0;
    };
    std::printf("adding rows to the list view costs %+.0f%% wall time, %+.0f%% processor time over the bare grid\n",
                overhead(0), overhead(1));
    return 0;
}
