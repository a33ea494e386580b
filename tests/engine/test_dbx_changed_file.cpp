// Another program may cut or overwrite a .dbx file while it is listed or saved (the engine's lock
// is advisory), and then set the file's time back. The run still ends, outputs every message
// before the damage, and says that parts of the file could not be read. A change of the file's
// status alone (mode, links, extended attributes) changes no byte: that run ends complete.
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
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

TEST_F(ChangedFileTest, TheRunEndsAndSaysPartsCouldNotBeRead)
{
    ExpectEndsWithin(120, [&] {
        Build();
        const std::size_t cutBlock = m_largeBlocks.size() / 2;
        const quint32 cut = m_largeBlocks[cutBlock];
        const qsizetype cutText = qsizetype(cutBlock) * 512;
        struct Damage
        {
            const char* name;
            bool zeros;    // else the file is cut short
            bool timeBack; // the writer then sets the modification time back, as a copy that keeps times does
        };
        for (const bool save : {false, true}) {
            for (const Damage& d : {Damage{"cut short", false, false}, Damage{"overwritten with zeros", true, false},
                                    Damage{"overwritten with zeros, its time set back", true, true}}) {
                SCOPED_TRACE(std::string(save ? "save, " : "list, ") + d.name);
                QString path;
                Copy(path);
                bool damaged = false;
                ChangeDuringTheLargeMessage(save, [&] {
                    if (d.timeBack)
                        WaitForTheClockToPassStatusChange(path);
                    if (d.zeros) {
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        ASSERT_TRUE(file.seek(cut));
                        ASSERT_EQ(file.write(QByteArray(qsizetype(file.size() - cut), '\0')), file.size() - cut);
                    } else {
                        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), cut), 0);
                    }
                    if (d.timeBack) {
                        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), kOldTime, 0), 0);
                    }
                }, damaged);
                EXPECT_FALSE(save ? Save(path, SAVERANGE_ALL) : List(path));
                EXPECT_TRUE(damaged);
                EXPECT_EQ(m_reader->GetLastError(), "Some parts of the file could not be read");
                ExpectOutput(save, [&](const SavedMessage& saved) {
                    // The text up to the damage, incomplete, or all of it when its message file
                    // was written before (a large one is then parsed from that file); zeros read
                    // as the file's bytes.
                    if (!d.zeros) {
                        EXPECT_TRUE(saved.bytes.size() == cutText || saved.bytes == m_large) << saved.bytes.size();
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
