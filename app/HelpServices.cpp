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

void OpenUrl(const QUrl& url)
{
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void OpenHelpFile(QWidget* parent, const QString& appFolder)
{
    const QString path = QDir(appFolder).filePath(kHelpFileName);
    if (!QFileInfo::exists(path)) {
        MessageBoxOk(parent, kErrHelpMissing);
        return;
    }
    OpenUrl(QUrl::fromLocalFile(path));
}

void OpenHomePage()
{
    OpenUrl(QUrl::fromUserInput(HomePageSetting()));
}
