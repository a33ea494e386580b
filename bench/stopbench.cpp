// stopbench: how a stop behaves on a large file. Lists (or saves) the file with the engine alone,
// stops after a given time, and reports what was output after the stop, how long the run took to
// end and the longest stretch without a pump call (the window's longest event-loop turn) from
// the stop to the end of the run.
//   stopbench [FILE.dbx] [--mode list|save] [--stop-ms 200,1000,3000] [--messages N]
// Without a file, a generated one of N messages (default 20,000) with some large ones.
#include "DbxSynth.h"
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/UiSinks.h"
#include "engine/model/MailGrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct NullProgress : CDbxProgressBar
{
    void SetPos(int) override {}
};

struct StopRun
{
    CDbxReader* reader = nullptr;
    CMailGrid* grid = nullptr;
    QElapsedTimer clock;
    qint64 stopAtNs = 0;
    qint64 stoppedNs = -1;
    qint64 lastPumpNs = 0;
    qint64 maxGapAfterStopNs = 0;
    int outputAtStop = 0;
    int saved = 0;

    int Output() const { return grid ? grid->GetRowCount() : saved; }
};

void NoteGap(StopRun& run)
{
    const qint64 now = run.clock.nsecsElapsed();
    if (run.stoppedNs >= 0)
        run.maxGapAfterStopNs = std::max(run.maxGapAfterStopNs, now - std::max(run.lastPumpNs, run.stoppedNs));
    run.lastPumpNs = now;
}

void Pump(void* user)
{
    auto& run = *static_cast<StopRun*>(user);
    NoteGap(run);
    if (run.stoppedNs < 0 && run.lastPumpNs >= run.stopAtNs) {
        run.reader->m_bAbort = true;
        run.stoppedNs = run.lastPumpNs;
        run.outputAtStop = run.Output();
    }
}

void Saved(void* user, int)
{
    auto& run = *static_cast<StopRun*>(user);
    ++run.saved;
    Pump(user);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString path;
    if (!args.isEmpty() && !args.first().startsWith("--"))
        path = args.takeFirst();
    QString mode = QStringLiteral("list");
    QStringList stops = {"200", "1000", "3000"};
    quint64 messages = 20000;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mode")
            mode = args[i + 1];
        else if (args[i] == "--stop-ms")
            stops = args[i + 1].split(',');
        else if (args[i] == "--messages")
            messages = args[i + 1].toULongLong();
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(dir.path())); // the engine's files stay in this run's folder
    if (path.isEmpty()) {
        path = dir.filePath("stop.dbx");
        dbxtest::SynthOptions options;
        options.messages = messages;
        if (!dbxtest::WriteSynthDbx(path, options)) {
            std::fprintf(stderr, "stopbench: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const bool save = mode == "save";
    for (const QString& stop : stops) {
        NullProgress progress;
        CMailGrid grid;
        StopRun run;
        CDbxReader reader(&progress);
        run.reader = &reader;
        run.grid = save ? nullptr : &grid;
        run.stopAtNs = stop.toLongLong() * 1'000'000;
        reader.m_pfnPump = &Pump;
        reader.m_pfnSave = &Saved;
        reader.m_pCallbackUser = &run;
        reader.m_nSaveRange = SAVERANGE_ALL;
        run.clock.start();
        reader.ProcessFile(path, save ? nullptr : &grid, nullptr, save, nullptr, true);
        NoteGap(run);
        const qint64 end = run.clock.nsecsElapsed();
        if (run.stoppedNs < 0) {
            std::printf("stop mode=%s at_ms=%s not reached: the run ended after %.0f ms with %d messages\n",
                        qPrintable(mode), qPrintable(stop), double(end) / 1e6, run.Output());
            continue;
        }
        std::printf("stop mode=%s at_ms=%s output_at_stop=%d output_after_stop=%d end_after_stop_ms=%.1f "
                    "max_gap_after_stop_ms=%.1f\n",
                    qPrintable(mode), qPrintable(stop), run.outputAtStop, run.Output() - run.outputAtStop,
                    double(end - run.stoppedNs) / 1e6, double(run.maxGapAfterStopNs) / 1e6);
    }
    return 0;
}
