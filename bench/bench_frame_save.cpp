// bench_frame_save: the Save command through the real main window, offscreen, on one large file,
// into .eml files and into the mail store, against dbxbench's save and store runs on the same
// file in the same run.
//   bench_frame_save [FILE.dbx] [--messages N] [--work DIR] [--repeat R] [--skip-store]
// Without FILE a synthetic file of N messages (default 200,000) is written into the work folder.
// The .eml runs alternate R times with dbxbench's save (the disk is shared and noisy; the best of
// each counts); the store runs once each. Prints one line per run:
// "run=NAME messages=N seconds=S peak_kib=K", then the ratios.
#include "DbxSynth.h"
#include "ScriptedPrompts.h"
#include "app/AppSettings.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/dialogs/OeFolderSelectDlg.h"
#include "app/dialogs/SaveOptionsDlg.h"
#include "engine/dbx/DbxReader.h"
#include "platform/maildir/MaildirNamespace.h"
#include "views/FolderTreeCtrl.h"
#include "views/PreviewUrlScheme.h"
#include "views/WebEngineSandbox.h"
#include "views/TorvaneFolderView.h"
#include "ProcMemory.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

// Files written: every file of an .eml destination, the delivered messages (cur/) of a store.
quint64 CountFiles(const QString& root, bool store)
{
    quint64 count = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        count += !store || path.contains("/cur/") ? 1 : 0;
    }
    return count;
}

struct Result
{
    double seconds = 0;
    quint64 peakKiB = 0;
    quint64 messages = 0;
};

void Print(const char* name, const Result& r)
{
    std::printf("run=%s messages=%llu seconds=%.3f peak_kib=%llu\n", name, (unsigned long long)r.messages, r.seconds,
                (unsigned long long)r.peakKiB);
    std::fflush(stdout);
}

// One Save command on the frame, the Saving Options dialog answered through its own handlers.
Result FrameSave(CMainFrame& frame, ScriptedPrompts& prompts, bool toStore, const QString& destination)
{
    prompts.shown.clear();
    prompts.dialogAnswers.push_back([toStore](QDialog& dialog) {
        auto& dlg = dynamic_cast<CSaveOptionsDlg&>(dialog);
        toStore ? dlg.OnSaveAsDbx() : dlg.OnSaveAsEml();
        dlg.OnOK();
        return dlg.result();
    });
    if (toStore) {
        prompts.dialogAnswers.push_back([](QDialog& dialog) {
            auto& chooser = dynamic_cast<COeFolderSelectDlg&>(dialog);
            chooser.m_wndTree->topLevelItem(0)->setSelected(true);
            chooser.OnOK();
            return chooser.result();
        });
    } else {
        prompts.folderAnswers.push_back(destination);
    }
    ResetPeakRss();
    QElapsedTimer timer;
    timer.start();
    frame.OnCommand(ID_FILE_SAVE_DBX);
    Result result;
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.peakKiB = PeakRssKiB();
    result.messages = CountFiles(destination, toStore);
    // The last engine object keeps its file open and locked; dbxbench runs next.
    frame.m_pReader.reset();
    const QStringList messages = prompts.Messages();
    if (messages.size() != 1 || messages.front() != QLatin1String("Saving process is complete"))
        std::fprintf(stderr, "bench_frame_save: the save ended with: %s\n", qPrintable(messages.join(" | ")));
    return result;
}

