#include "engine/mime/CdoMessage.h"
#include "engine/mime/CdoInternal.h"
#include "engine/mime/GMimeGlobal.h"
#include "engine/mime/SourceStream.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>

namespace {

std::mutex g_fallbackMutex;
QByteArray g_fallbackCharset = QByteArrayLiteral("windows-1252");

struct ParserOptionsDeleter
{
    void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};

} // namespace

void SetCdoFallbackCharset(const QByteArray& charset)
{
    std::lock_guard lock(g_fallbackMutex);
    g_fallbackCharset = charset.trimmed().isEmpty() ? QByteArrayLiteral("windows-1252") : charset.trimmed();
}

QByteArray CdoFallbackCharset()
{
    std::lock_guard lock(g_fallbackMutex);
    return g_fallbackCharset;
}

namespace {

CdoMessagePtr ParseMessage(GMimeStream* stream)
{
    gobj::Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    // Part contents stay substreams of the file instead of copies in memory, so large
    // attachments cost nothing until somebody reads them.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);

    // Raw 8-bit header text: UTF-8 when valid, else the fallback charset.
    const QByteArray fallback = CdoFallbackCharset();
    const char* charsets[] = {"UTF-8", fallback.constData(), nullptr};
    std::unique_ptr<GMimeParserOptions, ParserOptionsDeleter> options(g_mime_parser_options_new());
    g_mime_parser_options_set_fallback_charsets(options.get(), charsets);

    return CdoMessagePtr(g_mime_parser_construct_message(parser.get(), options.get()));
}

} // namespace

namespace {

// The parse kept by the open CdoParseScope of this thread, if any: the preview's page is
// rendered on another thread while the window's thread reads the same file's fields.
struct ScopedParse
{
    bool active = false;
    QString path;
    CdoMessagePtr message;
};
thread_local ScopedParse g_scoped;

CdoMessagePtr LoadUncached(const QString& path);

CdoMessagePtr Share(const CdoMessagePtr& message)
{
    if (message)
        g_object_ref(message.get());
    return CdoMessagePtr(message.get());
}

} // namespace

CdoParseScope::CdoParseScope()
{
    g_scoped = ScopedParse();
    g_scoped.active = true;
}

CdoParseScope::~CdoParseScope()
{
    g_scoped = ScopedParse();
}

CdoMessagePtr LoadCdoMessage(const QString& path)
{
    if (!g_scoped.active)
        return LoadUncached(path);
    if (g_scoped.path != path || !g_scoped.message) {
        g_scoped.path = path;
        g_scoped.message = LoadUncached(path);
    }
    return Share(g_scoped.message);
}

namespace {

// Parses a whole message stream, or only its header block when the body would take quadratic
// time (headerOnly >= 0).
CdoMessagePtr ParseWhole(GMimeStream* file, qint64 headerOnly)
{
    if (headerOnly >= 0) {
        gobj::Ref<GMimeStream> headers(g_mime_stream_substream(file, 0, headerOnly));
        return ParseMessage(headers.get());
    }
    if (CdoMessagePtr message = ParseMessage(file))
        return message;

    // A message cut off inside its header block (a lost chain that ends mid-line) is rejected
    // by the parser; ending the header block for it keeps the fields that were read.
    if (g_mime_stream_length(file) <= 0 || g_mime_stream_reset(file) == -1)
        return {};
    gobj::Ref<GMimeStream> terminated(g_mime_stream_cat_new());
    gobj::Ref<GMimeStream> blankLines(g_mime_stream_mem_new_with_buffer("\n\n", 2));
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(terminated.get()), file);
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(terminated.get()), blankLines.get());
    return ParseMessage(terminated.get());
}

CdoMessagePtr LoadUncached(const QString& path)
{
    EnsureGMimeInitialized();
    if (path.isEmpty())
        return {};
    // Non-blocking so that a FIFO cannot stall the open; only regular files are messages.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    gobj::Ref<GMimeStream> fs(g_mime_stream_fs_new(fd)); // owns the descriptor
    if (!fs)
        return {};
    // Large block reads instead of one small read and seek per parser refill.
    gobj::Ref<GMimeStream> file(g_mime_stream_buffer_new(fs.get(), GMIME_STREAM_BUFFER_BLOCK_READ));
    return ParseWhole(file.get(), CdoHeaderOnlyLength(fd));
}

