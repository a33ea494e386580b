// The decoding threads read a message's text straight from the .dbx file, by position, through
// a read window: it must be exactly the text of the message file, however the chain lies and in
// whatever pieces it is read, and a disk that fails must end it where the message file ends.
#include "EngineFixture.h"
#include "QStringPrinter.h"
#include "Watchdog.h"
#include "engine/dbx/ChainText.h"
#include "engine/mime/CdoMessage.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>

using namespace dbxtest;

namespace {

class ChainTextTest : public EngineTest
{
protected:
    // The message file the engine writes for the chain from `first`.
    QByteArray Extracted(quint32 first)
    {
        QString name = "dd.eml";
        EXPECT_TRUE(m_reader->ExtractMessage(m_tmp.path(), name, first, 0, false));
        QFile file(m_tmp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QByteArray ReadInPieces(CChainText& text, std::size_t piece)
    {
        QByteArray out;
        std::vector<char> buffer(piece);
        for (quint64 at = 0; at < text.Length();) {
            const qint64 got = text.Read(at, buffer.data(), piece);
            if (got <= 0)
                break;
            out.append(buffer.data(), qsizetype(got));
            at += quint64(got);
        }
        return out;
    }

    std::vector<unsigned char> m_window;
};

TEST_F(ChainTextTest, ReadsExactlyTheMessageFile)
{
    struct Case
    {
        const char* name;
        int bodyBytes;
        // Changes the chain after it is written; returns the blocks the measuring pass counts
        // when the chain loops back (0: it ends by itself).
        std::function<quint64(DbxImageBuilder&, const std::vector<quint32>&)> damage;
        bool shuffled = false;
        bool nulToUnderscore = false;
        bool putInOrder = false; // through a scratch file while it is followed
    };
    const auto none = [](DbxImageBuilder&, const std::vector<quint32>&) { return quint64(0); };
    const std::vector<Case> cases = {
        {"a large message in adjacent blocks", 1500000, none},
        {"blocks in a shuffled order", 100000, none, true},
        {"a short block among full ones", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) { b.Poke32(blocks[5] + 8, 100); return quint64(0); }},
        {"a block of 700 used bytes", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) { b.Poke32(blocks[5] + 8, 700); return quint64(0); }},
        {"a block without data", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) { b.Poke32(blocks[5] + 8, 0); return quint64(0); }},
        {"the last block cut by the end of the file", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) {
             b.Resize(blocks.back() + kBlockHeaderSize + 100);
             return quint64(0);
         }},
        {"the next block beyond the end of the file", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) { b.Poke32(blocks[3] + 12, 0x7FFFFFF0); return quint64(0); }},
        {"a chain that loops back", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) {
             b.Poke32(blocks.back() + 12, blocks[2]);
             return quint64(blocks.size());
         }},
        {"NUL bytes under the last block's size 0x100", 20000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) {
             b.Poke32(blocks.back() + 4, 0x100);
             return quint64(0);
         },
         false, true},
        {"shuffled, put in order, NUL bytes under size 0x100", 1200000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) {
             b.Poke32(blocks.back() + 4, 0x100);
             return quint64(0);
         },
         true, true, true},
        // Short blocks move the later ones off the stretches' bounds: blocks then cross them.
        {"shuffled over three stretches with short blocks, put in order", 9000000,
         [](DbxImageBuilder& b, const std::vector<quint32>& blocks) {
             for (const std::size_t k : {std::size_t(5), std::size_t(9000), std::size_t(16000)})
                 b.Poke32(blocks[k] + 8, 100 + quint32(k % 300));
             return quint64(0);
         },
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewReader();
        DbxImageBuilder image;
        QByteArray text = MailText(c.name, c.bodyBytes);
        text[text.size() / 2] = '\0';
        text[700] = '\0';
        const std::vector<quint32> placed =
            c.shuffled ? ShuffledBlocks(image.Size(), BlocksFor(text.size()), 7) : std::vector<quint32>{};
        const std::vector<quint32> blocks = image.PutMessage(text, placed);
        quint64 measured = c.damage(image, blocks);
        if (measured == 0)
            measured = ~quint64(0);
        const QString path = Write(image);
        Open(path);
        const QByteArray expected = Extracted(blocks.front());
        ASSERT_FALSE(expected.isEmpty());

        CChainText chain(m_reader->m_file, m_window);
        if (c.putInOrder)
            chain.SetScratchFolder(m_tmp.path());
        ASSERT_TRUE(chain.Follow(blocks.front(), measured, c.nulToUnderscore));
        EXPECT_EQ(chain.ReadErrors(), 0u);
        ASSERT_EQ(chain.Length(), quint64(expected.size()));
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(512), std::size_t(513), std::size_t(4096),
                                  std::size_t(300000)}) {
            SCOPED_TRACE(piece);
            if (piece < 512 && expected.size() > 2000000)
                continue; // millions of calls, and nothing the larger pieces do not show
            EXPECT_TRUE(ReadInPieces(chain, piece) == expected);
        }
        // As the parser reads a part's content again: anywhere, backwards too.
        std::mt19937 random(3);
        for (int i = 0; i < 200; ++i) {
            const quint64 at = random() % quint64(expected.size());
            const std::size_t length = 1 + random() % 3000;
            std::vector<char> buffer(length);
            const qint64 got = chain.Read(at, buffer.data(), length);
            ASSERT_EQ(got, std::min<qint64>(qint64(length), expected.size() - qint64(at))) << at;
            EXPECT_TRUE(QByteArray(buffer.data(), qsizetype(got)) == expected.mid(qsizetype(at), qsizetype(got))) << at;
        }
        char past = 0;
        EXPECT_EQ(chain.Read(chain.Length(), &past, 1), 0);
    }
}

