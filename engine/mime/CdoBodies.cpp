/*
 * Picks a message's plain text and HTML body parts by walking the MIME tree through Choose, which
 * sends alternative, related and other multiparts to their own rules. Results collect in
 * CdoBodies. Its parts set holds every object counted as body, so that attachment listing can skip
 * them. The decoding helpers build on one another: ForEachDecodedChunk streams transfer-decoded
 * bytes, ReadDecodedContent gathers them, and ReadBodyText converts them from the charset.
 */
#include "engine/mime/CdoInternal.h"

#include <cstring>

namespace {

bool IsType(GMimeObject* object, const char* type, const char* subtype)
{
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    // A part without Content-Type is text/plain.
    if (!contentType)
        return g_ascii_strcasecmp(type, "text") == 0 && g_ascii_strcasecmp(subtype, "plain") == 0;
    return g_mime_content_type_is_type(contentType, type, subtype);
}

bool IsAttachmentDisposition(GMimeObject* object)
{
    const char* disposition = g_mime_object_get_disposition(object);
    // Only an explicit "attachment" excludes a part; "inline" or no disposition leaves it a
    // possible body.
    return disposition && g_ascii_strcasecmp(disposition, GMIME_DISPOSITION_ATTACHMENT) == 0;
}

void MarkSubtree(GMimeObject* object, CdoBodies& bodies, int depth)
{
    // Inserted before the depth check, so the deepest object reached is still marked.
    bodies.parts.insert(object);
    if (!GMIME_IS_MULTIPART(object) || depth > kMaxMimeDepth)
        return;
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i)
        MarkSubtree(g_mime_multipart_get_part(multipart, i), bodies, depth + 1);
}

} // namespace

GMimeObject* RelatedRoot(GMimeMultipart* related)
{
    // Surrounding angle brackets are stripped before comparing: start="<root@x>" is compared as
    // "root@x" with each part's Content-ID.
    if (const char* start = g_mime_object_get_content_type_parameter(GMIME_OBJECT(related), "start")) {
        QByteArray id(start);
        id = id.trimmed();
        if (id.startsWith('<') && id.endsWith('>'))
            id = id.mid(1, id.size() - 2);
        if (!id.isEmpty()) {
            const int count = g_mime_multipart_get_count(related);
            for (int i = 0; i < count; ++i) {
                GMimeObject* part = g_mime_multipart_get_part(related, i);
                const char* contentId = g_mime_object_get_content_id(part);
                if (contentId && id == contentId)
                    return part;
            }
        }
    }
    // The first part is used when "start" is missing, empty after trimming, or matches no part.
    return g_mime_multipart_get_count(related) > 0 ? g_mime_multipart_get_part(related, 0) : nullptr;
}

