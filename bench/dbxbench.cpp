// dbxbench: times the engine on one .dbx file, the way the program lists and saves it.
//   dbxbench FILE.dbx [--mode list|save|both] [--out DIR] [--rows FILE] [--store ROOT]
//            [--progress-log FILE]
// Prints one line per phase: "phase=NAME messages=N bytes=N seconds=S" for readonly (a plain
// read in the scan's 64 KiB windows), index, scan and rebuild (split out of one list run),
// list (the whole list run) and save (SAVERANGE_ALL, each message copied as "%d.eml" or
// "Deleted %d.eml"); then the pump calls with the longest time between two of them (the window
// stays live only while that is short), the processor time of the list run (its window's thread
// and the whole process), the peak memory of each run and of the process. With --progress-log,
// the progress bar's positions of each run go to FILE.list / FILE.save, summed up in one line.
#include "engine/dbx/DbxFile.h"
#include "engine/dbx/DbxReader.h"
#include "engine/store/StoreSave.h"
#include "engine/model/MailGrid.h"
#include "engine/model/MailSelection.h"
#include "engine/dbx/UiSinks.h"
#include "engine/save/MessageCopier.h"
#include "engine/save/MessageCopy.h"
#include "ProcMemory.h"
#include "ProgressLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <ctime>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr quint64 kScanWindow = 65532;
constexpr std::size_t kScanRead = 65536;
const QString kScanStatus = QStringLiteral("Finding lost emails ...");

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void PrintPhase(const char* name, quint64 messages, quint64 bytes, double seconds)
{
    std::printf("phase=%s messages=%llu bytes=%llu seconds=%.3f\n", name, (unsigned long long)messages,
                (unsigned long long)bytes, seconds);
    std::fflush(stdout);
}

// Windows of the lost-message scan: starts k x 65532 below L - 4.
quint64 ScanWindows(quint64 length)
{
    const quint64 l = quint32(length);
    return l <= 4 ? 0 : (l - 4 + kScanWindow - 1) / kScanWindow;
}

struct NullProgress : CDbxProgressBar
{
    void SetPos(int) override {}
};

// Everything the callbacks see. The list run is split into phases from the outside: the scan
// starts when the status line shows the scan text, and the rebuild at the first pump call after
// the scan's one pump per window.
struct Run
{
    CDbxReader* reader = nullptr;
    CMailGrid* grid = nullptr;
    quint64 windows = 0;
    quint64 pumps = 0;
    // Longest time without a pump call, from the run's start; in coarse clock ticks (a few ms).
    quint64 lastPumpNs = 0;
    quint64 maxGapNs = 0;
    bool scanning = false;
    quint64 scanPumps = 0;
    std::optional<Clock::time_point> scanStart;
    std::optional<Clock::time_point> rebuildStart;
    int rowsAtScan = 0;
    int rowsAtRebuild = 0;
    // Save mode: the copies are made as the program makes them, on the copier's threads.
    CMessageCopier* copier = nullptr;
    QString outDir;
    CProgressLog* progressLog = nullptr;
    int emlCounter = 0;
    quint64 saved = 0;
    quint64 savedLost = 0;
    quint64 copyFailures = 0;
    QString firstCopyError;
};

struct PhaseStatus : CDbxStatusWindow
{
    Run* run = nullptr;
    void SetWindowText(const QString& text) override
    {
        if (!run->scanStart && text == kScanStatus) {
            run->scanStart = Clock::now();
            run->rowsAtScan = run->grid->GetRowCount();
            run->scanning = true;
        }
    }
};

// The coarse clock costs a few nanoseconds, so timing every one of millions of pump calls
// does not slow the run; its resolution (a few ms) is well below the gaps that matter.
quint64 CoarseNowNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return quint64(ts.tv_sec) * 1'000'000'000ull + quint64(ts.tv_nsec);
}

