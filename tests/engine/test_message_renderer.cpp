#include "engine/mime/MessageRenderer.h"

#include "CdoFields.h"
#include "CraftedMail.h"
#include "QStringPrinter.h"
#include "TestPaths.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kPrefix = QStringLiteral("test-part://doc/part/");

QString fixture(const char* name)
{
    return QDir(testpaths::fixturesDir()).filePath(QStringLiteral("render/") + QString::fromUtf8(name));
}

// The visible text of the rendered page, markup removed, for checks on what the reader sees.
QString bodyOf(const QString& html)
{
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption
                                             | QRegularExpression::CaseInsensitiveOption);
    const auto match = body.match(html);
    return match.hasMatch() ? match.captured(1) : html;
}

struct RenderCase
{
    const char* file;
    std::vector<QString> shown;   // present in the page body
    std::vector<QString> absent;  // must not be in the page body
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.file; }

class RenderFixture : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderFixture, ShowsWhatAMailReaderShows)
{
    const RenderCase& c = GetParam();
    MessageRenderer renderer(fixture(c.file), kPrefix);
    const QString body = bodyOf(renderer.html());
    for (const QString& text : c.shown)
        EXPECT_TRUE(body.contains(text)) << "missing: " << text.toStdString() << "\nin: " << body.toStdString();
    for (const QString& text : c.absent)
        EXPECT_FALSE(body.contains(text)) << "unexpected: " << text.toStdString() << "\nin: " << body.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RenderFixture,
    ::testing::Values(
        RenderCase{"html_only.eml", {u"<p>Hello <b>HTML</b> wörld</p>"_qs}, {u"<pre"_qs}},
        // Plain text is escaped into a wrapping block, never taken as markup.
        RenderCase{"text_only.eml",
                   {u"<pre style=\"white-space: pre-wrap"_qs, u"Line one &lt;script&gt;alert(1)&lt;/script&gt; &amp; more"_qs,
                    u"\n  indented line"_qs},
                   {u"<script>"_qs}},
        RenderCase{"no_content_type.eml", {u"Just a body without MIME headers."_qs}, {}},
        RenderCase{"alternative.eml", {u"<p>Rich alternative text</p>"_qs}, {u"Plain alternative text"_qs}},
        RenderCase{"koi8r_text.eml", {u"Привет, мир"_qs}, {}},
        // Labels of Latin-1 are read as windows-1252, as browsers do: 0x80 is the euro sign.
        RenderCase{"latin1_declared.eml", {u"Café costs 5 €"_qs}, {}},
        RenderCase{"meta_charset_html.eml", {u"Добрый день"_qs}, {}},
        RenderCase{"undeclared_utf8.eml", {u"Grüße aus Köln"_qs}, {}},
        RenderCase{"unknown_charset.eml", {u"Readable anyway"_qs}, {}},
        RenderCase{"truncated_multipart.eml", {u"Truncated HTML survives"_qs}, {u"Plain survives"_qs}},
        // The boundary never occurs: the text is still shown rather than nothing.
        RenderCase{"broken_mime.eml", {u"Text under a boundary that the header does not name"_qs}, {}},
        RenderCase{"attachment_only.eml", {}, {u"Attached notes"_qs}},
        RenderCase{"empty.eml", {}, {u"<pre"_qs, u"<p"_qs}},
        RenderCase{"binary_garbage.eml", {}, {u"<script"_qs}},
        RenderCase{"does_not_exist.eml", {}, {u"<pre"_qs}}));

TEST(MessageRendererTest, EmptyOrMissingFileGivesAnEmptyDocument)
{
    for (const char* name : {"empty.eml", "does_not_exist.eml", "attachment_only.eml"}) {
        MessageRenderer renderer(fixture(name), kPrefix);
        EXPECT_TRUE(renderer.html().contains(u"<body></body>"_qs)) << name;
        EXPECT_FALSE(renderer.part(u"0"_qs).has_value() && QByteArray(name) == "empty.eml");
    }
}

TEST(MessageRendererTest, RelatedImagesResolveToTheMessagesOwnParts)
{
    MessageRenderer renderer(fixture("related_cid.eml"), kPrefix);
    const QString html = renderer.html();

    // Leaves in order: 0 text/plain, 1 text/html, 2 the cid image, 3 the located image, 4 the pdf.
    EXPECT_TRUE(html.contains(u"<img src=\"test-part://doc/part/2\">"_qs)) << html.toStdString();
    // cid matching falls back to case-insensitive, keeping the original quoting.
    EXPECT_TRUE(html.contains(u"<img src='test-part://doc/part/2'>"_qs)) << html.toStdString();
    // A relative name resolves against the HTML part's Content-Location.
    EXPECT_TRUE(html.contains(u"<img src=test-part://doc/part/3>"_qs)) << html.toStdString();
    // Unresolvable references stay as written (the browser refuses to load them).
    EXPECT_TRUE(html.contains(u"background=\"cid:missing@x\""_qs));
    EXPECT_TRUE(html.contains(u"src=\"http://example.com/remote.png\""_qs));
    EXPECT_FALSE(html.contains(u"Plain version"_qs));

    const auto image = renderer.part(u"2"_qs);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->mediaType, QByteArray("image/png"));
    EXPECT_TRUE(image->data.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(image->data.size(), 70);

    const auto pdf = renderer.part(u"4"_qs);
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->mediaType, QByteArray("application/pdf"));
    EXPECT_EQ(pdf->data, QByteArray("%PDF-1.4\n"));
}

