// Another program may cut, overwrite or touch a .dbx file while it is listed or saved (the
// engine's lock is advisory), and then set the file's time back. The run still ends, outputs
// every message before the damage, and says that the file was changed while it was read. A
// change of the file's status alone (mode, links, extended attributes) changes no byte: that run
// ends complete.
#include "CraftedMail.h"
#include "EngineFixture.h"
#include "QStringPrinter.h"
#include "Watchdog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

using namespace dbxtest;

namespace {

const timespec kOldTime[2] = {{1236070800, 0}, {1236070800, 0}};

qint64 Nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 StatusChanged(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? Nanoseconds(st.st_ctim) : -1;
}

// File times come from a clock that moves on in ticks of a few milliseconds: a change within the
// tick in which the file was last changed would not show.
void WaitForTheClockToPassStatusChange(const QString& path)
{
    const qint64 changed = StatusChanged(path);
    ASSERT_GE(changed, 0);
    timespec now {};
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (Nanoseconds(now) <= changed);
}

class ChangedFileTest : public EngineTest
{
protected:
    // Three small indexed messages, a lost one, then a large indexed one that takes the parser a
    // while (nested parts), so that the damage comes while it is decoded.
    void Build()
    {
        DbxImageBuilder image;
        for (int i = 0; i < 3; ++i) {
            m_texts.push_back(MailText(QString("small %1").arg(i)));
            m_keys.push_back(image.AddMessage(m_texts.back(), Disposition::Indexed).blocks[0]);
        }
        const QByteArray lost = MailText("lost");
        const quint32 lostKey = image.AddMessage(lost, Disposition::Lost).blocks[0];
        m_large = NestedMultipartMail(900, 250000);
        m_largeBlocks = image.AddMessage(m_large, Disposition::Indexed).blocks;
        m_texts.push_back(m_large);
        m_keys.push_back(m_largeBlocks[0]);
        m_texts.push_back(lost);
        m_keys.push_back(lostKey);
        image.BuildIndex();
        m_path = Write(image);
        // As an old mail file: a change during the run shows in its modification time.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_path).constData(), kOldTime, 0), 0);
    }

    // A fresh copy of the file, as old, for one run.
    void Copy(QString& path)
    {
        path = m_tmp.filePath("changing.dbx");
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(m_path, path));
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), kOldTime, 0), 0);
    }

    // A new engine that runs `change` once while the large message is decoded: once it was
    // handed out and the small ones before it were output, at the engine's next wait for it.
    void ChangeDuringTheLargeMessage(bool save, std::function<void()> change, bool& changed)
    {
        NewReader();
        changed = false;
        m_rec.onPump = [this, save, change = std::move(change), &changed, ready = 0](CallbackRecorder& r) mutable {
            if (changed || !HasReached(*r.reader, m_largeBlocks.back()) || Output(save) != 3 || ++ready < 2)
                return;
            changed = true;
            change();
        };
    }

    // A new engine that runs `change` once, as soon as it has opened the file.
    void ChangeOnceOpened(std::function<void()> change, bool& changed)
    {
        NewReader();
        changed = false;
        m_reader->m_file.SetOnOpened([change = std::move(change), &changed] {
            if (!std::exchange(changed, true))
                change();
        });
    }

    // After a run: every message listed, or saved; the small ones and the lost one whole, the
    // large one as `large` checks it.
    void ExpectOutput(bool save, const std::function<void(const SavedMessage&)>& large)
    {
        if (!save) {
            EXPECT_EQ(RowKeys(), m_keys);
            return;
        }
        ASSERT_EQ(m_rec.saved.size(), m_texts.size());
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            SCOPED_TRACE(i);
            const SavedMessage& saved = m_rec.saved[i];
            if (m_texts[i] == m_large) {
                large(saved);
                continue;
            }
            EXPECT_FALSE(saved.incomplete);
            EXPECT_TRUE(saved.bytes == m_texts[i]);
        }
    }

    // Messages output so far, by the grid or the save.
    std::size_t Output(bool save) const { return save ? m_rec.saved.size() : std::size_t(m_grid.GetRowCount()); }

    QString m_path;
    std::vector<QByteArray> m_texts; // in output order: the indexed ones, then the lost one
    std::vector<quint64> m_keys;
    QByteArray m_large;
    std::vector<quint32> m_largeBlocks;
};

// 8 bytes of the file's text at `offset` overwritten as another program maps and writes it.
void WriteThroughSharedMapping(const QString& path, off_t offset)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    void* mapped = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED) << std::strerror(errno);
    std::memcpy(static_cast<char*>(mapped) + offset, "CHANGED!", 8);
    EXPECT_EQ(::msync(mapped, std::size_t(st.st_size), MS_SYNC), 0);
    EXPECT_EQ(::munmap(mapped, std::size_t(st.st_size)), 0);
}

