#pragma once
// Pieces shared by the message decoder's source files; not part of the engine's interface.
#include "engine/mime/CdoMessage.h"
#include "engine/mime/GObjectRef.h"
#include "engine/mime/MimeTextDecoder.h"

#include <gmime/gmime.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_set>

struct GFreeDeleter
{
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// MIME nesting deeper than this is not walked: a damaged or hostile message must not exhaust
// the stack, and no real mail nests this deep.
constexpr int kMaxMimeDepth = 64;

// The length of the header block when the file opens so many multiparts that parsing its body
// would take quadratic time (a damaged or hostile file), else -1. Reads the file once.
qint64 CdoHeaderOnlyLength(int fd);
// The same for message text in memory, and for text read from a source.
qint64 CdoHeaderOnlyLength(const QByteArray& text);
qint64 CdoHeaderOnlyLength(const CdoTextSource& text);

// A From/To/Cc/Bcc field as the grid and preview show it.
QString ReadAddressField(GMimeMessage* message, GMimeAddressType type, const char* headerName);

// The parts that make up what a mail reader shows as the message's body.
struct CdoBodies
{
    GMimePart* text = nullptr;
    GMimePart* html = nullptr;
    // Every object belonging to the body: the two bodies, unchosen alternatives, the resources
    // of a multipart/related HTML body. None of them is an attachment.
    std::unordered_set<const GMimeObject*> parts;
};
CdoBodies FindBodies(GMimeMessage* message);
// The root of a multipart/related: the part named by its "start" parameter, else the first;
// none when it is empty.
GMimeObject* RelatedRoot(GMimeMultipart* related);

// Transfer-decoded content of a part, handed over in chunks; the sink returns false to stop.
void ForEachDecodedChunk(GMimePart* part, const std::function<bool(const char*, size_t)>& sink);
// The whole transfer-decoded content of a part.
QByteArray ReadDecodedContent(GMimePart* part);
// Transfer-decoded content converted from the part's charset (an HTML part's <meta> too).
QString ReadBodyText(GMimePart* part);

// Attachment names in document order (see ReadAttachmentNames).
void AppendAttachmentNames(GMimeMessage* message, QStringList& names);

// Dates as OLE dates in local time; 0 when missing or unparsable.
DATE ReadReceivedTime(GMimeMessage* message);
DATE ReadSentOn(GMimeMessage* message);
// The calendar year of an OLE date (nearest second); false outside 1 January 100 to 31 December 9999.
bool OleDateYear(DATE date, int& year);
