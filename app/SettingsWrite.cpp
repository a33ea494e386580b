#include "app/SettingsWrite.h"
#include "app/AppSettings.h"
#include "app/SettingText.h"
#include "app/SettingsCopy.h"
#include "app/UserPrompts.h"
#include "platform/files/WholeFileWrite.h"
#include "engine/dbx/TempFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

using TextSettings = std::vector<std::pair<QString, QString>>; // key, text

bool g_bFailureTold = false;

// The texts of those settings in the file `data`.
TextSettings TextsInFile(const QByteArray& data)
{
    TextSettings texts;
    for (const QString& key : TextSettingKeys()) {
        if (const std::optional<SettingLine> line = LastSettingLine(data, key))
            texts.emplace_back(key, line->text);
    }
    return texts;
}

// QSettings quotes a value only for a comma, a semicolon, an '=' or a space at either end, and
// writes its escapes bare otherwise: a tab in a folder's name as "\t", other control characters
// as "\x1f". Bare, the text of the line keeps such a backslash as the path's own, as in a path
// typed by hand; in quotes, both readings take the escapes alike. It also doubles a leading "@",
// which a text it takes as itself does not need. So each value is written back in the first of
// these forms that reads as its text: without that "@", as QSettings wrote it, each in quotes.
QByteArray WrittenBackAsRead(QByteArray data, const TextSettings& texts)
{
    for (const auto& [key, text] : texts) {
        const std::optional<SettingLine> line = LastSettingLine(data, key);
        if (!line)
            continue;
        const QByteArray value = data.sliced(line->from, line->to - line->from);
        QByteArrayList forms;
        // QSettings' own forms of other values all end with ')'; such a text keeps its "@@".
        const qsizetype at = value.startsWith('"') ? 1 : 0;
        if (value.sliced(at).startsWith("@@") && !text.endsWith(QLatin1Char(')')))
            forms << QByteArray(value).remove(at, 1);
        forms << value;
        for (qsizetype i = 0, bare = forms.size(); at == 0 && i < bare; ++i)
            forms << '"' + forms[i] + '"';
        for (const QByteArray& form : forms) {
            QByteArray written = data;
            written.replace(line->from, line->to - line->from, form);
            if (LastSettingLine(written, key)->text == text) {
                data = written;
                break;
            }
        }
    }
    return data;
}

// Once a run: the next change would most likely fail alike.
void TellFailure(const QString& path, const QString& why)
{
    if (std::exchange(g_bFailureTold, true))
        return;
    MessageBoxOk(QApplication::activeWindow(),
                 QStringLiteral("The settings could not be saved in %1: %2. The settings saved before are kept.")
                     .arg(QDir::toNativeSeparators(path), why));
}

// The file's bytes as they are now; none where it exists but cannot be read (errno in `error`):
// what it holds must not be taken for nothing.
std::optional<QByteArray> ReadWhole(const QString& path, int& error)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        error = errno ? errno : EIO;
        return error == ENOENT ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = EIO;
        return std::nullopt;
    }
    return data;
}

// The caller's changes made in the file's bytes `read`: what is to replace them. None where they
// could not be made; `why` says why.
std::optional<QByteArray> WithChanges(const QByteArray& read, const CSettingsChanges& changes, QString& why)
{
    CSettingsCopy copy(read);
    int error = 0;
    if (QSettings* settings = copy.Settings()) {
        changes.ApplyTo(*settings);
        // Those settings, read as the text of their line, keep it.
        const TextSettings texts = TextsInFile(read);
        for (const auto& [key, text] : texts) {
            const QVariant value = settings->value(key);
            if (value.typeId() != QMetaType::QString || value.toString() != text)
                settings->setValue(key, text);
        }
        if (const std::optional<QByteArray> written = copy.Written(error))
            return WrittenBackAsRead(*written, texts);
    }
    why = error ? qt_error_string(error)
                : QStringLiteral("its copy in %1 could not be written in full").arg(QDir::toNativeSeparators(DbxTempDir()));
    return std::nullopt;
}

// Writes `changes` into the settings file `path`; why they could not be written where they
// could not.
std::optional<QString> WriteChanges(const QString& path, const CSettingsChanges& changes)
{
    // A change that changes nothing is not written: a full disk cannot fail it.
    if (!changes.ChangeAnything(QSettings(path, QSettings::IniFormat)))
        return std::nullopt;
    // The folder is made at the first start, as QSettings makes it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    errno = 0;
    if (!lock.lock())
        return qt_error_string(errno ? errno : EIO);
    int error = 0;
    const std::optional<QByteArray> read = ReadWhole(path, error);
    if (!read)
        return qt_error_string(error);
    QString why;
    const std::optional<QByteArray> written = WithChanges(*read, changes, why);
    if (!written)
        return why;
    if (*written == *read)
        return std::nullopt;
    if (const int failed = WriteWholeFile(path, *written))
        return qt_error_string(failed);
    return std::nullopt;
}

} // namespace

CSettingsWrite::~CSettingsWrite()
{
    const QString path = QSettings().fileName();
    if (const std::optional<QString> why = WriteChanges(path, m_changes))
        TellFailure(path, *why);
}

void ForgetSettingsWriteFailure()
{
    g_bFailureTold = false;
}
