#include "app/SettingsWrite.h"
#include "app/AppSettings.h"
#include "app/SettingText.h"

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
}
