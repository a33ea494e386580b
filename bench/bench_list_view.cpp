// The message list with many rows: adding them through the engine's grid interface while the
// event loop runs as the engine's pump runs it, sorting by Subject and by Date, scrolling from
// top to bottom. A plain program (not a Google Benchmark one), run offscreen:
//   bench_list_view [ROWS]          both measurements, each in a fresh process
//   bench_list_view bare|view ROWS  one of them
#include "engine/model/MailRowBuilder.h"
#include "views/MailGridModel.h"
#include "views/TorvaneListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>

#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kPumpIntervalMs = 15; // the frame's pump skips work more often than this

qint64 StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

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
    qint64 longestTurnMs = 0;
    int turns = 0;
};

// The engine pumps after every message; the pump runs the event loop at most every 15 ms.
void Pump(QElapsedTimer& sinceLast, PumpStats& stats)
{
    if (sinceLast.isValid() && sinceLast.elapsed() < kPumpIntervalMs)
        return;
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents();
    stats.longestTurnMs = qMax(stats.longestTurnMs, turn.elapsed());
    ++stats.turns;
    sinceLast.start();
}

int RunBare(int count)
{
    const std::vector<MailRowValues> rows = MakeRows(count);
    const qint64 rssBefore = StatusKb("VmRSS:");
    CMailGrid grid;
    QElapsedTimer pumpTimer;
    PumpStats stats;
    QElapsedTimer timer;
    timer.start();
    for (const MailRowValues& values : rows) {
        AddMessageRow(grid, values);
        Pump(pumpTimer, stats);
    }
    const qint64 addMs = timer.elapsed();
    const qint64 rssAfter = StatusKb("VmRSS:");
    std::printf("bare grid: add %d rows %lld ms, %.0f bytes per row (RSS)\n", count, static_cast<long long>(addMs),
                1024.0 * static_cast<double>(rssAfter - rssBefore) / count);
    std::printf("RESULT bare_add_ms=%lld\n", static_cast<long long>(addMs));
    return 0;
}

int RunView(int count)
{
    const std::vector<MailRowValues> rows = MakeRows(count);
    CTorvaneListView view;
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    CMailGridCtrl& grid = view.GetGrid();
    const qint64 rssBefore = StatusKb("VmRSS:");

    QElapsedTimer pumpTimer;
    PumpStats stats;
    QElapsedTimer timer;
    timer.start();
    for (const MailRowValues& values : rows) {
        AddMessageRow(*grid.GetMailGrid(), values);
        Pump(pumpTimer, stats);
    }
    const qint64 addMs = timer.elapsed();
    QElapsedTimer settle;
    settle.start();
    QCoreApplication::processEvents(); // the last batch
    const qint64 settleMs = settle.elapsed();
    stats.longestTurnMs = qMax(stats.longestTurnMs, settleMs);
    const qint64 rssAfter = StatusKb("VmRSS:");
    if (grid.model()->rowCount() != count) {
        std::printf("error: the view shows %d rows of %d\n", grid.model()->rowCount(), count);
        return 1;
    }
    std::printf("list view: add %d rows %lld ms (+%lld ms last turn), %d event-loop turns, longest %lld ms, "
                "%.0f bytes per row (RSS)\n",
                count, static_cast<long long>(addMs), static_cast<long long>(settleMs), stats.turns,
                static_cast<long long>(stats.longestTurnMs), 1024.0 * static_cast<double>(rssAfter - rssBefore) / count);

    for (int column : {static_cast<int>(kColSubject), static_cast<int>(kColDate)}) {
        timer.restart();
        grid.sortByColumn(column, Qt::AscendingOrder);
        const qint64 sortMs = timer.elapsed();
        QCoreApplication::processEvents();
        std::printf("sort by %s: %lld ms (%lld ms with the repaint that follows)\n",
                    column == kColSubject ? "Subject" : "Date", static_cast<long long>(sortMs),
                    static_cast<long long>(timer.elapsed()));
    }

    if (qEnvironmentVariableIsSet("BENCH_NO_SCROLL"))
        return 0;
    QScrollBar* bar = grid.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    int pages = 0;
    qint64 slowestPageMs = 0;
    timer.restart();
    while (true) {
        QElapsedTimer page;
        page.start();
        grid.viewport()->repaint();
        slowestPageMs = qMax(slowestPageMs, page.elapsed());
        ++pages;
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    std::printf("scroll top to bottom: %d pages painted in %lld ms, slowest page %lld ms\n", pages,
                static_cast<long long>(timer.elapsed()), static_cast<long long>(slowestPageMs));
    std::printf("peak memory: %lld kB\n", static_cast<long long>(StatusKb("VmHWM:")));
    std::printf("RESULT view_add_ms=%lld longest_turn_ms=%lld\n", static_cast<long long>(addMs + settleMs),
                static_cast<long long>(stats.longestTurnMs));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("bare"))
        return RunBare(args.value(2, QStringLiteral("200000")).toInt());
    if (mode == QLatin1String("view"))
        return RunView(args.value(2, QStringLiteral("200000")).toInt());

    const QString rows = mode.isEmpty() ? QStringLiteral("200000") : mode;
    qint64 bareMs = 0, viewMs = 0;
    for (const QString& which : {QStringLiteral("bare"), QStringLiteral("view")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {which, rows});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("RESULT bare_add_ms="))
                bareMs = line.mid(19).toLongLong();
            if (line.startsWith("RESULT view_add_ms="))
                viewMs = line.mid(19).split(' ').value(0).toLongLong();
        }
        if (child.exitCode() != 0)
            return child.exitCode();
    }
    if (bareMs > 0)
        std::printf("adding rows to the list view costs %+.0f%% over the bare grid\n",
                    100.0 * static_cast<double>(viewMs - bareMs) / static_cast<double>(bareMs));
    return 0;
}