TEST_F(ChangedFileTest, TheRunEndsAndSaysTheFileWasChanged)
{
    ExpectEndsWithin(120, [&] {
        Build();
        const std::size_t cutBlock = m_largeBlocks.size() / 2;
        const quint32 cut = m_largeBlocks[cutBlock];
        const qsizetype cutText = qsizetype(cutBlock) * 512;
        // The text of the block at the cut, past its header: the chain stays whole.
        const off_t text = off_t(cut) + 16;
        const auto native = [](const QString& path) { return QFile::encodeName(path); };
        const auto setTimeBack = [&](const QString& path) {
            ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), kOldTime, 0), 0);
        };
        const auto zeros = [&](const QString& path) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(cut));
            ASSERT_EQ(file.write(QByteArray(qsizetype(file.size() - cut), '\0')), file.size() - cut);
        };
        struct Damage
        {
            const char* name;
            std::function<void(const QString&)> change;
            bool cutShort = false; // else the large message keeps its length
            bool onceOpened = false; // else while the large message is decoded
        };
        const Damage damages[] = {
            {"cut short", [&](const QString& path) { ASSERT_EQ(::truncate(native(path).constData(), cut), 0); }, true},
            {"overwritten with zeros", zeros},
            // As a copy that keeps times does.
            {"overwritten with zeros, its time set back",
             [&](const QString& path) {
                 WaitForTheClockToPassStatusChange(path);
                 zeros(path);
                 setTimeBack(path);
             }},
            // The kernel notes no write made through a mapping; the modification time moves.
            {"8 bytes written through a shared mapping", [&](const QString& path) { WriteThroughSharedMapping(path, text); }},
            {"touched", [&](const QString& path) { ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), nullptr, 0), 0); }},
            // Between the opening and the first read, its time set back: only the write tells.
            {"8 bytes written as it is opened, its time set back",
             [&](const QString& path) {
                 WaitForTheClockToPassStatusChange(path);
                 const int fd = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC);
                 ASSERT_GE(fd, 0) << std::strerror(errno);
                 EXPECT_EQ(::pwrite(fd, "CHANGED!", 8, text), 8);
                 ::close(fd);
                 setTimeBack(path);
             },
             false, true},
        };
        for (const bool save : {false, true}) {
            for (const Damage& d : damages) {
                SCOPED_TRACE(std::string(save ? "save, " : "list, ") + d.name);
                QString path;
                Copy(path);
                bool damaged = false;
                const auto change = [&] { d.change(path); };
                if (d.onceOpened)
                    ChangeOnceOpened(change, damaged);
                else
                    ChangeDuringTheLargeMessage(save, change, damaged);
                EXPECT_FALSE(save ? Save(path, SAVERANGE_ALL) : List(path));
                EXPECT_TRUE(damaged);
                EXPECT_EQ(m_reader->GetLastError(), "The file was changed by another program while it was read");
                ExpectOutput(save, [&](const SavedMessage& saved) {
                    // The text up to the damage, incomplete, or all of it when its message file
                    // was written before (a large one is then parsed from that file); bytes
                    // written read as the file's bytes. A read made just before the cut may have
                    // taken the page past it too: still the message's own text, never more.
                    if (d.cutShort) {
                        EXPECT_TRUE(m_large.startsWith(saved.bytes)) << saved.bytes.size();
                        EXPECT_EQ(saved.incomplete, saved.bytes != m_large);
                    }
                    EXPECT_GE(saved.bytes.size(), cutText);
                    EXPECT_TRUE(saved.bytes.left(cutText) == m_large.left(cutText));
                });
            }
        }
    });
}

// A chmod that keeps the mode, a hard link made and removed (as a backup tool does), an extended
// attribute set: the status change time moves on, no byte changes, every message is output whole.
TEST_F(ChangedFileTest, AChangeOfTheFileStatusAloneLeavesTheRunComplete)
{
    ExpectEndsWithin(120, [&] {
        Build();
        const auto native = [](const QString& path) { return QFile::encodeName(path); };
        // Some file systems refuse extended attributes; that row is then left out.
        const QByteArray probe = native(m_tmp.filePath("probe"));
        ASSERT_TRUE(QFile(m_tmp.filePath("probe")).open(QIODevice::WriteOnly));
        const bool xattrs = ::setxattr(probe.constData(), "user.probe", "1", 1, 0) == 0;
        if (!xattrs)
            std::cout << "[  NOTE    ] extended attributes refused here (" << std::strerror(errno) << "): that row is skipped\n";
        const struct
        {
            const char* name;
            std::function<int(const QByteArray&)> change; // 0 when done
            bool runs;
        } changes[] = {
            {"chmod keeping the mode", [](const QByteArray& path) { return ::chmod(path.constData(), 0644); }, true},
            {"hard link made and removed",
             [](const QByteArray& path) {
                 const QByteArray link = path + ".bak";
                 return ::link(path.constData(), link.constData()) == 0 ? ::unlink(link.constData()) : -1;
             },
             true},
            {"extended attribute set",
             [](const QByteArray& path) { return ::setxattr(path.constData(), "user.backup", "done", 4, 0); }, xattrs},
        };
        for (const bool save : {false, true}) {
            for (const auto& c : changes) {
                if (!c.runs)
                    continue;
                SCOPED_TRACE(std::string(save ? "save, " : "list, ") + c.name);
                QString path;
                Copy(path);
                ASSERT_EQ(::chmod(native(path).constData(), 0644), 0);
                bool changed = false;
                ChangeDuringTheLargeMessage(save, [&] {
                    WaitForTheClockToPassStatusChange(path);
                    const qint64 before = StatusChanged(path);
                    ASSERT_EQ(c.change(native(path)), 0) << std::strerror(errno);
                    ASSERT_NE(StatusChanged(path), before); // else this row would show nothing
                }, changed);
                EXPECT_TRUE(save ? Save(path, SAVERANGE_ALL) : List(path)) << m_reader->GetLastError().toStdString();
                EXPECT_TRUE(changed);
                ExpectOutput(save, [&](const SavedMessage& saved) {
                    EXPECT_FALSE(saved.incomplete);
                    EXPECT_TRUE(saved.bytes == m_large);
                });
            }
        }
    });
}

} // namespace
