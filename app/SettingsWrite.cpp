#include "app/SettingsWrite.h"
#include "app/AppSettings.h"
#include "app/SettingText.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>

namespace {

// QSettings quotes a value only for a comma, a semicolon, an '=' or a space at either end, and
// writes its escapes bare otherwise: a tab in a folder's name as "\t", other control characters
// as "\x1f". Bare, the text of the line keeps such a backslash as the path's own, as in a path
// typed by hand; in quotes, both readings take the escapes alike. It also doubles a leading "@",
// which a text it takes as itself does not need. So each value is written back in the first of
// these forms that reads as its text: without that "@", as QSettings wrote it, each in quotes.
// This is done under the lock QSettings takes to write the file.
void WriteBackAsRead(const QString& path, const std::vector<std::pair<QString, QString>>& texts)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    file.close();
    bool changed = false;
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
                changed = changed || form != value;
                data = written;
                break;
            }
        }
    }
    if (!changed)
        return;
    QSaveFile save(path);
    if (save.open(QIODevice::WriteOnly) && save.write(data) == data.size())
        save.commit();
}

} // namespace

CSettingsWrite::CSettingsWrite()
{
    // Only the file QSettings writes is rewritten; the others keep their lines as they are.
    for (const QString& key : TextSettingKeys()) {
        if (const std::optional<QString> text = SettingFileText(m_settings.fileName(), key))
            m_texts.emplace_back(key, *text);
    }
}

CSettingsWrite::~CSettingsWrite()
{
    while (!m_settings.group().isEmpty())
        m_settings.endGroup(); // the keys are full paths
    for (const auto& [key, text] : m_texts) {
        const QVariant value = m_settings.value(key);
        if (value.typeId() != QMetaType::QString || value.toString() != text)
            m_settings.setValue(key, text);
    }
    m_settings.sync();
    if (!m_texts.empty())
        WriteBackAsRead(m_settings.fileName(), m_texts);
}