namespace {

bool Choose(GMimeObject* object, CdoBodies& bodies, int depth);

// Text and HTML of a multipart/alternative: the first plain text and the last (richest) HTML
// alternative. Every alternative belongs to the body, chosen or not.
bool ChooseAlternative(GMimeMultipart* alternative, CdoBodies& bodies, int depth)
{
    const int count = g_mime_multipart_get_count(alternative);
    // HTML is searched from the last alternative back, and text from the first forward. Nested
    // multiparts are tried too, so an alternative that holds a multipart/related still yields its
    // HTML. Each loop stops once its body is found.
    if (!bodies.html) {
        for (int i = count - 1; i >= 0 && !bodies.html; --i) {
            GMimeObject* part = g_mime_multipart_get_part(alternative, i);
            if (GMIME_IS_MULTIPART(part) || IsType(part, "text", "html"))
                Choose(part, bodies, depth + 1);
        }
    }
    if (!bodies.text) {
        for (int i = 0; i < count && !bodies.text; ++i) {
            GMimeObject* part = g_mime_multipart_get_part(alternative, i);
            if (GMIME_IS_MULTIPART(part) || IsType(part, "text", "plain"))
                Choose(part, bodies, depth + 1);
        }
    }
    const bool found = bodies.text || bodies.html;
    // The whole alternative is marked once either body is found. If neither is found, nothing is
    // marked and its parts stay attachments.
    if (found)
        MarkSubtree(GMIME_OBJECT(alternative), bodies, depth);
    return found;
}

bool ChooseRelated(GMimeMultipart* related, CdoBodies& bodies, int depth)
{
    GMimeObject* root = RelatedRoot(related);
    if (!root)
        return false;
    // Kept to tell whether this related's root supplied the HTML. When the root gave only text,
    // the other parts are not marked and stay attachments.
    GMimePart* htmlBefore = bodies.html;
    if (!Choose(root, bodies, depth + 1))
        return false;
    // The other parts are the HTML body's resources (inline images, style sheets).
    if (bodies.html != htmlBefore)
        MarkSubtree(GMIME_OBJECT(related), bodies, depth);
    return true;
}

bool Choose(GMimeObject* object, CdoBodies& bodies, int depth)
{
    // Past the depth limit an object counts as no body.
    if (depth > kMaxMimeDepth)
        return false;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        if (IsType(object, "multipart", "alternative"))
            return ChooseAlternative(multipart, bodies, depth);
        if (IsType(object, "multipart", "related"))
            return ChooseRelated(multipart, bodies, depth);
        // mixed, signed and the rest: the first part that is a body; the others are attachments.
        const int count = g_mime_multipart_get_count(multipart);
        // For mixed[text/plain, image/png], the text is chosen, the loop stops, and the image is
        // left as an attachment.
        for (int i = 0; i < count; ++i) {
            if (Choose(g_mime_multipart_get_part(multipart, i), bodies, depth + 1))
                return true;
        }
        return false;
    }
    if (!GMIME_IS_PART(object) || IsAttachmentDisposition(object))
        return false;
    // Only the first text/plain and the first text/html are taken. A later part of the same type
    // returns false, so the caller keeps looking or counts it as an attachment.
    if (!bodies.text && IsType(object, "text", "plain")) {
        bodies.text = GMIME_PART(object);
        bodies.parts.insert(object);
        return true;
    }
    if (!bodies.html && IsType(object, "text", "html")) {
        bodies.html = GMIME_PART(object);
        bodies.parts.insert(object);
        return true;
    }
    return false;
}

} // namespace

CdoBodies FindBodies(GMimeMessage* message)
{
    CdoBodies bodies;
    if (GMimeObject* root = g_mime_message_get_mime_part(message))
        Choose(root, bodies, 0);
    return bodies;
}

void ForEachDecodedChunk(GMimePart* part, const std::function<bool(const char*, size_t)>& sink)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return;
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    // The content stream is rewound first, since it may already have been read.
    if (!source || g_mime_stream_reset(source) == -1)
        return;
    gobj::Ref<GMimeStream> filtered(g_mime_stream_filter_new(source));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    // Other encodings, such as 7bit, 8bit and binary, pass through undecoded.
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
        || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        gobj::Ref<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
    }
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = g_mime_stream_read(filtered.get(), buffer, sizeof buffer);
        // Stops at end of stream, on a read error, or when the sink returns false.
        if (n <= 0 || !sink(buffer, size_t(n)))
            break;
    }
}

QByteArray ReadDecodedContent(GMimePart* part)
{
    QByteArray bytes;
    ForEachDecodedChunk(part, [&bytes](const char* data, size_t length) {
        bytes.append(data, qsizetype(length));
        return true;
    });
    return bytes;
}

QString ReadBodyText(GMimePart* part)
{
    GMimeObject* object = GMIME_OBJECT(part);
    // The charset parameter may be absent, and the HTML flag lets the decoder look at a <meta>
    // charset.
    return DecodeMimeText(ReadDecodedContent(part), g_mime_object_get_content_type_parameter(object, "charset"),
                          IsType(object, "text", "html"));
}
