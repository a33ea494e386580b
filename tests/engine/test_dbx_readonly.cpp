// The .dbx file is only ever read: listing, previewing and saving leave its bytes and its
// modification time as they were, and every descriptor the engine holds on it is read-only.
#include "EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

using namespace dbxtest;

namespace {

// The access mode ("flags:" in octal) of every descriptor of this process open on `path`.
std::vector<int> AccessModesOf(const QString& path)
{
    std::vector<int> modes;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue; // closed in between
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                modes.push_back(int(line.mid(6).trimmed().toUInt(nullptr, 8) & O_ACCMODE));
        }
    }
    return modes;
}

// Any opening of the file for writing, any write and any change of its attributes, as
// reported by the kernel; the close of a write-mode descriptor is reported even without a write.
class WriteWatch
{
public:
    explicit WriteWatch(const QString& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                          IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF);
    }
    ~WriteWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    bool IsActive() const { return m_fd >= 0 && m_watch >= 0; }

    // The event masks seen since the last call.
    std::vector<quint32> Take()
    {
        std::vector<quint32> events;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return events;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                events.push_back(event->mask);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch = -1;
};

class ReadOnlyTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        DbxImageBuilder image;
        image.AddMessage(MailText("indexed 1"), Disposition::Indexed);
        image.AddMessage(MailText("lost", 1500), Disposition::Lost);
        image.AddMessage(MailText("indexed 2", 900), Disposition::Indexed);
        image.AddMessage(MailText("deleted"), Disposition::Deleted);
        image.AddMessage(MailText("broken", 1200), Disposition::BrokenTail);
        image.BuildIndex();
        m_path = Write(image);
        m_bytes = image.Bytes();

        // A time in the past, so that even a write within the same clock tick would show.
        const timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_path).constData(), times, 0), 0);
        m_mtime = ModificationTime();

        m_watch = std::make_unique<WriteWatch>(m_path);
        ASSERT_TRUE(m_watch->IsActive());
        WatchDescriptors();
    }

    timespec ModificationTime() const
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        return st.st_mtim;
    }

    // Samples the engine's descriptors on the file at every pump, that is while it works.
    void WatchDescriptors()
    {
        m_rec.onPump = [this](CallbackRecorder&) {
            for (int mode : AccessModesOf(m_path))
                m_modes.insert(mode);
            ++m_samples;
        };
    }

    void ExpectUntouched(const char* step)
    {
        SCOPED_TRACE(step);
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == m_bytes);
        const timespec now = ModificationTime();
        EXPECT_EQ(now.tv_sec, m_mtime.tv_sec);
        EXPECT_EQ(now.tv_nsec, m_mtime.tv_nsec);
        EXPECT_EQ(m_watch->Take(), std::vector<quint32>{});
        EXPECT_EQ(m_modes, std::set<int>{O_RDONLY});
    }

    QString m_path;
    QByteArray m_bytes;
    timespec m_mtime {};
    std::unique_ptr<WriteWatch> m_watch;
    std::set<int> m_modes;
    int m_samples = 0;
};

TEST_F(ReadOnlyTest, ListPreviewAndSaveLeaveTheFileAsItWas)
{
    ASSERT_TRUE(List(m_path));
    const int rows = m_grid.GetRowCount();
    ASSERT_GE(rows, 4);
    EXPECT_GT(m_samples, 0);
    ExpectUntouched("list");

    // The engine keeps the file open for previews.
    for (quint64 key : RowKeys()) {
        EXPECT_TRUE(m_reader->PreviewMessage(quint32(key), quint32(key >> 32)));
        for (int mode : AccessModesOf(m_path))
            m_modes.insert(mode);
    }
    ExpectUntouched("preview");

    NewReader();
    WatchDescriptors();
    m_samples = 0;
    ASSERT_TRUE(Save(m_path, SAVERANGE_ALL));
    EXPECT_EQ(m_rec.saved.size(), std::size_t(rows));
    EXPECT_GT(m_samples, 0);
    ExpectUntouched("save");
}

TEST_F(ReadOnlyTest, TheWatchSeesAWriteModeOpeningEvenWithoutAWrite)
{
    // The guards above would notice an engine that opened the file for writing.
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_EQ(AccessModesOf(m_path), std::vector<int>{O_RDWR});
    }
    const std::vector<quint32> events = m_watch->Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0] & IN_CLOSE_WRITE);
}

} // namespace

namespace {

// Failed reads are counted; the end of the file is not a failure.
TEST(DbxFileReadErrors, OnlyRealFailuresCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.dbx");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(20000, 'x'));
    out.close();

    struct Case
    {
        const char* name;
        bool direct;
        quint64 offset;
        std::size_t length;
        qint64 result;
        quint64 errors;
    };
    // Reads that touch [10000, 10016) fail.
    const Case cases[] = {
        {"cached read before the range", false, 9000, 16, 16, 0}, // its cache window reaches the range
        {"cached read into the range", false, 9990, 16, -1, 1},
        {"direct read over the range", true, 8000, 4096, -1, 1},
        {"read past the end", false, 19990, 100, 10, 0},
        {"direct read at the end", true, 20000, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDbxFile file;
        file.SetFailingRange(10000, 10016);
        ASSERT_TRUE(file.Open(path));
        char buffer[4096];
        EXPECT_EQ(c.direct ? file.ReadDirect(c.offset, buffer, c.length) : file.ReadAt(c.offset, buffer, c.length),
                  c.result);
        EXPECT_EQ(file.GetReadErrorCount(), c.errors);
    }
}

} // namespace