TEST(MessageRendererTest, TextPartsCarryTheirCharsetAndUnknownIdsGiveNothing)
{
    MessageRenderer renderer(fixture("alternative.eml"), kPrefix);
    const auto text = renderer.part(u"0"_qs);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->mediaType, QByteArray("text/plain; charset=utf-8"));
    for (const QString& id : {u"2"_qs, u"-1"_qs, u""_qs, u"x"_qs, u"99999999999"_qs})
        EXPECT_FALSE(renderer.part(id).has_value()) << id.toStdString();
}

TEST(MessageRendererTest, HostileCharsetParameterIsNotPassedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"m.eml"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Subject: x\r\nContent-Type: text/plain; charset=\"utf-8\\r\\nX-Evil: 1; a\"\r\n\r\nbody\r\n");
    file.close();
    MessageRenderer renderer(path, kPrefix);
    const auto part = renderer.part(u"0"_qs);
    ASSERT_TRUE(part.has_value());
    static const QRegularExpression safe(u"^text/plain; charset=[A-Za-z0-9_.:+-]+$"_qs);
    EXPECT_TRUE(safe.match(QString::fromLatin1(part->mediaType)).hasMatch()) << part->mediaType.toStdString();
    EXPECT_TRUE(bodyOf(renderer.html()).contains(u"body"_qs));
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Nesting that would keep the parser busy for seconds is read only as far as the list reads it:
// the header block, no body, no parts. Nesting below the guard is rendered as usual.
TEST(MessageRendererTest, HostileNestingIsReadOnlyAsFarAsTheListReadsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        int depth;
        bool bodyShown;
    };
    for (const Case& c : {Case{1001, false}, Case{5000, false}, Case{10, true}}) {
        SCOPED_TRACE(c.depth);
        const QString path =
            writeFile(dir, u"nested%1.eml"_qs.arg(c.depth), dbxtest::NestedMultipartMail(c.depth, 20000, "deep body"));
        ASSERT_FALSE(path.isEmpty());

        CdoListFields list;
        ReadListFields(path, true, list);
        EXPECT_EQ(list.subject, u"nested"_qs);
        EXPECT_TRUE(list.attachments.isEmpty());

        MessageRenderer renderer(path, kPrefix);
        EXPECT_EQ(bodyOf(renderer.html()).contains(u"deep body"_qs), c.bodyShown);
        EXPECT_EQ(renderer.part(u"0"_qs).has_value(), c.bodyShown);
        EXPECT_EQ(CdoFields::Read(path).textBody.contains(u"deep body"_qs), c.bodyShown);
    }
}

// The preview's page is rendered on a worker thread while the window's thread reads the same
// file's fields (one parse for them, kept by a scope): neither sees the other's parse.
TEST(MessageRendererTest, RendersOnAnotherThreadWhileTheFieldsAreReadHere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeFile(dir, u"m.eml"_qs,
                                   "From: ann@example.com\r\nSubject: both\r\nMIME-Version: 1.0\r\n"
                                   "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
                                   "--M\r\nContent-Type: text/html\r\n\r\n<p>shared body</p>\r\n"
                                   "--M\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n\r\n%PDF\r\n--M--\r\n");
    ASSERT_FALSE(path.isEmpty());
    constexpr int kRounds = 50;
    std::atomic<int> rendered {0};
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            MessageRenderer renderer(path, kPrefix);
            if (bodyOf(renderer.html()).contains(u"<p>shared body</p>"_qs) && renderer.part(u"1"_qs).has_value())
                ++rendered;
        }
    });
    int read = 0;
    for (int i = 0; i < kRounds; ++i) {
        const CdoParseScope parseOnce;
        const CdoFields fields = CdoFields::Read(path);
        QStringList names;
        ReadAttachmentNames(path, names);
        if (fields.subject == u"both"_qs && fields.htmlBody.contains(u"shared body"_qs) && names == QStringList{u"a.pdf"_qs})
            ++read;
    }
    worker.join();
    EXPECT_EQ(read, kRounds);
    EXPECT_EQ(rendered.load(), kRounds);
}

