#pragma once
// The help file and the product's home page, both handed to the desktop to open. The desktop
// call sits behind a replaceable opener, so that tests see what would be opened.
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

inline const QString kHelpFileName = QStringLiteral("Mavrin for Outlook Express.chm");
inline const QString kErrHelpMissing =
    QStringLiteral("Mavrin for Outlook Express.chm file not exist, please reinstall software ");

// Opens a URL in the desktop's viewer for it; the result is not examined.
using UrlOpener = std::function<void(const QUrl&)>;
// Installs `opener`, or the desktop again when it is empty.
void SetUrlOpener(UrlOpener opener);
void OpenUrl(const QUrl& url);

// Opens the help file of `appFolder`, or tells the user that it is missing.
void OpenHelpFile(QWidget* parent, const QString& appFolder);
// Opens the home page that the settings name.
void OpenHomePage();
