#include "app/HelpServices.h"
#include "app/AppSettings.h"
#include "app/UserPrompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

UrlOpener& Opener()
{
    static UrlOpener opener;
    return opener;
}

} // namespace

void SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}

bool OpenUrl(const QUrl& url)
{
    return Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
}

QString CannotOpenText(const QString& what)
{
    return QStringLiteral("\"%1\" could not be opened: this desktop has no program set up to open it.").arg(what);
}

void OpenHelpFile(QWidget* parent, const QString& appFolder)
{
    const QString path = QDir(appFolder).filePath(kHelpFileName);
    if (!QFileInfo::exists(path)) {
        MessageBoxOk(parent, kErrHelpMissing);
        return;
    }
    // No shell here shows a message of its own when nothing opens the file.
    if (!OpenUrl(QUrl::fromLocalFile(path)))
        MessageBoxOk(parent, CannotOpenText(QDir::toNativeSeparators(path)));
}

void OpenHomePage(QWidget* parent)
{
    const QString address = HomePageSetting();
    const QUrl url = QUrl::fromUserInput(address);
    if (!OpenUrl(url) && parent)
        MessageBoxOk(parent, CannotOpenText(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : address));
}
