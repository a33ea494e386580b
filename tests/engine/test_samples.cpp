// The engine over the sample .dbx files written by an independent tool, against their manifests.
#include "Recorders.h"
#include "TestPaths.h"
#include "engine/dbx/DbxReader.h"
#include "engine/model/MailGrid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// One message as the sample's manifest describes it. The tests compare disposition against
// "indexed", "lost" and "deleted", and compare first with the engine's first-block offsets.
// expectedSha is compared byte for byte with Sha256's output, so the manifest must hold it as
// lowercase hex.
struct ManifestMessage
{
    QString disposition;
    quint32 first = 0;
    std::vector<quint32> blocks;
    // Stays -1 when the manifest entry has no index_position key; Indexed sorts by this value.
    int indexPosition = -1;
    QByteArray expectedSha;
};

struct Sample
{
    QString copy;       // a private copy: the shared file is never handed to the engine
    QByteArray original;
    std::vector<ManifestMessage> messages;
};

// Lowercase hex, the same form as expected_sha256 in the manifests.
QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The parameter is a sample's base name. SetUp copies <name>.dbx into a private temporary folder
// and parses <name>.dbx.json. Every test hands the engine only that copy.
class SampleTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        const QString dir = testpaths::sampleDir();
        const QString name = QString::fromLatin1(GetParam());
        QFile dbx(dir + "/" + name + ".dbx");
        QFile manifest(dir + "/" + name + ".dbx.json");
        ASSERT_TRUE(dbx.open(QIODevice::ReadOnly)) << qPrintable(dbx.fileName());
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
        // Kept so that TearDown can check that the copy still holds exactly these bytes.
        m_sample.original = dbx.readAll();
        m_sample.copy = m_tmp.filePath(name + ".dbx");
        QFile copy(m_sample.copy);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(m_sample.original);
        copy.close();

        // JSON numbers arrive as doubles and are cut to quint32. A missing key gives 0, an empty
        // list or an empty hash, so the comparisons against it fail.
        const QJsonObject root = QJsonDocument::fromJson(manifest.readAll()).object();
        for (const QJsonValue& v : root.value("messages").toArray()) {
            const QJsonObject o = v.toObject();
            ManifestMessage m;
            m.disposition = o.value("disposition").toString();
            m.first = quint32(o.value("first").toDouble());
            for (const QJsonValue& b : o.value("blocks").toArray())
                m.blocks.push_back(quint32(b.toDouble()));
            m.indexPosition = o.contains("index_position") ? o.value("index_position").toInt() : -1;
            m.expectedSha = o.value("expected_sha256").toString().toLatin1();
            m_sample.messages.push_back(m);
        }
    }

    // Runs after each test, so every test also checks that the engine left the .dbx copy
    // byte-identical.
    void TearDown() override
    {
        QFile copy(m_sample.copy);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), m_sample.original) << "the .dbx file was changed";
    }

    // Returns pointers into m_sample.messages, valid as long as the fixture lives, in index order.
    // std::sort is not stable, so entries with equal positions come out in no fixed order.
    std::vector<const ManifestMessage*> Indexed() const
    {
        std::vector<const ManifestMessage*> out;
        for (const auto& m : m_sample.messages)
            if (m.disposition == "indexed")
                out.push_back(&m);
        std::sort(out.begin(), out.end(), [](auto a, auto b) { return a->indexPosition < b->indexPosition; });
        return out;
    }

    QTemporaryDir m_tmp;
    Sample m_sample;
};

