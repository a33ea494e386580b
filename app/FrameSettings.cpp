/*
 * Keeps the main window's settings: the look id at the top level, geometry and state in group
 * "Settings", and up to kRecentFileCount paths as File1 to File4 in "Recent File List". Reads use
 * a plain QSettings, and writes go through CSettingsWrite.
 */
#include "app/FrameSettings.h"
#include "app/CommandIds.h"
#include "app/SettingsWrite.h"

#include <QSettings>

namespace {
const QString kAppLookKey = QStringLiteral("ApplicationLook");
const QString kStateGroup = QStringLiteral("Settings");
const QString kRecentGroup = QStringLiteral("Recent File List");
} // namespace

int AppLookSetting()
{
    bool ok = false;
    const int id = QSettings().value(kAppLookKey, kDefaultLook).toInt(&ok);
    // A stored value that is not a number gives kDefaultLook. A number outside the look ids comes
    // back unchanged, and LookForId then turns it into None.
    return ok ? id : kDefaultLook;
}

void SetAppLookSetting(int id)
{
    CSettingsWrite()->setValue(kAppLookKey, id);
}

QByteArray WindowGeometrySetting()
{
    QSettings settings;
    settings.beginGroup(kStateGroup);
    return settings.value(QStringLiteral("Geometry")).toByteArray();
}

QByteArray WindowStateSetting()
{
    QSettings settings;
    settings.beginGroup(kStateGroup);
    return settings.value(QStringLiteral("State")).toByteArray();
}

void SetWindowStateSettings(const QByteArray& geometry, const QByteArray& state)
{
    CSettingsWrite settings;
    settings->beginGroup(kStateGroup);
    settings->setValue(QStringLiteral("Geometry"), geometry);
    settings->setValue(QStringLiteral("State"), state);
}

QStringList RecentFilesSetting()
{
    QSettings settings;
    settings.beginGroup(kRecentGroup);
    QStringList files;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString file = settings.value(QStringLiteral("File%1").arg(i)).toString();
        // Empty or missing entries are skipped, so gaps shorten the list instead of adding empty
        // paths.
        if (!file.isEmpty())
            files << file;
    }
    return files;
}

void AddRecentFile(const QString& path)
{
    QStringList files = RecentFilesSetting();
    // removeAll before prepend moves an existing path to the front with an exact, case-sensitive
    // match. For example, adding C to [A,B,C,D] gives [C,A,B,D], and adding E gives [E,A,B,C,D],
    // of which only the first four are written, so D drops out.
    files.removeAll(path);
    files.prepend(path);
    CSettingsWrite settings;
    settings->beginGroup(kRecentGroup);
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        // Keys beyond the list's length are removed so that no stale entries remain.
        if (i <= files.size())
            settings->setValue(key, files[i - 1]);
        else
            settings->remove(key);
    }
}
