// A damaged index whose records all name one long, scattered message: each record is listed and
// saved, and what waits to be decoded stays within a bound that does not grow with the number of
// records naming it.
#include "EngineFixture.h"
#include "Sanitizers.h"
#include "Watchdog.h"
#include "engine/dbx/DecodeQueue.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <unistd.h>

using namespace dbxtest;

namespace {

constexpr quint32 kBlocks = 200'000;
constexpr quint32 kBlockText = 511; // no block is full: each is a stretch of the file of its own

// Under a sanitizer the run is checked for races and faults only: fewer records keep it within
// the watchdog's time.
constexpr int kRecords = kSanitized ? 24 : 300;

struct SharedChainFile
{
    QString path;
    quint32 first = 0;
    quint64 textBytes = 0;
    QByteArray textHash;
};

// One message of kBlocks blocks of kBlockText bytes, in file order, and kRecords index records
// that all point at its first block.
SharedChainFile WriteSharedChainFile(const QString& path)
{
    SharedChainFile out;
    out.path = path;
    const QByteArray header = MailText("shared", 0);
    const QByteArray text = MailText("shared", int(quint64(kBlocks) * kBlockText - quint64(header.size())));
    out.textBytes = quint64(text.size());
    out.textHash = QCryptographicHash::hash(text, QCryptographicHash::Sha1);

    DbxImageBuilder image;
    const quint32 base = image.Size();
    image.Resize(base + kBlocks * kBlockSpan);
    for (quint32 k = 0; k < kBlocks; ++k) {
        DataBlock block;
        block.data = text.mid(qsizetype(k) * kBlockText, kBlockText);
        block.next = k + 1 < kBlocks ? base + (k + 1) * kBlockSpan : 0;
        image.PutBlock(base + k * kBlockSpan, block);
    }
    out.first = base;
    std::vector<quint32> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(image.AppendRecordFor(base));
    image.AppendIndexTree(records);
    EXPECT_TRUE(image.WriteTo(path));
    return out;
}

// The save callback's view: every message file whole, without holding 300 copies of it. The
// callbacks' user stays the recorder, which the pump callback needs.
struct SaveCheck
{
    quint64 expectedBytes = 0;
    int saved = 0;
    int wrongSize = 0;
    QByteArray firstHash;
};
SaveCheck* g_saveCheck = nullptr;

void CheckSave(void* user, int /*deleted*/)
{
    const CDbxReader& reader = *static_cast<CallbackRecorder*>(user)->reader;
    SaveCheck& check = *g_saveCheck;
    const QString& path = reader.m_strMessageFile;
    if (QFileInfo(path).size() != qint64(check.expectedBytes) || reader.m_bMessageIncomplete)
        ++check.wrongSize;
    if (check.saved++ == 0) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            check.firstHash = hash.result();
    }
}

// At most `budget` more address space than the process has now; no limit under a sanitizer.
void LimitAddressSpace(rlim_t budget)
{
    if (kSanitized)
        return;
    QFile statm(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    const rlim_t used = rlim_t(statm.readAll().split(' ').front().toULongLong()) * rlim_t(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + budget, used + budget};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

class SharedChainTest : public EngineTest
{
};

// Bounded by the largest message, the rows and the scan, never by the number of records that
// name that message: the engine used to record the message's blocks once more and to queue its
// block list again for every record, some 450 MB for this 105 MB file.
TEST_F(SharedChainTest, ManyRecordsNamingOneLongMessageAreListedAndSavedInBoundedMemory)
{
    // GLib frees GMime's objects uninstrumented; on a message this long the thread sanitizer's
    // history no longer holds their allocation, so its reports cannot be told from the known
    // shared caches. The decoding threads' races are checked by the decode-thread tests.
    if (kThreadSanitized)
        GTEST_SKIP() << "too long for the thread sanitizer's history";
    const SharedChainFile file = WriteSharedChainFile(m_tmp.filePath("shared.dbx"));
    ASSERT_GT(QFileInfo(file.path).size(), 100 << 20);

    ExpectEndsWithin(280, [&] {
        // 64 MiB, the largest message one and a half times, 16 bytes a scanned block, 512 a row,
        // and a decoding thread's stack and the 32 MiB heap segment the allocator reserves for it:
        // far below a queued block list and a copy of the used blocks a record.
        LimitAddressSpace((64ull << 20) + file.textBytes * 3 / 2 + 16ull * kBlocks + 512ull * kRecords
                          + rlim_t(CDecodeQueue::DefaultThreads()) * (40ull << 20));
        ASSERT_TRUE(List(file.path)) << m_reader->GetLastError().toStdString();
        EXPECT_EQ(RowKeys(), std::vector<quint64>(kRecords, file.first));

        NewReader();
        SaveCheck check;
        check.expectedBytes = file.textBytes;
        g_saveCheck = &check;
        m_reader->m_pfnSave = &CheckSave;
        ASSERT_TRUE(Save(file.path, SAVERANGE_ALL)) << m_reader->GetLastError().toStdString();
        EXPECT_EQ(check.saved, kRecords);
        EXPECT_EQ(check.wrongSize, 0);
        EXPECT_EQ(check.firstHash, file.textHash);
    });
}

} // namespace
