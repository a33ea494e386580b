#pragma once
// Points the program's settings at a fresh temporary folder for one test, so that tests neither
// read nor change the user's real settings.
#include "app/AppSettings.h"

#include <QSettings>
#include <QTemporaryDir>

class ScopedSettings
{
public:
    ScopedSettings() : ScopedSettings(QString()) {}
    // In `folder` (a small disk, say) where it is given, else in the temporary folder.
    explicit ScopedSettings(const QString& folder)
    {
        InitSettingsIdentity();
        const QString path = folder.isEmpty() ? m_dir.path() : folder;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }
    bool isValid() const { return m_dir.isValid(); }
    void Set(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }

private:
    QTemporaryDir m_dir;
};
