// Handing an extracted message to the grid or the save callback, and writing a preview file.
#include "engine/mime/CdoMessage.h"
#include "engine/dbx/DbxReader.h"
#include "engine/model/MailGrid.h"
#include "engine/model/MailRowBuilder.h"
#include "engine/dbx/TempFiles.h"
#include "engine/dbx/UiSinks.h"

#include <QFile>

int g_nPreviewFileNumber = 0;

namespace {
constexpr int kMaxPreviewNumber = 1000;
}

bool CDbxReader::OutputMessage(CMailGrid* grid, CDbxStatusWindow* status, bool save, const QString& name,
                               quint32 first, const QString& fullPath, bool deleted)
{
    CdoListFields fields;
    ReadListFields(m_strTempDir + name, !save && grid, fields);
    const QString dateText = !save && grid ? FormatMailDate(fields.date) : QString();
    return OutputFields(grid, status, save, fields, dateText, first, fullPath, deleted);
}

bool CDbxReader::OutputFields(CMailGrid* grid, CDbxStatusWindow* status, bool save, const CdoListFields& fields,
                              const QString& dateText, quint32 first, const QString& fullPath, bool deleted)
{
    if (!m_mailInfo.m_strPreviewFile.isEmpty())
        QFile::remove(m_mailInfo.m_strPreviewFile);
    m_mailInfo.Clear();

    if (fields.from.isEmpty() && fields.to.isEmpty() && fields.subject.isEmpty()) {
        Pump();
        return false;
    }
    if (status)
        status->SetWindowText(fields.subject);

    if (save) {
        m_strMessageFile = fullPath;
        if (m_pfnSave)
            m_pfnSave(m_pCallbackUser, deleted ? 1 : 0);
    } else if (grid) {
        m_mailInfo.m_arrAttachments = fields.attachments;
        AddMessageRow(*grid, {fields.from, fields.subject, dateText, first,
                              !m_mailInfo.m_arrAttachments.isEmpty(), deleted});
    }
    Pump();
    return true;
}

bool CDbxReader::PreviewMessage(quint32 firstLow, quint32 /*firstHigh*/)
{
    if (!m_mailInfo.m_strPreviewFile.isEmpty())
        QFile::remove(m_mailInfo.m_strPreviewFile);
    m_mailInfo.Clear();

    if (++g_nPreviewFileNumber > kMaxPreviewNumber)
        g_nPreviewFileNumber = 0;
    const QString path = m_strTempDir + QStringLiteral("tempfil%1.mht").arg(g_nPreviewFileNumber);

    if (firstLow == 0 || !m_file.IsOpen())
        return false;
    ChainMeasure measure;
    try {
        measure = MeasureChain(firstLow, false);
        if (measure.total == 0)
            return false;
        if (!WriteChain(measure, path))
            return false;
    } catch (...) {
        QFile::remove(path);
        return false;
    }

    const CdoParseScope parseOnce;
    DATE date = 0;
    ReadMessageHeaders(path, m_mailInfo.m_strBcc, m_mailInfo.m_strCc, m_mailInfo.m_strFrom, m_mailInfo.m_strTo,
                       m_mailInfo.m_strHtmlBody, m_mailInfo.m_strTextBody, m_mailInfo.m_strSubject, date);
    ReadAttachmentNames(path, m_mailInfo.m_arrAttachments);
    m_mailInfo.m_strPreviewFile = path;
    return true;
}