// Processor time of the calling thread, and of the whole process (every thread, also those that
// ended), in seconds: the window's thread is a listing's critical path while the decoding
// threads keep up.
double CpuSeconds(clockid_t clock)
{
    timespec ts {};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void NotePumpGap(Run* run)
{
    const quint64 now = CoarseNowNs();
    if (run->lastPumpNs && now - run->lastPumpNs > run->maxGapNs)
        run->maxGapNs = now - run->lastPumpNs;
    run->lastPumpNs = now;
}

// Returns at once, as the program's pump does when it ran less than a frame ago.
void Pump(void* user)
{
    Run* run = static_cast<Run*>(user);
    ++run->pumps;
    NotePumpGap(run);
    if (run->progressLog)
        run->progressLog->Tick();
    if (run->scanning && ++run->scanPumps > run->windows) {
        run->scanning = false;
        run->rebuildStart = Clock::now();
        run->rowsAtRebuild = run->grid->GetRowCount();
    }
}

// The .eml save's callback: one counter per file for both kinds, from 0.
void Save(void* user, int deleted)
{
    Run* run = static_cast<Run*>(user);
    // An empty file: the engine read the message but could not write its file.
    CMessageFile file = run->reader->TakeMessageFile();
    if (file.IsEmpty()) {
        if (run->copyFailures++ == 0)
            run->firstCopyError = QStringLiteral("(message file not written)");
    } else {
        run->copier->Copy(std::move(file), run->outDir + '/' + EmlFileName(run->emlCounter, deleted != 0), false);
    }
    ++run->emlCounter;
    ++run->saved;
    run->savedLost += deleted ? 1 : 0;
    Pump(user);
}

// Cost of one pump call, to estimate the pumps' share of a run.
double PumpCallSeconds()
{
    Run probe;
    void (*volatile pump)(void*) = &Pump;
    constexpr int kCalls = 20'000'000;
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i)
        pump(&probe);
    return Seconds(start, Clock::now()) / kCalls;
}

// Message text bytes a chain yields (at most 512 per block, while headers lie in the file).
quint64 ChainBytes(CDbxFile& file, quint32 first)
{
    quint64 total = 0;
    std::unordered_set<quint32> seen;
    for (quint32 cur = first; cur != 0 && seen.insert(cur).second && quint64(cur) + 16 <= file.GetLength();) {
        unsigned char header[16];
        // Just the header: the blocks of a scattered chain lie far apart.
        if (file.ReadDirect(cur, header, sizeof header) != qint64(sizeof header))
            break;
        const quint32 used = ReadLE32(header + 8);
        total += std::min<quint64>(std::min<quint32>(used, 512), file.GetLength() - cur - 16);
        cur = ReadLE32(header + 12);
    }
    return total;
}

QByteArray Cell(const CMailGridRow& row, int column)
{
    QString text = row.GetItem(column)->GetValue().toString();
    text.replace('\t', ' ').replace('\r', ' ').replace('\n', ' ');
    return text.toUtf8();
}

bool WriteRows(const CMailGrid& grid, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray lines;
    for (int i = 0; i < grid.GetRowCount(); ++i) {
        const CMailGridRow& row = *grid.GetRow(i);
        const bool lost = row.GetItem(kColFrom)->GetTextColor() == kLostMessageText;
        const bool attachment = row.GetItem(kColAttachment)->GetImage() == 5;
        lines += QByteArray::number(row.GetKey()) + '\t' + (lost ? '1' : '0') + '\t' + Cell(row, kColFrom) + '\t'
               + Cell(row, kColSubject) + '\t' + Cell(row, kColDate) + '\t' + (attachment ? '1' : '0') + '\n';
        if (lines.size() > (1 << 20)) {
            out.write(lines);
            lines.clear();
        }
    }
    out.write(lines);
    return out.error() == QFileDevice::NoError;
}

