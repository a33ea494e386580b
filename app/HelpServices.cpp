#include "app/HelpServices.h"
#include "app/AppSettings.h"
#include "app/DesktopOpener.h"
#include "app/UserPrompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace {

UrlOpener& Opener()
{
    static UrlOpener opener;
    return opener;
}

// Shows `text` over `parent`; a parent closed before the opener ended gets nothing.
std::function<void()> ReportOver(QWidget* parent, const QString& text)
{
    return [guard = QPointer<QWidget>(parent), hadParent = parent != nullptr, text] {
        if (!hadParent || guard)
            MessageBoxOk(guard, text);
    };
}

} // namespace

void SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}

void OpenUrl(const QUrl& url, const std::function<void()>& failed)
{
    if (Opener()) {
        if (!Opener()(url) && failed)
            failed();
        return;
    }
    // Qt counts a started xdg-open as success, even one that finds no program for the file.
    if (failed && StartDesktopOpener(url, failed))
        return;
    if (!QDesktopServices::openUrl(url) && failed)
        failed();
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
    OpenUrl(QUrl::fromLocalFile(path), ReportOver(parent, CannotOpenText(QDir::toNativeSeparators(path))));
}

void OpenHomePage(QWidget* parent)
{
    const QString address = HomePageSetting();
    const QUrl url = QUrl::fromUserInput(address);
    // Without a parent the window is going: nothing is reported, and the opener outlives it.
    if (!parent) {
        OpenUrl(url);
        return;
    }
    OpenUrl(url, ReportOver(parent, CannotOpenText(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : address)));
}