CdoMessagePtr LoadSource(const CdoTextSource& source, qint64 headerOnly)
{
    EnsureGMimeInitialized();
    const gobj::Ref<GMimeStream> stream = NewSourceStream(source);
    return ParseWhole(stream.get(), headerOnly);
}

// The date the grid shows: when the message was received, else when it was sent.
DATE ReadListDate(GMimeMessage* message)
{
    DATE date = ReadReceivedTime(message);
    int year = 0;
    if (!OleDateYear(date, year) || year < 1900)
        date = ReadSentOn(message);
    return date;
}

void FillListFields(GMimeMessage* message, bool attachments, CdoListFields& fields)
{
    fields.date = ReadListDate(message);
    fields.from = ReadAddressField(message, GMIME_ADDRESS_TYPE_FROM, "From");
    fields.to = ReadAddressField(message, GMIME_ADDRESS_TYPE_TO, "To");
    if (const char* text = g_mime_message_get_subject(message))
        fields.subject = QString::fromUtf8(text);
    if (attachments)
        AppendAttachmentNames(message, fields.attachments);
}

} // namespace

void ReadMessageHeaders(const QString& path, QString& bcc, QString& cc, QString& from, QString& to,
                        QString& htmlBody, QString& textBody, QString& subject, DATE& date)
{
    const CdoMessagePtr message = LoadCdoMessage(path);
    if (!message)
        return;
    GMimeMessage* msg = message.get();

    date = ReadListDate(msg);

    bcc = ReadAddressField(msg, GMIME_ADDRESS_TYPE_BCC, "Bcc");
    cc = ReadAddressField(msg, GMIME_ADDRESS_TYPE_CC, "Cc");
    from = ReadAddressField(msg, GMIME_ADDRESS_TYPE_FROM, "From");
    to = ReadAddressField(msg, GMIME_ADDRESS_TYPE_TO, "To");
    if (const char* text = g_mime_message_get_subject(msg))
        subject = QString::fromUtf8(text);

    const CdoBodies bodies = FindBodies(msg);
    if (bodies.html)
        htmlBody = ReadBodyText(bodies.html);
    if (bodies.text)
        textBody = ReadBodyText(bodies.text);
}

void ReadAttachmentNames(const QString& path, QStringList& names)
{
    const CdoMessagePtr message = LoadCdoMessage(path);
    if (!message)
        return;
    AppendAttachmentNames(message.get(), names);
}

void ReadListFields(const QString& path, bool attachments, CdoListFields& fields)
{
    if (const CdoMessagePtr message = LoadCdoMessage(path))
        FillListFields(message.get(), attachments, fields);
}

namespace {

// Parses the source and reads the fields while the source is still there.
void ReadSourceFields(const CdoTextSource& source, qint64 headerOnly, bool attachments, CdoListFields& fields)
{
    if (const CdoMessagePtr message = LoadSource(source, headerOnly))
        FillListFields(message.get(), attachments, fields);
}

} // namespace

void ReadListFields(const QByteArray& text, bool attachments, CdoListFields& fields)
{
    CdoTextSource source;
    source.length = quint64(text.size());
    source.read = [&text](quint64 offset, char* to, std::size_t length) -> qint64 {
        const std::size_t n = std::min<std::size_t>(length, std::size_t(text.size()) - std::size_t(offset));
        std::memcpy(to, text.constData() + offset, n);
        return qint64(n);
    };
    ReadSourceFields(source, CdoHeaderOnlyLength(text), attachments, fields);
}

void ReadListFields(const CdoTextSource& text, bool attachments, CdoListFields& fields)
{
    ReadSourceFields(text, CdoHeaderOnlyLength(text), attachments, fields);
}
