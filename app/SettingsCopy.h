#pragma once
// A copy of the settings file in the program's private temporary folder, for QSettings to write
// the settings into. QSettings on this Qt renames a file cut short by a full disk over the one it
// writes and reports no error (QSaveFile keeps up to 16 KiB in its buffer and ignores a failed
// flush at close), so it never writes the real file: what it writes here is read back and
// compared with what it holds before the bytes are used. The files go with the object.
#include <QByteArray>
#include <QSettings>
#include <QString>

#include <optional>

class CSettingsCopy
{
public:
    // Copies `bytes`, the settings file as read.
    explicit CSettingsCopy(const QByteArray& bytes);
    ~CSettingsCopy();
    CSettingsCopy(const CSettingsCopy&) = delete;
    CSettingsCopy& operator=(const CSettingsCopy&) = delete;

    // QSettings on the copy; none where the copy could not be made.
    QSettings* Settings() { return m_settings ? &*m_settings : nullptr; }

    // Has QSettings write the copy and returns its bytes. None where they are not all there:
    // `error` is then the errno of the copy, or 0 where QSettings' write came out short.
    std::optional<QByteArray> Written(int& error);

private:
    QString m_path;
    QString m_readPath;
    int m_error = 0;
    std::optional<QSettings> m_settings;
};