// dbxbench's save run (and with `store` its store run) on the same file; its phase lines parsed.
std::optional<std::pair<Result, Result>> DbxBench(const QString& file, const QString& work, bool store)
{
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args { file, "--mode", "save", "--out", work + "/dbxbench-eml" };
    if (store)
        args << "--store" << work + "/dbxbench-store";
    bench.start(QStringLiteral(DBXBENCH_PATH), args);
    const bool ok = bench.waitForStarted() && bench.waitForFinished(-1) && bench.exitCode() == 0;
    QDir(work + "/dbxbench-eml").removeRecursively();
    QDir(work + "/dbxbench-store").removeRecursively();
    if (!ok)
        return std::nullopt;
    const QString out = QString::fromUtf8(bench.readAllStandardOutput());
    std::printf("%s", qPrintable(out));
    const auto phase = [&](const QString& name) {
        Result r;
        const auto m = QRegularExpression("phase=" + name + R"( messages=(\d+) bytes=\d+ seconds=([\d.]+))").match(out);
        const auto rss = QRegularExpression("rss run=" + name + R"( peak_kib=(\d+))").match(out);
        r.messages = m.captured(1).toULongLong();
        r.seconds = m.captured(2).toDouble();
        r.peakKiB = rss.captured(1).toULongLong();
        return r;
    };
    return std::pair(phase("save"), phase("store"));
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_frame_save [FILE.dbx] [--messages N] [--work DIR] [--skip-store]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    PrepareWebEngineSandbox();
    RegisterPreviewUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QString file;
    QString workDir;
    quint64 messages = 200000;
    int repeat = 1;
    bool skipStore = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--skip-store")
            skipStore = true;
        else if (args[i] == "--messages" && i + 1 < args.size())
            messages = args[++i].toULongLong();
        else if (args[i] == "--repeat" && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == "--work" && i + 1 < args.size())
            workDir = args[++i];
        else if (!args[i].startsWith("--") && file.isEmpty())
            file = QFileInfo(args[i]).absoluteFilePath();
        else
            return Usage();
    }

    std::optional<QTemporaryDir> temporary;
    if (workDir.isEmpty()) {
        temporary.emplace();
        workDir = temporary->path();
    }
    workDir = QDir(workDir).absolutePath();
    QDir().mkpath(workDir);
    // The engine's working files, the settings and an empty drive for the identity scan, all
    // private to this run.
    QDir().mkpath(workDir + "/tmp");
    qputenv("TMPDIR", QFile::encodeName(workDir + "/tmp"));
    QDir().mkpath(workDir + "/drive");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, workDir + "/settings");
    InitSettingsIdentity();
    QSettings().setValue("SystemDrive", workDir + "/drive");
    const QString storeRoot = workDir + "/frame-store";
    QSettings().setValue("StoreRoot", storeRoot);

    if (file.isEmpty()) {
        file = workDir + "/bench.dbx";
        dbxtest::SynthOptions options;
        options.messages = messages;
        QString error;
        if (!dbxtest::WriteSynthDbx(file, options, {}, &error)) {
            std::fprintf(stderr, "bench_frame_save: cannot write %s: %s\n", qPrintable(file), qPrintable(error));
            return 1;
        }
    }
    std::printf("info file=%s size=%lld\n", qPrintable(file), QFileInfo(file).size());
    std::fflush(stdout);

    ScriptedPrompts prompts;
    CMainFrame frame;
    frame.resize(1200, 800);
    frame.show();
    // The file as Open adds it: a top-level item, checked and bold.
    auto* item = new QTreeWidgetItem(frame.m_pFolderView->m_wndTree);
    item->setText(0, QDir::toNativeSeparators(file));
    CFolderTreeCtrl::SetCheck(item, true);
    CFolderTreeCtrl::SetBold(item, true);

    std::optional<Result> bestReference;
    std::optional<Result> bestEml;
    for (int r = 0; r < repeat; ++r) {
        const auto reference = DbxBench(file, workDir, false);
        if (!reference) {
            std::fprintf(stderr, "bench_frame_save: dbxbench failed\n");
            return 1;
        }
        Print("dbxbench-save", reference->first);
        QDir().mkpath(workDir + "/frame-eml");
        const Result eml = FrameSave(frame, prompts, false, workDir + "/frame-eml");
        Print("frame-eml", eml);
        QDir(workDir + "/frame-eml").removeRecursively();
        if (!bestReference || reference->first.seconds < bestReference->seconds)
            bestReference = reference->first;
        if (!bestEml || eml.seconds < bestEml->seconds)
            bestEml = eml;
    }
    std::printf("ratio eml=%.3f (best of %d each)\n", bestEml->seconds / bestReference->seconds, repeat);
    std::fflush(stdout);

    if (!skipStore) {
        CMaildirStoreNamespace store;
        STOREFOLDERID parent = 0;
        if (store.Initialize(storeRoot) != S_OK || store.CreateFolder(0, "Bench", parent) != S_OK) {
            std::fprintf(stderr, "bench_frame_save: cannot prepare the store\n");
            return 1;
        }
        const auto reference = DbxBench(file, workDir, true);
        if (!reference) {
            std::fprintf(stderr, "bench_frame_save: dbxbench failed\n");
            return 1;
        }
        Print("dbxbench-store", reference->second);
        const Result stored = FrameSave(frame, prompts, true, storeRoot);
        Print("frame-store", stored);
        std::printf("ratio store=%.3f\n", stored.seconds / reference->second.seconds);
        QDir(storeRoot).removeRecursively();
    }
    return 0;
}
