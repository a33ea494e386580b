/*
 * Maps file names to icon indices through one list shared by the whole process. The MIME type
 * comes from the name's extension only. Each type gets an icon once, the first time it is seen:
 * the theme icon for its name, then for its generic name, then a bundled picture chosen from the
 * type's name. Icons are only ever appended, so an index stays valid.
 */
#include "views/SysImageList.h"

#include <QHash>
#include <QList>
#include <QMimeDatabase>

namespace {
struct SharedList
{
    QList<QIcon> icons;
    QHash<QString, int> byMimeType; // one entry per MIME type name
};

SharedList& List()
{
    static SharedList list;
    return list;
}

// The program's own pictures for a type the icon theme does not know.
QString FallbackPicture(const QMimeType& type)
{
    const QString name = type.name();
    if (name == QLatin1String("message/rfc822") || name.startsWith(QLatin1String("message/")))
        return QStringLiteral(":/views/files/message.svg");
    if (name.startsWith(QLatin1String("image/")))
        return QStringLiteral(":/views/files/image.svg");
    if (name.startsWith(QLatin1String("text/")))
        return QStringLiteral(":/views/files/text.svg");
    // inherits also matches types that the MIME database declares as subclasses of
    // application/zip.
    if (type.inherits(QStringLiteral("application/zip")) || name.contains(QLatin1String("compressed"))
        || name.contains(QLatin1String("archive")))
        return QStringLiteral(":/views/files/archive.svg");
    return QStringLiteral(":/views/files/generic.svg");
}
} // namespace

int CSysImageList::GetIconIndex(const QString& fileName, bool)
{
    static const QMimeDatabase database;
    // MatchExtension never reads the file. A name with no known extension gets the database's
    // default type, which then finds its icon like any other type.
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    SharedList& list = List();
    const auto found = list.byMimeType.constFind(type.name());
    if (found != list.byMimeType.constEnd())
        return found.value();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon(FallbackPicture(type));
    list.icons.push_back(icon);
    // The new icon's index is the last position, e.g. 0 for the first type seen.
    const int index = static_cast<int>(list.icons.size()) - 1;
    list.byMimeType.insert(type.name(), index);
    return index;
}

QIcon CSysImageList::GetIcon(int index)
{
    const SharedList& list = List();
    // An index out of range gives a null QIcon.
    return index >= 0 && index < list.icons.size() ? list.icons[index] : QIcon();
}

int CSysImageList::GetImageCount()
{
    return static_cast<int>(List().icons.size());
}
