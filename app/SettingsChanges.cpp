/*
 * Records settings changes under full keys built from the open groups, then either checks them
 * against a file or replays them in order.
 */
#include "app/SettingsChanges.h"
#include "app/SettingValues.h"

#include <QSettings>

#include <algorithm>

namespace {

// A key as QSettings takes it: no empty parts between, before or after its slashes.
QString Normalized(const QString& key)
{
    // "/a//b/" becomes "a/b".
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

bool HoldsKeyOrGroup(const QSettings& file, const QString& key)
{
    const QStringList keys = file.allKeys();
    if (key.isEmpty())
        return !keys.isEmpty(); // the whole file
    const QString under = key + QLatin1Char('/');
    // The trailing slash keeps key "a" from matching "ab" while it still matches "a/b".
    return std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return k == key || k.startsWith(under); });
}

} // namespace

QString CSettingsChanges::FullKey(const QString& key) const
{
    // With groups G and H open, key N becomes G/H/N; empty groups drop out.
    return Normalized((QStringList(m_groups) << key).join(QLatin1Char('/')));
}

bool CSettingsChanges::ChangeAnything(const QSettings& file) const
{
    return std::any_of(m_changes.begin(), m_changes.end(), [&](const Change& change) {
        if (!change.value)
            return HoldsKeyOrGroup(file, change.key);
        return !file.contains(change.key) || !SameAsRead(*change.value, file.value(change.key));
    });
}

void CSettingsChanges::ApplyTo(QSettings& settings) const
{
    // Order matters: a remove that follows a set of the same key leaves the key removed.
    for (const Change& change : m_changes) {
        if (change.value)
            settings.setValue(change.key, *change.value);
        else
            settings.remove(change.key);
    }
}
