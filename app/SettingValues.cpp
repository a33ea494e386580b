#include "app/SettingValues.h"

#include <QSettings>

bool SameAsRead(const QVariant& set, const QVariant& read)
{
    if (set == read)
        return true;
    // A list of more texts, or none, has no one text: convert() says so where toString() would
    // give an empty one.
    QVariant text = set;
    return read.typeId() == QMetaType::QString && text.convert(QMetaType::fromType<QString>())
        && text.toString() == read.toString();
}

bool SameSettings(const QSettings& set, const QSettings& read)
{
    const QStringList keys = set.allKeys();
    if (keys.size() != read.allKeys().size())
        return false;
    for (const QString& key : keys) {
        if (!read.contains(key) || !SameAsRead(set.value(key), read.value(key)))
            return false;
    }
    return true;
}