// A block the disk will not give ends the text before it, as it ends the message file; a bad
// sector that only the read window reaches, not the chain, costs nothing.
TEST_F(ChainTextTest, ABadSectorEndsTheTextBeforeItsBlock)
{
    DbxImageBuilder image;
    const QByteArray text = MailText("bad sector", 20000);
    const std::vector<quint32> blocks = image.PutMessage(text);
    image.Resize(image.Size() + 64 * 1024); // room behind the chain for the window to reach
    const QString path = Write(image);
    const quint32 end = blocks.back() + kBlockSpan;
    struct Case
    {
        const char* name;
        quint64 begin;
        quint64 end;
        bool followed;
        quint64 length; // of the text
        quint64 errors;
    };
    for (const Case& c : {Case{"the fifth block's header", blocks[4] + 4, blocks[4] + 8, false, 4 * 512, 1},
                          Case{"the fifth block's data", blocks[4] + 300, blocks[4] + 301, false, 4 * 512, 1},
                          Case{"the first block's header", blocks[0], blocks[0] + 1, false, 0, 1},
                          Case{"just behind the chain", end + 100, end + 200, true, quint64(text.size()), 0},
                          Case{"a healthy disk", 0, 0, true, quint64(text.size()), 0}}) {
        SCOPED_TRACE(c.name);
        CDbxFile file;
        ASSERT_TRUE(file.Open(path));
        file.SetFailingRange(c.begin, c.end);
        CChainText chain(file, m_window);
        EXPECT_EQ(chain.Follow(blocks.front(), ~quint64(0), false), c.followed);
        EXPECT_EQ(chain.Length(), c.length);
        EXPECT_EQ(chain.ReadErrors(), c.errors);
        if (c.followed) {
            EXPECT_TRUE(ReadInPieces(chain, 4096) == text);
        }
    }
}

// A text whose blocks lie apart is put in order while it is followed: a block that the disk will
// not give ends it there, as it ends the message file, and where no scratch file can be made the
// text is read a block at a time, the same bytes.
TEST_F(ChainTextTest, AShuffledTextPutInOrderEndsBeforeABadBlock)
{
    const QByteArray text = MailText("put in order", 1200000);
    DbxImageBuilder image;
    const std::vector<quint32> blocks = image.PutMessage(text, ShuffledBlocks(image.Size(), BlocksFor(text.size()), 13));
    const QString path = Write(image);
    struct Case
    {
        const char* name;
        int badBlock; // in chain order; -1: none
        bool scratch;
    };
    for (const Case& c : {Case{"the first block bad", 0, true}, Case{"block 100 bad", 100, true},
                          Case{"the last block bad", int(blocks.size()) - 1, true}, Case{"a healthy disk", -1, true},
                          Case{"no scratch file to be had", 100, false}}) {
        SCOPED_TRACE(c.name);
        CDbxFile file;
        ASSERT_TRUE(file.Open(path));
        if (c.badBlock >= 0)
            file.SetFailingRange(blocks[std::size_t(c.badBlock)] + kBlockHeaderSize + 10,
                                blocks[std::size_t(c.badBlock)] + kBlockHeaderSize + 11);
        CChainText chain(file, m_window);
        chain.SetScratchFolder(c.scratch ? m_tmp.path() : m_tmp.filePath("missing"));
        EXPECT_EQ(chain.Follow(blocks.front(), ~quint64(0), false), c.badBlock < 0);
        const QByteArray expected = c.badBlock < 0 ? text : text.left(c.badBlock * 512);
        ASSERT_EQ(chain.Length(), quint64(expected.size()));
        EXPECT_TRUE(ReadInPieces(chain, 4096) == expected);
        EXPECT_TRUE(ReadInPieces(chain, 300000) == expected);
        EXPECT_EQ(chain.ReadErrors(), c.badBlock < 0 ? 0u : 1u);
    }
    // Nothing is left behind in the folder: the scratch file has no name.
    EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList {"test.dbx"});
}

// A mail with a large base64 attachment after its text part.
QByteArray WithLargeAttachment(int attachmentBytes)
{
    QByteArray text = "From: Alice <alice@example.com>\r\nTo: bob@example.com\r\nSubject: attached\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                      "--b1\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n"
                      "--b1\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
                      "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray line = QByteArray(57, 'x').toBase64() + "\r\n";
    while (text.size() < attachmentBytes)
        text += line;
    return text + "--b1--\r\n";
}

