#include "app/DesktopOpener.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

int g_running = 0;

} // namespace

bool StartDesktopOpener(const QUrl& url, std::function<void()> failed)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    // Owned by the application object until it ends; it then deletes itself.
    auto* process = new QProcess(QCoreApplication::instance());
    ++g_running;
    QObject::connect(process, &QObject::destroyed, [] { --g_running; });
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            failed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the others end in finished()
        failed();
        process->deleteLater();
    });
    // Its words ("no method available") go where the program's own go; nothing waits on it.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, {url.isLocalFile() ? url.toLocalFile() : url.toString()});
    return true;
}

bool DesktopOpenerRunning()
{
    return g_running > 0;
}
