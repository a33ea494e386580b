/*
 * Finds references in an HTML text, both as tag attribute values and as CSS url() arguments, and
 * asks the caller's resolve for each one. It then rebuilds the text with the non-empty answers
 * spliced in. collect records one span per match; RewritePartReferences sorts the spans by start
 * and copies the untouched text between them.
 */
#include "engine/mime/HtmlPartLinks.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// A span of the original html, given by start and length in UTF-16 units, and the text that
// replaces it.
struct Replacement
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString text;
};

// The value of the first of the given groups that took part in the match.
void collect(const QRegularExpression& pattern, const QString& html, std::initializer_list<int> groups,
             const std::function<QString(const QString&)>& resolve, std::vector<Replacement>& out)
{
    auto it = pattern.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Groups 1, 2 and 3 are the double-quoted, single-quoted and bare forms. The span is the
        // value inside the quotes, so the quotes themselves stay in place.
        for (int group : groups) {
            if (match.capturedStart(group) < 0)
                continue;
            const QString reference = match.captured(group).trimmed();
            // An empty or all-blank reference is never passed to resolve.
            const QString replacement = reference.isEmpty() ? QString() : resolve(reference);
            if (!replacement.isEmpty())
                out.push_back({match.capturedStart(group), match.capturedLength(group), replacement});
            break;
        }
    }
}

} // namespace

QString RewritePartReferences(const QString& html, const std::function<QString(const QString&)>& resolve)
{
    // The lookbehind needs whitespace, a quote or '/' directly before the attribute name, so
    // "xsrc=" and "data-src=" are not taken as src or data.
    static const QRegularExpression attribute(
        QStringLiteral(R"re((?<=[\s"'/])(?:src|href|background|lowsrc|dynsrc|poster|data)\s*=\s*)re"
                       R"re((?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssUrl(
        QStringLiteral(R"re(url\(\s*(?:"([^"]*)"|'([^']*)'|([^\s"')]+))\s*\))re"),
        QRegularExpression::CaseInsensitiveOption);

    std::vector<Replacement> replacements;
    collect(attribute, html, {1, 2, 3}, resolve, replacements);
    collect(cssUrl, html, {1, 2, 3}, resolve, replacements);
    if (replacements.empty())
        return html;
    // Attribute spans and url() spans come from two separate passes, so they are merged into
    // document order before splicing.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.start < b.start; });

    QString out;
    out.reserve(html.size());
    qsizetype pos = 0;
    for (const Replacement& r : replacements) {
        if (r.start < pos)
            continue; // overlapping matches (a url() inside an attribute value): first one wins
        out += QStringView(html).mid(pos, r.start - pos);
        out += r.text;
        pos = r.start + r.length;
    }
    // Appends the text after the last replaced span.
    out += QStringView(html).mid(pos);
    return out;
}