void ReadOnlyPhase(const QString& path)
{
    CDbxFile file;
    if (!file.Open(path)) {
        std::fprintf(stderr, "dbxbench: cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    std::vector<unsigned char> buffer(kScanRead);
    quint64 bytes = 0;
    const quint64 windows = ScanWindows(file.GetLength());
    const auto start = Clock::now();
    for (quint64 k = 0; k < windows; ++k) {
        const qint64 got = file.ReadDirect(k * kScanWindow, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        bytes += quint64(got);
    }
    const double seconds = Seconds(start, Clock::now());
    PrintPhase("readonly", 0, bytes, seconds);
}

void PrintPumps(const char* runName, const Run& run, double perCall, double runSeconds)
{
    const double pumpSeconds = double(run.pumps) * perCall;
    std::printf("pump run=%s calls=%llu est_seconds=%.3f share=%.2f%% max_gap_ms=%.1f\n", runName,
                (unsigned long long)run.pumps, pumpSeconds, runSeconds > 0 ? 100.0 * pumpSeconds / runSeconds : 0.0,
                double(run.maxGapNs) / 1e6);
}

// The bar the engine moves: a log of its positions when one is asked for.
struct BenchProgress
{
    NullProgress none;
    CProgressLog log;
    QString logPath;
    CDbxProgressBar* Bar() { return logPath.isEmpty() ? static_cast<CDbxProgressBar*>(&none) : &log; }
    void Start(Run& run, std::function<quint64()> rows)
    {
        if (logPath.isEmpty())
            return;
        log.Start(std::move(rows));
        run.progressLog = &log;
    }
    void Report(const char* runName, double seconds) const
    {
        if (!logPath.isEmpty())
            log.Report(runName, seconds, qPrintable(logPath + '.' + runName));
    }
};

quint64 ListPhase(const QString& path, const QString& rowsPath, double pumpCall, BenchProgress& progress)
{
    CMailGrid grid;
    Run run;
    PhaseStatus status;
    status.run = &run;
    run.grid = &grid;
    run.windows = ScanWindows(QFileInfo(path).size());

    auto reader = std::make_unique<CDbxReader>(progress.Bar());
    run.reader = reader.get();
    reader->m_pfnPump = &Pump;
    reader->m_pCallbackUser = &run;
    reader->m_bAbort = false;
    progress.Start(run, [&grid] { return quint64(grid.GetRowCount()); });

    ResetPeakRss();
    const double threadCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    run.lastPumpNs = CoarseNowNs();
    const bool ok = reader->ProcessFile(path, &grid, &status, false, nullptr, false);
    const auto end = Clock::now();
    const double threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpuStart;
    const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    NotePumpGap(&run); // the stretch after the last pump counts too
    const quint64 peak = PeakRssKiB();
    if (!ok)
        std::fprintf(stderr, "dbxbench: list run returned false (%s)\n", qPrintable(reader->GetLastError()));

    const auto scanStart = run.scanStart.value_or(end);
    const auto rebuildStart = run.rebuildStart.value_or(end);
    const int rows = grid.GetRowCount();
    const int rowsAtScan = run.scanStart ? run.rowsAtScan : rows;
    const int rowsAtRebuild = run.rebuildStart ? run.rowsAtRebuild : rows;
    const quint64 candidates = reader->m_pCandidates ? reader->m_pCandidates->GetCount() : 0;
    reader.reset(); // closes the file so the byte count below and the save run can open it

    // Bytes of message text per phase, counted after the timed run.
    quint64 indexBytes = 0;
    quint64 rebuildBytes = 0;
    int lostRows = 0;
    int attachmentRows = 0;
    CDbxFile file;
    if (file.Open(path)) {
        for (int i = 0; i < rows; ++i) {
            const CMailGridRow& row = *grid.GetRow(i);
            (i < rowsAtScan ? indexBytes : rebuildBytes) += ChainBytes(file, quint32(row.GetKey()));
            lostRows += row.GetItem(kColFrom)->GetTextColor() == kLostMessageText;
            attachmentRows += row.GetItem(kColAttachment)->GetImage() == 5;
        }
        file.Close();
    }
    const quint64 length = quint64(QFileInfo(path).size());
    PrintPhase("index", quint64(rowsAtScan), indexBytes, Seconds(start, scanStart));
    PrintPhase("scan", quint64(rowsAtRebuild - rowsAtScan), length, Seconds(scanStart, rebuildStart));
    PrintPhase("rebuild", quint64(rows - rowsAtRebuild), rebuildBytes, Seconds(rebuildStart, end));
    PrintPhase("list", quint64(rows), indexBytes + rebuildBytes, Seconds(start, end));
    std::printf("info run=list rows=%d lost_rows=%d attachment_rows=%d windows=%llu candidates=%llu "
                "phase_split=%s\n",
                rows, lostRows, attachmentRows, (unsigned long long)run.windows, (unsigned long long)candidates,
                run.scanStart && run.rebuildStart ? "ok" : "incomplete");
    PrintPumps("list", run, pumpCall, Seconds(start, end));
    std::printf("cpu run=list window_thread_seconds=%.3f process_seconds=%.3f\n", threadCpu, processCpu);
    std::printf("rss run=list peak_kib=%llu\n", (unsigned long long)peak);
    progress.Report("list", Seconds(start, end));
    if (!rowsPath.isEmpty() && !WriteRows(grid, rowsPath))
        std::fprintf(stderr, "dbxbench: cannot write %s\n", qPrintable(rowsPath));
    std::fflush(stdout);
    return peak;
}

quint64 SavePhase(const QString& path, const QString& outDir, double pumpCall, quint64& notSaved,
                  BenchProgress& progress)
{
    CMailGrid grid;
    CMailSelection selection;
    Run run;
    PhaseStatus status;
    status.run = &run;
    run.grid = &grid;
    run.outDir = outDir;

    auto reader = std::make_unique<CDbxReader>(progress.Bar());
    CMessageCopier copier;
    run.reader = reader.get();
    run.copier = &copier;
    reader->m_pfnPump = &Pump;
    reader->m_pfnSave = &Save;
    reader->m_pCallbackUser = &run;
    reader->m_bAbort = false;
    reader->m_nSaveRange = SAVERANGE_ALL;
    progress.Start(run, [&run] { return run.saved; });

    ResetPeakRss();
    const auto start = Clock::now();
    run.lastPumpNs = CoarseNowNs();
    const bool ok = reader->ProcessFile(path, &grid, &status, true, &selection, true);
    while (!copier.WaitAllEnded(std::chrono::milliseconds(20)))
        Pump(&run);
    const auto end = Clock::now();
    const quint64 failedCopies = quint64(copier.TakeEnded().failed);
    if (failedCopies > 0 && run.copyFailures == 0)
        run.firstCopyError = QStringLiteral("a copy into %1 failed").arg(outDir);
    run.copyFailures += failedCopies;
    NotePumpGap(&run);
    const quint64 peak = PeakRssKiB();
    if (!ok)
        std::fprintf(stderr, "dbxbench: save run returned false (%s)\n", qPrintable(reader->GetLastError()));
    reader.reset();

    quint64 bytes = 0;
    for (const QFileInfo& info : QDir(outDir).entryInfoList(QDir::Files))
        bytes += quint64(info.size());
    PrintPhase("save", run.saved, bytes, Seconds(start, end));
    // Every message the engine read and handed over but that is not on disk: its file could not be
    // written in the temporary folder, or not copied out of it.
    std::printf("info run=save saved=%llu lost=%llu files=%d copy_failures=%llu not_saved=%llu\n",
                (unsigned long long)run.saved, (unsigned long long)run.savedLost,
                int(QDir(outDir).entryList(QDir::Files).size()), (unsigned long long)run.copyFailures,
                (unsigned long long)run.copyFailures);
    notSaved = run.copyFailures;
    if (run.copyFailures)
        std::fprintf(stderr, "dbxbench: first failed copy: %s\n", qPrintable(run.firstCopyError));
    PrintPumps("save", run, pumpCall, Seconds(start, end));
    std::printf("rss run=save peak_kib=%llu\n", (unsigned long long)peak);
    progress.Report("save", Seconds(start, end));
    std::fflush(stdout);
    return peak;
}

// Saves every message into a new folder of the mail store at `root`, named with the file's path,
// as the save into the store does.
quint64 StorePhase(const QString& path, const QString& root)
{
    ResetPeakRss();
    const auto start = Clock::now();
    const StoreSaveResult result = SaveDbxIntoStore(root, path);
    PrintPhase("store", quint64(result.imported), quint64(QFileInfo(path).size()), Seconds(start, Clock::now()));
    const quint64 peak = PeakRssKiB();
    std::printf("info run=store folder_created=%d imported=%d failed=%d\n", result.folderCreated ? 1 : 0,
                result.imported, result.failed);
    std::printf("rss run=store peak_kib=%llu\n", (unsigned long long)peak);
    std::fflush(stdout);
    return peak;
}

int Usage()
{
    std::fprintf(stderr, "usage: dbxbench FILE.dbx [--mode list|save|both] [--out DIR] [--rows FILE] [--store ROOT]\n"
                         "                [--progress-log FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith("--"))
        return Usage();
    const QString path = QFileInfo(args.first()).absoluteFilePath();
    QString mode = QStringLiteral("both");
    QString outDir;
    QString rowsPath;
    QString storeRoot;
    BenchProgress progress;
    for (int i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage();
        if (args[i] == "--mode")
            mode = args[i + 1];
        else if (args[i] == "--out")
            outDir = args[i + 1];
        else if (args[i] == "--rows")
            rowsPath = args[i + 1];
        else if (args[i] == "--store")
            storeRoot = args[i + 1];
        else if (args[i] == "--progress-log")
            progress.logPath = args[i + 1];
        else
            return Usage();
    }
    if (mode != "list" && mode != "save" && mode != "both")
        return Usage();
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "dbxbench: no such file %s\n", qPrintable(path));
        return 1;
    }

    // The engine's temporary folder is shared by every process of the user; a private one keeps
    // other runs (tests in parallel) from rewriting "dd.eml" under this one.
    QTemporaryDir engineTemp;
    if (!engineTemp.isValid()) {
        std::fprintf(stderr, "dbxbench: no temporary folder\n");
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(engineTemp.path()));

    int exitCode = 0; // 1 when a message was lost on the way
    const double pumpCall = PumpCallSeconds();
    std::printf("info file=%s size=%lld pump_call_ns=%.2f\n", qPrintable(path), QFileInfo(path).size(),
                pumpCall * 1e9);
    ResetPeakRss();
    ReadOnlyPhase(path);
    quint64 peak = PeakRssKiB();

    if (mode != "save")
        peak = std::max(peak, ListPhase(path, rowsPath, pumpCall, progress));

    if (mode != "list") {
        std::optional<QTemporaryDir> temporary;
        if (outDir.isEmpty()) {
            temporary.emplace();
            if (!temporary->isValid()) {
                std::fprintf(stderr, "dbxbench: no temporary folder\n");
                return 1;
            }
            outDir = temporary->path();
        } else if (!QDir().mkpath(outDir)) {
            std::fprintf(stderr, "dbxbench: cannot create %s\n", qPrintable(outDir));
            return 1;
        }
        quint64 notSaved = 0;
        peak = std::max(peak, SavePhase(path, QDir(outDir).absolutePath(), pumpCall, notSaved, progress));
        if (notSaved > 0) {
            std::fprintf(stderr, "dbxbench: %llu messages were read but not saved\n", (unsigned long long)notSaved);
            exitCode = 1;
        }
    }
    if (!storeRoot.isEmpty())
        peak = std::max(peak, StorePhase(path, QDir(storeRoot).absolutePath()));
    std::printf("peak_rss_kib=%llu\n", (unsigned long long)peak);
    return exitCode;
}
