/*
 * Turns one message file into a single HTML page and serves the page's parts by index. The
 * constructor parses the file and lists the leaf parts depth first, so a leaf's position is its
 * id. It builds the page from the HTML body, else the plain-text body, else the prologue of an
 * unsplit multipart, else an empty page. In an HTML body, cid: and Content-Location references
 * become partUrlPrefix plus the leaf's index, and part() answers such an id with that leaf's media
 * type and decoded content. The message is kept for the renderer's life because the leaf pointers
 * belong to it.
 */
#include "engine/mime/MessageRenderer.h"

#include "engine/mime/CdoInternal.h"
#include "engine/mime/HtmlPartLinks.h"

#include <gmime/gmime.h>

#include <QHash>
#include <QUrl>

#include <cctype>
#include <mutex>
#include <vector>

namespace {

// The page shown when nothing could be read from the message.
const QString kEmptyPage = QStringLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>");

// The text is HTML-escaped, so markup in a plain body shows as written.
QString plainTextPage(const QString& text)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                          "<pre style=\"white-space: pre-wrap; overflow-wrap: anywhere; "
                          "font-family: monospace; margin: 0;\">")
        + text.toHtmlEscaped() + QStringLiteral("</pre></body></html>");
}

QByteArray mimeTypeOf(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    // A part without a content type is served as application/octet-stream.
    if (!type)
        return "application/octet-stream";
    // The name GMime returns is freed with g_free. It is lowercased so the startsWith("text/")
    // test ignores case.
    char* name = g_mime_content_type_get_mime_type(type);
    QByteArray result = QByteArray(name).toLower();
    g_free(name);
    return result;
}

// A header value reduced to characters that are safe inside a media type.
QByteArray safeToken(const QByteArray& value)
{
    // Drops everything but letters, digits and "-_.:+". A value like "utf-8; x" becomes "utf-8x",
    // so it cannot add parameters to the media type it is appended to.
    QByteArray token;
    for (char c : value.trimmed()) {
        if (std::isalnum(static_cast<unsigned char>(c)) || QByteArrayView("-_.:+").contains(c))
            token += c;
    }
    return token;
}

QString stripAngles(QString id)
{
    id = id.trimmed();
    // "<a@b>" becomes "a@b". A single bracket on its own is left as it is.
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id;
}

void collectLeaves(GMimeObject* object, std::vector<GMimePart*>& leaves, int depth)
{
    // Parts nested deeper than kMaxMimeDepth are not listed, so they get no id and no reference
    // can resolve to them.
    if (depth > kMaxMimeDepth)
        return;
    // Multipart children are visited in order, depth first. An object that is neither a multipart
    // nor a part, such as an embedded message, is not entered.
    if (GMIME_IS_MULTIPART(object)) {
        auto* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collectLeaves(g_mime_multipart_get_part(multipart, i), leaves, depth + 1);
    } else if (GMIME_IS_PART(object)) {
        leaves.push_back(GMIME_PART(object));
    }
}

// A multipart whose boundary never occurs (a damaged message) keeps its whole body as the
// prologue; that text is all there is to show.
QString unsplitMultipartText(GMimeObject* object)
{
    // Only a multipart with no children qualifies.
    if (!GMIME_IS_MULTIPART(object) || g_mime_multipart_get_count(GMIME_MULTIPART(object)) > 0)
        return {};
    const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(object));
    return prologue ? DecodeMimeText(QByteArray(prologue), {}, false).trimmed() : QString();
}

} // namespace

struct MessageRenderer::Impl
{
    CdoMessagePtr message;
    std::vector<GMimePart*> leaves; // owned by message; a leaf's index is its id
    QString html;
    // Parts are read from the file through streams they share; one reader at a time.
    mutable std::mutex reading;

    QString renderHtmlBody(GMimePart* htmlPart, const QString& partUrlPrefix) const;
};

