/*
 * Turns a chosen .dbx file into the path of a new folder for its saved messages, and pulls the
 * file name out of a tree item's text. MakeUniqueDbxFolder upper-cases the name, makes sure it
 * ends in .DBX and tries numbered names until one names nothing on disk.
 */
#include "app/SaveFolders.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

const QString kDbxExtension = QStringLiteral(".DBX");

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QDir::separator();
}

// A dangling symbolic link counts as taken: creating the folder there would fail.
bool PathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString AsciiUpper(QString text)
{
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return text;
}

} // namespace

QString MakeUniqueDbxFolder(QString destination, const QString& fileName)
{
    if (destination.isEmpty() || !IsSeparator(destination.back()))
        destination += QDir::separator();
    QString name = AsciiUpper(fileName);
    // Both -1 (no .DBX) and 0 (the name is only .DBX) get the extension appended, so "inbox"
    // becomes "INBOX.DBX".
    if (name.indexOf(kDbxExtension) <= 0)
        name += kDbxExtension;

    const QString first = destination + name;
    if (!PathTaken(first))
        return first;
    for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
        QString numbered = name;
        // The number goes before the extension: with INBOX.DBX taken, n = 1 gives INBOX(1).DBX.
        numbered.replace(kDbxExtension, QStringLiteral("(%1)").arg(n) + kDbxExtension);
        const QString candidate = destination + numbered;
        if (!PathTaken(candidate))
            return candidate;
    }
    return first; // every number taken: the caller's create then fails and is reported
}

QString SaveFileNameOf(const QString& itemText)
{
    qsizetype last = -1;
    for (qsizetype i = itemText.size() - 1; i >= 0; --i)
        if (IsSeparator(itemText[i])) {
            last = i;
            break;
        }
    // A separator at index 0 is not a split point, so "/inbox.dbx" keeps its whole text and loses
    // the slash below.
    QString name = last > 0 ? itemText.mid(last + 1) : itemText;
    name.removeIf(IsSeparator);
    return name;
}

