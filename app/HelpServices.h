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

// Opens a URL in the desktop's viewer for it. False: the desktop has no program for it (no CHM
// viewer, no browser) or that program could not be started.
using UrlOpener = std::function<bool(const QUrl&)>;
// Installs `opener`, or the desktop again when it is empty.
void SetUrlOpener(UrlOpener opener);
// Opens `url`. `failed`, when given, runs once the desktop could not open it: at once, or when
// the desktop's opener ended without success (the window goes on meanwhile). Without it the
// opener is left to itself, so that it outlives the program.
void OpenUrl(const QUrl& url, const std::function<void()>& failed = {});

// The message shown when the desktop cannot open `what` (a file path or an address).
QString CannotOpenText(const QString& what);

// Opens the help file of `appFolder`, or tells the user that it is missing or that the desktop
// cannot open it.
void OpenHelpFile(QWidget* parent, const QString& appFolder);
// Opens the home page that the settings name. With a parent, a page the desktop cannot open is
// reported over it; without one (the window is closing) nothing is shown.
void OpenHomePage(QWidget* parent);
