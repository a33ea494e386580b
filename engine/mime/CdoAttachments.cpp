#include "engine/mime/CdoInternal.h"

#include <cstring>

namespace {

const QString kAttachedMessage = QStringLiteral("Attached Message");

// Finds the files uuencoded in a plain text body: a "begin <mode> <name>" line closed by an
// "end" line. Fed in chunks so that a large body is never held in memory.
class UuencodeScanner
{
public:
    explicit UuencodeScanner(QStringList& names) : m_names(names) {}

    void Feed(const char* data, size_t length)
    {
        while (length > 0) {
            const char* newline = static_cast<const char*>(std::memchr(data, '\n', length));
            const size_t take = newline ? size_t(newline - data) : length;
            // Only a line's start matters; a long line is not kept whole.
            if (m_line.size() < kMaxLine)
                m_line.append(data, qsizetype(std::min(take, size_t(kMaxLine - m_line.size()))));
            if (!newline)
                return;
            EndLine();
            data += take + 1;
            length -= take + 1;
        }
    }

    void Finish() { EndLine(); }

private:
    static constexpr qsizetype kMaxLine = 1024;

    void EndLine()
    {
        while (!m_line.isEmpty() && (m_line.back() == '\r' || m_line.back() == ' ' || m_line.back() == '\t'))
            m_line.chop(1);
        if (m_line.startsWith("begin ")) {
            ParseBegin();
        } else if (m_line == "end" && !m_pending.isEmpty()) {
            m_names.append(DecodeUnlabelled8Bit(m_pending));
            m_pending.clear();
        }
        m_line.clear();
    }

    void ParseBegin()
    {
        qsizetype i = 6;
        const qsizetype modeStart = i;
        while (i < m_line.size() && m_line[i] >= '0' && m_line[i] <= '7')
            ++i;
        const qsizetype modeLength = i - modeStart;
        if (modeLength < 3 || modeLength > 4 || i >= m_line.size() || m_line[i] != ' ')
            return;
        const QByteArray name = m_line.mid(i + 1).trimmed();
        if (!name.isEmpty())
            m_pending = name;
    }

    QStringList& m_names;
    QByteArray m_line;
    QByteArray m_pending;
};

QString ContentMediaType(GMimeObject* object)
{
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    if (!contentType)
        return QStringLiteral("text/plain");
    return QString::fromUtf8(g_mime_content_type_get_media_type(contentType)) + QLatin1Char('/')
        + QString::fromUtf8(g_mime_content_type_get_media_subtype(contentType));
}

// Content-Disposition filename, else Content-Type name; both RFC 2231 / RFC 2047 decoded by the parser.
QString FileName(GMimeObject* object)
{
    const char* name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name || !*name)
        name = g_mime_object_get_content_type_parameter(object, "name");
    return name ? QString::fromUtf8(name).trimmed() : QString();
}

void AppendAttachment(GMimeObject* object, QStringList& names)
{
    const QString name = FileName(object);
    if (!name.isEmpty())
        names.append(name);
    else if (ContentMediaType(object).toUpper().contains(QLatin1String("MESSAGE/")))
        names.append(kAttachedMessage);
}

void ScanUuencoded(GMimePart* textBody, QStringList& names)
{
    UuencodeScanner scanner(names);
    ForEachDecodedChunk(textBody, [&scanner](const char* data, size_t length) {
        scanner.Feed(data, length);
        return true;
    });
    scanner.Finish();
}

void Walk(GMimeObject* object, const CdoBodies& bodies, QStringList& names, int depth)
{
    if (depth > kMaxMimeDepth)
        return;
    if (object == GMIME_OBJECT(bodies.text)) {
        ScanUuencoded(bodies.text, names);
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        // Containers are never attachments; the walk goes on to reach the text body inside.
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            Walk(g_mime_multipart_get_part(multipart, i), bodies, names, depth + 1);
        return;
    }
    // A leaf, or an attached message whose own parts belong to it.
    if (!bodies.parts.count(object))
        AppendAttachment(object, names);
}

} // namespace

void AppendAttachmentNames(GMimeMessage* message, QStringList& names)
{
    GMimeObject* root = g_mime_message_get_mime_part(message);
    if (!root)
        return;
    const CdoBodies bodies = FindBodies(message);
    Walk(root, bodies, names, 0);
}