// The page shows the body that the message's fields give (the HTML body, else the text body),
// chosen by one rule for both.
struct BodyCase
{
    const char* name;
    QByteArray structure; // the Content-Type header line on, without From/To/Subject
    QString shown;
    std::vector<QString> hidden;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyRuleFixture : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyRuleFixture, PageShowsTheBodyOfTheMessagesFields)
{
    const BodyCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeFile(dir, u"m.eml"_qs,
                                   "From: ann@example.com\r\nSubject: body\r\nMIME-Version: 1.0\r\n" + c.structure);
    ASSERT_FALSE(path.isEmpty());

    const CdoFields fields = CdoFields::Read(path);
    const QString fieldBody = fields.htmlBody.isEmpty() ? fields.textBody : fields.htmlBody;
    const QString page = bodyOf(MessageRenderer(path, kPrefix).html());
    if (c.shown.isEmpty()) {
        EXPECT_TRUE(fieldBody.isEmpty()) << fieldBody.toStdString();
    } else {
        EXPECT_TRUE(fieldBody.contains(c.shown)) << fieldBody.toStdString();
        EXPECT_TRUE(page.contains(c.shown)) << page.toStdString();
    }
    for (const QString& text : c.hidden) {
        EXPECT_FALSE(fieldBody.contains(text)) << text.toStdString();
        EXPECT_FALSE(page.contains(text)) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Structures, BodyRuleFixture,
    ::testing::Values(
        BodyCase{"alternative_text_then_html",
                 "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n"
                 "--A\r\nContent-Type: text/plain\r\n\r\nPLAIN-1\r\n"
                 "--A\r\nContent-Type: text/html\r\n\r\n<p>HTML-1</p>\r\n--A--\r\n",
                 u"HTML-1"_qs, {u"PLAIN-1"_qs}},
        // In a mixed message the first body part is the body; a later text part is an attachment.
        BodyCase{"mixed_text_then_inline_html",
                 "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
                 "--M\r\nContent-Type: text/plain\r\n\r\nPLAIN-2\r\n"
                 "--M\r\nContent-Type: text/html\r\nContent-Disposition: inline\r\n\r\n<p>HTML-2</p>\r\n--M--\r\n",
                 u"PLAIN-2"_qs, {u"HTML-2"_qs}},
        BodyCase{"alternative_of_two_texts",
                 "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n"
                 "--A\r\nContent-Type: text/plain\r\n\r\nFIRST-3\r\n"
                 "--A\r\nContent-Type: text/plain\r\n\r\nSECOND-3\r\n--A--\r\n",
                 u"FIRST-3"_qs, {u"SECOND-3"_qs}},
        // A message that is itself one attached file has no body to show.
        BodyCase{"attached_file_as_the_whole_message",
                 "Content-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n"
                 "\r\nFILE-4\r\n",
                 {}, {u"FILE-4"_qs}},
        BodyCase{"related_with_start",
                 "Content-Type: multipart/related; boundary=\"R\"; start=\"<root@x>\"\r\n\r\n"
                 "--R\r\nContent-Type: text/html\r\nContent-ID: <other@x>\r\n\r\n<p>OTHER-5</p>\r\n"
                 "--R\r\nContent-Type: text/html\r\nContent-ID: <root@x>\r\n\r\n<p>ROOT-5</p>\r\n--R--\r\n",
                 u"ROOT-5"_qs, {u"OTHER-5"_qs}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// Raw 8-bit text without a declared charset reads the same in the grid's fields and in the
// preview, both in the fallback charset the user chose.
struct FallbackCase
{
    const char* name;
    QByteArray fallback;
    QByteArray contentType; // empty: no Content-Type header at all
    QByteArray body;        // in the fallback charset
    QString text;           // what both show
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class FallbackCharsetFixture : public ::testing::TestWithParam<FallbackCase> {};

struct FallbackCharsetScope
{
    explicit FallbackCharsetScope(const QByteArray& charset) { SetCdoFallbackCharset(charset); }
    ~FallbackCharsetScope() { SetCdoFallbackCharset("windows-1252"); }
};

TEST_P(FallbackCharsetFixture, GridAndPreviewDecodeAlike)
{
    const FallbackCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"m.eml"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray message = "From: ann@example.com\r\nSubject: " + c.body + "\r\n";
    if (!c.contentType.isEmpty())
        message += "Content-Type: " + c.contentType + "\r\n";
    message += "\r\n" + c.body + "\r\n";
    file.write(message);
    file.close();

    const FallbackCharsetScope scope(c.fallback);
    const CdoFields grid = CdoFields::Read(path);
    const bool html = c.contentType.startsWith("text/html");
    EXPECT_EQ(grid.subject, c.text);
    EXPECT_EQ((html ? grid.htmlBody : grid.textBody).trimmed(), c.text);
    MessageRenderer renderer(path, kPrefix);
    EXPECT_TRUE(bodyOf(renderer.html()).contains(c.text)) << renderer.html().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FallbackCharsetFixture,
    ::testing::Values(
        FallbackCase{"koi8r_plain", "koi8-r", "text/plain", "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2", u"Привет, мир"_qs},
        FallbackCase{"koi8r_no_content_type", "koi8-r", {}, "\xe4\xcf\xc2\xd2\xd9\xca \xc4\xc5\xce\xd8",
                     u"Добрый день"_qs},
        FallbackCase{"iso8859_5_html", "iso-8859-5", "text/html",
                     "\xbf\xe0\xd8\xd2\xd5\xe2, \xdc\xd8\xe0", u"Привет, мир"_qs},
        // "us-ascii" over 8-bit text says nothing about the bytes.
        FallbackCase{"koi8r_labelled_ascii", "koi8-r", "text/plain; charset=us-ascii",
                     "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2", u"Привет, мир"_qs}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

} // namespace