QString MessageRenderer::Impl::renderHtmlBody(GMimePart* htmlPart, const QString& partUrlPrefix) const
{
    // Content-IDs are tried exactly first, then lowercased. A later leaf with the same key
    // overwrites an earlier one, so duplicates resolve to the last leaf.
    QHash<QString, int> byContentId;
    QHash<QString, int> byContentIdFolded;
    QHash<QString, int> byLocation;

    // Relative Content-Location names are taken relative to the HTML part's own location.
    const char* htmlLocation = g_mime_part_get_content_location(htmlPart);
    const QUrl base = htmlLocation ? QUrl(QString::fromUtf8(htmlLocation).trimmed()) : QUrl();
    // Only an absolute URL can serve as a base; without one, locations are matched as written.
    const bool haveBase = base.isValid() && !base.isRelative();
    auto locationKey = [&](const QString& location) {
        return haveBase ? base.resolved(QUrl(location)).toString() : location;
    };

    for (int i = 0; i < static_cast<int>(leaves.size()); ++i) {
        GMimePart* leaf = leaves[static_cast<size_t>(i)];
        if (const char* id = g_mime_object_get_content_id(GMIME_OBJECT(leaf))) {
            const QString key = stripAngles(QString::fromUtf8(id));
            byContentId.insert(key, i);
            byContentIdFolded.insert(key.toLower(), i);
        }
        if (const char* location = g_mime_part_get_content_location(leaf)) {
            const QString value = QString::fromUtf8(location).trimmed();
            byLocation.insert(value, i);
            // Each location is stored both as written and as resolved against the base, so a
            // reference in either form finds it.
            byLocation.insert(locationKey(value), i);
        }
    }

    auto resolve = [&](const QString& reference) -> QString {
        int found = -1;
        if (reference.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) {
            // Strips "cid:", undoes percent escapes and removes angle brackets, so
            // "cid:%3Cimg1%3E" looks up "img1".
            const QString id = stripAngles(QUrl::fromPercentEncoding(reference.mid(4).toUtf8()));
            found = byContentId.value(id, byContentIdFolded.value(id.toLower(), -1));
        } else {
            found = byLocation.value(reference, byLocation.value(locationKey(reference), -1));
        }
        // An unresolved reference gives an empty text, which leaves it unchanged in the page. A
        // found leaf gives the prefix plus its index, for example the prefix followed by "3".
        return found < 0 ? QString() : partUrlPrefix + QString::number(found);
    };
    return RewritePartReferences(ReadBodyText(htmlPart), resolve);
}

MessageRenderer::MessageRenderer(const QString& filePath, const QString& partUrlPrefix)
    : d(std::make_unique<Impl>())
{
    // Set first, so every early return below still leaves a valid page.
    d->html = kEmptyPage;

    // The same parse, with the same guard against hostile nesting, and the same choice of body
    // as the message's fields in the list and the preview's header.
    d->message = LoadCdoMessage(filePath);
    GMimeObject* root = d->message ? g_mime_message_get_mime_part(d->message.get()) : nullptr;
    if (!root)
        return;
    // The leaves are listed before a body is chosen, so ids cover every reachable part, the bodies
    // included.
    collectLeaves(root, d->leaves, 0);

    const CdoBodies bodies = FindBodies(d->message.get());
    if (bodies.html)
        d->html = d->renderHtmlBody(bodies.html, partUrlPrefix);
    else if (bodies.text)
        d->html = plainTextPage(ReadBodyText(bodies.text));
    else if (const QString lost = unsplitMultipartText(root); !lost.isEmpty())
        d->html = plainTextPage(lost);
}

MessageRenderer::~MessageRenderer() = default;

const QString& MessageRenderer::html() const
{
    return d->html;
}

std::optional<RenderedPart> MessageRenderer::part(const QString& partId) const
{
    // partId must be a decimal index within the leaf list. Anything else, negative numbers
    // included, gives nullopt.
    bool ok = false;
    const int index = partId.toInt(&ok);
    if (!ok || index < 0 || static_cast<size_t>(index) >= d->leaves.size())
        return std::nullopt;
    GMimePart* leaf = d->leaves[static_cast<size_t>(index)];
    // Held across the header lookups and the content read, so two requests on different threads
    // never read the message at the same time.
    const std::lock_guard lock(d->reading);
    RenderedPart result;
    result.mediaType = mimeTypeOf(GMIME_OBJECT(leaf));
    // Only text types carry a charset. It is added after sanitising and left out when nothing
    // remains.
    if (result.mediaType.startsWith("text/")) {
        const QByteArray charset =
            safeToken(g_mime_object_get_content_type_parameter(GMIME_OBJECT(leaf), "charset"));
        if (!charset.isEmpty())
            result.mediaType += "; charset=" + charset;
    }
    result.data = ReadDecodedContent(leaf);
    return result;
}