// Walks the index by hand: it reads the header, loads the index from the root and count fields,
// and reads the record behind every non-empty entry. The first-block offsets must match the
// manifest's indexed messages position by position, and each extracted message must hash to its
// expected SHA-256.
TEST_P(SampleTest, IndexWalkAndExtractionYieldEveryIndexedMessageByteForByte)
{
    CDbxReader reader(nullptr);
    CallbackRecorder rec;
    rec.Attach(reader);
    ASSERT_TRUE(reader.m_file.Open(m_sample.copy));
    // Zeroed, so a short read leaves zeros in the index root and count fields rather than stack
    // garbage.
    unsigned char header[kDbxHeaderSize] = {};
    reader.m_file.ReadAt(0, header, sizeof(header));
    reader.LoadIndex(ReadLE32(header + kDbxHeaderIndexRoot), ReadLE32(header + kDbxHeaderIndexCount));
    ASSERT_TRUE(reader.HasIndex());

    const auto indexed = Indexed();
    std::vector<quint32> firsts;
    for (quint32 i = 0; i < reader.m_nIndexCount; ++i) {
        // An entry of 0 is an empty slot and has no record to read.
        const quint32 record = reader.GetIndexEntry(i);
        if (record == 0)
            continue;
        reader.ReadIndexRecord(record);
        // 0x10 is bit 4 of the mask, the same field number read by GetFieldValue(4). Records
        // without that field add no offset.
        if (reader.GetFieldMask() & 0x10)
            firsts.push_back(reader.GetFieldValue(4));
    }
    // The counts must agree before the loop below indexes both vectors by the same position.
    ASSERT_EQ(firsts.size(), indexed.size());
    for (std::size_t i = 0; i < indexed.size(); ++i) {
        EXPECT_EQ(firsts[i], indexed[i]->first) << "position " << i;
        // Reset on every pass, and the file is opened under the name it holds after ExtractMessage
        // returns.
        QString name = QStringLiteral("msg.eml");
        ASSERT_TRUE(reader.ExtractMessage(m_tmp.path(), name, firsts[i], 0, false));
        QFile out(m_tmp.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(Sha256(out.readAll()), indexed[i]->expectedSha) << "position " << i;
    }
}

// List mode fills the grid. Every row's key must be a message of the file. Rows not drawn in the
// lost colour follow index order, and none follows a red row. Red rows are only lost or deleted
// messages. Every row is checked, and its key column is hidden.
TEST_P(SampleTest, ListModeShowsIndexedRowsThenLostRowsInRed)
{
    CDbxReader reader(nullptr);
    CallbackRecorder rec;
    rec.Attach(reader);
    CMailGrid grid;
    RecordingStatus status;
    ASSERT_TRUE(reader.ProcessFile(m_sample.copy, &grid, &status, false, nullptr, false));

    // Looked up by the low 32 bits of a row's key.
    std::map<quint32, const ManifestMessage*> byFirst;
    for (const auto& m : m_sample.messages)
        byFirst[m.first] = &m;
    const auto indexed = Indexed();

    std::size_t nextIndexed = 0;
    bool inLost = false;
    int lostRows = 0;
    for (int r = 0; r < grid.GetRowCount(); ++r) {
        const CMailGridRow* row = grid.GetRow(r);
        const quint64 key = row->GetKey();
        const bool red = row->GetItem(kColFrom)->GetTextColor() == kLostMessageText;
        auto it = byFirst.find(quint32(key));
        ASSERT_NE(it, byFirst.end()) << "row " << r << " key " << key << " is no message of the file";
        if (!red) {
            EXPECT_FALSE(inLost) << "indexed row after lost rows";
            // Skips forward, so indexed messages may be missing from the grid but may not swap
            // places. For example, with index firsts A, B, C, rows A then C pass; rows C then A
            // leave nextIndexed at 3 after C, and A fails the assertion.
            while (nextIndexed < indexed.size() && indexed[nextIndexed]->first != key)
                ++nextIndexed;
            ASSERT_LT(nextIndexed, indexed.size()) << "indexed rows out of index order";
            ++nextIndexed;
        } else {
            inLost = true;
            ++lostRows;
            EXPECT_TRUE(it->second->disposition == "lost" || it->second->disposition == "deleted")
                << qPrintable(it->second->disposition);
        }
        EXPECT_TRUE(row->IsChecked());
        EXPECT_FALSE(row->GetItem(kColKey)->IsValueShown());
    }
    // Each sample is expected to contain lost messages and to make the engine announce the scan.
    EXPECT_GT(lostRows, 0);
    EXPECT_TRUE(status.texts.contains(QStringLiteral("Finding lost emails ...")));
}

// A full save with no grid: each message handed to the recorder must match a manifest hash within
// its group. Messages flagged deleted must match lost or deleted messages, and the others must
// match indexed ones.
TEST_P(SampleTest, SaveAllHandsOverEveryMessageByteForByteWithItsDeletedFlag)
{
    CDbxReader reader(nullptr);
    CallbackRecorder rec;
    rec.Attach(reader);
    reader.m_nSaveRange = SAVERANGE_ALL;
    RecordingStatus status;
    ASSERT_TRUE(reader.ProcessFile(m_sample.copy, nullptr, &status, true, nullptr, true));

    std::set<QByteArray> indexedSha, lostSha;
    for (const auto& m : m_sample.messages) {
        if (m.disposition == "indexed")
            indexedSha.insert(m.expectedSha);
        else if (m.disposition == "lost" || m.disposition == "deleted")
            lostSha.insert(m.expectedSha);
    }
    int indexedSaved = 0;
    for (const SavedMessage& s : rec.saved) {
        const QByteArray sha = Sha256(s.bytes);
        if (s.deleted) {
            EXPECT_TRUE(lostSha.count(sha)) << "lost message not byte-identical";
        } else {
            EXPECT_TRUE(indexedSha.count(sha)) << "indexed message not byte-identical";
            ++indexedSaved;
        }
    }
    EXPECT_GT(indexedSaved, 0);
    // Fewer indexed than saved means at least one message came out flagged deleted.
    EXPECT_LT(indexedSaved, int(rec.saved.size()));
}

// One instance per base name; each needs both <name>.dbx and <name>.dbx.json in the sample folder.
INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::Values("basic", "deep-tree", "varied"));

} // namespace
