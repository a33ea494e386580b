#pragma once
// Message decoding: header fields, bodies, dates and attachment names of a message file.
// Stateless free functions; they never write to the message file and never throw.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/mime/GObjectRef.h"

#include <cstddef>
#include <functional>

typedef struct _GMimeMessage GMimeMessage;

// OLE Automation date: days since 30 December 1899, the fraction is the time of day.
using DATE = double;

using CdoMessagePtr = gobj::Ref<GMimeMessage>;

// While one of these lives, loading the same path again reuses the first parse: a caller that
// reads the headers and then the attachment names of one file, and does not change the file in
// between, pays for one parse. Scopes do not nest and hold for their own thread only.
class CdoParseScope
{
public:
    CdoParseScope();
    ~CdoParseScope();
    CdoParseScope(const CdoParseScope&) = delete;
    CdoParseScope& operator=(const CdoParseScope&) = delete;
};

// Loads a message file; none when the file cannot be opened or parsed. A file that would keep
// the parser busy for long (thousands of nested multiparts) yields its header block only. Any
// thread may call it; the message it gives stays with the caller's thread until handed on.
CdoMessagePtr LoadCdoMessage(const QString& path);

// Fills, in this order, whatever it can read; the caller's values stay as they were otherwise.
void ReadMessageHeaders(const QString& path, QString& bcc, QString& cc, QString& from, QString& to,
                        QString& htmlBody, QString& textBody, QString& subject, DATE& date);

// Appends the attachment names of the message file, in document order.
void ReadAttachmentNames(const QString& path, QStringList& names);

// What listing and saving use of a message: the fields the grid shows and, when asked for, the
// attachment names. The bodies stay undecoded; only the preview shows them.
struct CdoListFields
{
    QString from;
    QString to;
    QString subject;
    DATE date = 0;
    QStringList attachments;
};

// Message text read by position from wherever it lies: `read` copies up to `length` bytes from
// `offset` (below `length` of the text) and returns how many, at least one, or -1 on an error.
struct CdoTextSource
{
    quint64 length = 0;
    std::function<qint64(quint64 offset, char* to, std::size_t length)> read;
};

// The same fields as ReadMessageHeaders and ReadAttachmentNames give, from one parse of a message
// file, of message text in memory or of text read from a source. The text and source forms keep
// no state: any thread may call them. The source is read as the parser goes, so the text is
// never held in memory whole; a part's content is read only when needed (the attachments of a
// listing are named, not decoded).
void ReadListFields(const QString& path, bool attachments, CdoListFields& fields);
void ReadListFields(const QByteArray& text, bool attachments, CdoListFields& fields);
void ReadListFields(const CdoTextSource& text, bool attachments, CdoListFields& fields);

// Charset for header and body text in raw 8-bit without a declared charset when it is not valid
// UTF-8 (old mail). Default "windows-1252".
void SetCdoFallbackCharset(const QByteArray& charset);
QByteArray CdoFallbackCharset();

// The grid's date text: "%a, %d %b %Y %H:%M:%S" in English.
QString FormatMailDate(DATE date);
