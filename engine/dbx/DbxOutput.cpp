// Handing an extracted message to the grid or the save callback, and writing a preview file.
#include "engine/mime/CdoMessage.h"
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/RunPumping.h"
#include "engine/model/MailGrid.h"
#include "engine/model/MailRowBuilder.h"
#include "engine/dbx/TempFiles.h"
#include "engine/dbx/UiSinks.h"

#include <QFile>

// Shared by every reader: each preview takes the next number, so its temporary file name differs
// from the one just removed.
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
    // The previous preview file is removed before Clear, which forgets its path.
    if (!m_mailInfo.m_strPreviewFile.isEmpty())
        QFile::remove(m_mailInfo.m_strPreviewFile);
    m_mailInfo.Clear();

    // A message with none of sender, recipient or subject is not output, but the window is still
    // pumped; false tells the caller nothing was shown or saved.
    if (fields.from.isEmpty() && fields.to.isEmpty() && fields.subject.isEmpty()) {
        Pump();
        return false;
    }
    if (status)
        status->SetWindowText(fields.subject);

    // The path is recorded before the save callback runs, and the callback's second argument is 1
    // for a deleted message, else 0.
    if (save) {
        m_strMessageFile = fullPath;
        if (m_pfnSave)
            m_pfnSave(m_pCallbackUser, deleted ? 1 : 0);
    } else if (grid) {
        // The row's attachment flag comes from the names kept in the current message record.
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

    // After 1000 the number wraps to 0, so previews cycle through tempfil0 to tempfil1000 and
    // reuse old names.
    if (++g_nPreviewFileNumber > kMaxPreviewNumber)
        g_nPreviewFileNumber = 0;
    const QString path = m_strTempDir + QStringLiteral("tempfil%1.mht").arg(g_nPreviewFileNumber);

    // The number is advanced even when no preview is made.
    if (firstLow == 0 || !m_file.IsOpen())
        return false;
    // A large message takes a while to write and to read: done aside while the window stays
    // live. The caller keeps everything else away from this object meanwhile.
    bool written = false;
    // Filled off the window thread, then moved into the record only on success; a failed preview
    // leaves the record cleared.
    DbxMailInfo info;
    RunPumping([this, firstLow, &path, &written, &info] {
        try {
            const ChainMeasure measure = MeasureChain(firstLow, false);
            // A chain measuring zero bytes is not written and counts as a failure.
            written = measure.total > 0 && WriteChain(measure, path);
        } catch (...) {
            // A partly written file is removed if measuring or writing throws.
            QFile::remove(path);
            return;
        }
        if (!written)
            return;
        const CdoParseScope parseOnce;
        DATE date = 0;
        ReadMessageHeaders(path, info.m_strBcc, info.m_strCc, info.m_strFrom, info.m_strTo, info.m_strHtmlBody,
                           info.m_strTextBody, info.m_strSubject, date);
        ReadAttachmentNames(path, info.m_arrAttachments);
    });
    if (!written)
        return false;
    info.m_strPreviewFile = path;
    m_mailInfo = std::move(info);
    return true;
}