// The disk fails after the chain was followed (a bad sector, or the file cut or changed by
// another program: the lock is advisory). Every reader of the text ends at the failing block
// with what came before it, and the failure is counted; none reads the same bytes for ever.
TEST_F(ChainTextTest, AReadErrorAfterTheChainWasFollowedEndsEveryReader)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool shuffled;
        double failAt; // the failing block, as a fraction of the chain
        const char* subject; // what the parser still reads; null: nothing
        const char* attachment;
    };
    const std::vector<Case> cases = {
        {"a message of 1.96 MB in adjacent blocks", MailText("large", 1960000), false, 0.5, "large", nullptr},
        {"a message whose blocks are scattered", MailText("scattered", 300000), true, 0.5, "scattered", nullptr},
        {"inside a large attachment", WithLargeAttachment(600000), false, 0.6, "attached", "big.bin"},
        {"the last block", MailText("last", 100000), false, 1.0, "last", nullptr},
        {"the first block", MailText("first", 100000), false, 0.0, nullptr, nullptr},
    };
    ExpectEndsWithin(60, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            DbxImageBuilder image;
            const std::vector<quint32> placed =
                c.shuffled ? ShuffledBlocks(image.Size(), BlocksFor(c.text.size()), 11) : std::vector<quint32>{};
            const std::vector<quint32> blocks = image.PutMessage(c.text, placed);
            const QString path = Write(image);
            const std::size_t failing = std::min(blocks.size() - 1, std::size_t(c.failAt * double(blocks.size())));
            const QByteArray before = c.text.left(qsizetype(failing) * 512);

            CDbxFile file;
            ASSERT_TRUE(file.Open(path));
            CChainText chain(file, m_window);
            ASSERT_TRUE(chain.Follow(blocks.front(), ~quint64(0), false));
            ASSERT_EQ(chain.Length(), quint64(c.text.size()));
            file.SetFailingRange(blocks[failing] + 100, blocks[failing] + 101);

            CdoListFields fields;
            ReadListFields(chain.Source(), true, fields);
            EXPECT_EQ(fields.subject, c.subject ? QString(c.subject) : QString());
            EXPECT_EQ(fields.attachments, c.attachment ? QStringList{c.attachment} : QStringList{});
            EXPECT_GT(chain.ReadErrors(), 0u);

            const QString copy = m_tmp.filePath("copy.eml");
            EXPECT_TRUE(chain.WriteTo(copy));
            QFile written(copy);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_TRUE(written.readAll() == before);
            EXPECT_TRUE(ReadInPieces(chain, 4096) == before);
        }
    });
}

// The engine's own read cache widens its window on reads that go on forwards; any pattern of
// reads still gets the file's bytes.
TEST_F(ChainTextTest, TheReadCacheGivesTheFileBytesForAnyPattern)
{
    QByteArray bytes(3 * 1024 * 1024 + 77, '\0');
    std::mt19937 random(5);
    for (char& b : bytes)
        b = char(random());
    const QString path = m_tmp.filePath("bytes.bin");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    struct Read
    {
        quint64 offset;
        std::size_t length;
    };
    std::vector<std::pair<const char*, std::vector<Read>>> patterns;
    std::vector<Read> headers, backwards, jumps, pastTheEnd;
    for (quint64 at = 0; at + 16 <= quint64(bytes.size()); at += kBlockSpan)
        headers.push_back({at, 16});
    for (quint64 at = quint64(bytes.size()); at > 600; at -= 600)
        backwards.push_back({at - 600, 512});
    for (int i = 0; i < 2000; ++i)
        jumps.push_back({random() % quint64(bytes.size()), std::size_t(1 + random() % 4000)});
    for (quint64 at = quint64(bytes.size()) - 3000; at < quint64(bytes.size()) + 10; at += 97)
        pastTheEnd.push_back({at, 512});
    patterns = {{"block headers forwards", headers}, {"backwards", backwards}, {"jumps", jumps},
                {"across the end of the file", pastTheEnd}};

    CDbxFile file;
    ASSERT_TRUE(file.Open(path));
    CReadWindow window(file, m_window);
    for (const auto& [name, reads] : patterns) {
        SCOPED_TRACE(name);
        for (const Read& r : reads) {
            const qint64 want = std::clamp<qint64>(bytes.size() - qint64(r.offset), 0, qint64(r.length));
            std::vector<char> buffer(r.length);
            ASSERT_EQ(file.ReadAt(r.offset, buffer.data(), r.length), want) << r.offset;
            EXPECT_TRUE(QByteArray(buffer.data(), qsizetype(want)) == bytes.mid(qsizetype(r.offset), qsizetype(want)))
                << r.offset;
            const unsigned char* data = nullptr;
            ASSERT_EQ(window.View(r.offset, r.length, data), want) << r.offset;
            EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(data), qsizetype(want))
                        == bytes.mid(qsizetype(r.offset), qsizetype(want)))
                << r.offset;
        }
    }
}

} // namespace
