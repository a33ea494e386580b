#pragma once
// Points the program's settings at a fresh temporary folder for one test, so that tests neither
// read nor change the user's real settings.
#include "app/AppSettings.h"

#include <QSettings>
#include <QTemporaryDir>

class ScopedSettings
{
public:
    ScopedSettings()
    {
        InitSettingsIdentity();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    bool isValid() const { return m_dir.isValid(); }
    void Set(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }

private:
    QTemporaryDir m_dir;
};
