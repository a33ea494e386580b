#pragma once
// The engine's record of the current message (the one last output or previewed).
#include <QString>
#include <QStringList>

struct DbxMailInfo
{
    QString m_strPreviewFile;
    QString m_strFrom;
    QString m_strTo;
    QString m_strDate; // the preview's date line; the engine leaves it empty
    QStringList m_arrAttachments;
    QString m_strBcc;
    QString m_strCc;
    QString m_strHtmlBody;
    QString m_strTextBody;
    QString m_strSubject;

    void Clear() { *this = DbxMailInfo(); }
};
