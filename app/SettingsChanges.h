#pragma once
// What a caller sets and removes through CSettingsWrite, kept until it is written. The calls are
// QSettings' own, with its keys ("Group/Name" is Name in [Group]) and groups, so that a caller
// writes as it would through QSettings.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class QSettings;

class CSettingsChanges
{
public:
    void beginGroup(const QString& prefix) { m_groups << prefix; }
    void endGroup() { m_groups.removeLast(); }
    void setValue(const QString& key, const QVariant& value) { m_changes.push_back({FullKey(key), value}); }
    // Removes `key` and every key under it, as QSettings::remove() does.
    void remove(const QString& key) { m_changes.push_back({FullKey(key), std::nullopt}); }

    // Whether any of them makes a difference to what `file` reads. One that sets what the file
    // already holds, or removes what it does not hold, makes none.
    bool ChangeAnything(const QSettings& file) const;
    // Makes them in `settings`, in the order they were made.
    void ApplyTo(QSettings& settings) const;

private:
    struct Change
    {
        QString key;
        std::optional<QVariant> value; // none: removed
    };

    QString FullKey(const QString& key) const;

    QStringList m_groups;
    std::vector<Change> m_changes;
};
