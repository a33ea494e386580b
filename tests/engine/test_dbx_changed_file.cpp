// Another program may cut or overwrite a .dbx file while it is listed or saved (the engine's lock
// is advisory), and then set the file's time back. The run still ends, outputs every message
// before the damage, and says that parts of the file could not be read.
#include "CraftedMail.h"
#include "EngineFixture.h"
#include "QStringPrinter.h"
#include "Watchdog.h"

#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dbxtest;

namespace {

// File times come from a clock that moves on in ticks of a few milliseconds: a change within the
// tick in which the file was last changed would not show.
void WaitForTheClockToPassStatusChange(const QString& path)
{
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    const auto nanoseconds = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    timespec now {};
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (nanoseconds(now) <= nanoseconds(st.st_ctim));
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
        const timespec old[2] = {{1236070800, 0}, {1236070800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_path).constData(), old, 0), 0);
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
                const QString path = m_tmp.filePath("changing.dbx");
                QFile::remove(path);
                ASSERT_TRUE(QFile::copy(m_path, path));
                const timespec old[2] = {{1236070800, 0}, {1236070800, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);

                NewReader();
                // The damage comes while the large message is decoded: once it was handed out and
                // the small ones before it were output, at the engine's next wait for it.
                int ready = 0;
                bool damaged = false;
                m_rec.onPump = [&](CallbackRecorder& r) {
                    if (damaged || !HasReached(*r.reader, m_largeBlocks.back()) || Output(save) != 3 || ++ready < 2)
                        return;
                    damaged = true;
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
                        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
                    }
                };
                EXPECT_FALSE(save ? Save(path, SAVERANGE_ALL) : List(path));
                EXPECT_TRUE(damaged);
                EXPECT_EQ(m_reader->GetLastError(), "Some parts of the file could not be read");
                if (!save) {
                    EXPECT_EQ(RowKeys(), m_keys);
                    continue;
                }
                ASSERT_EQ(m_rec.saved.size(), m_texts.size());
                for (std::size_t i = 0; i < m_texts.size(); ++i) {
                    SCOPED_TRACE(i);
                    const SavedMessage& saved = m_rec.saved[i];
                    if (m_texts[i] != m_large) {
                        EXPECT_FALSE(saved.incomplete);
                        EXPECT_TRUE(saved.bytes == m_texts[i]);
                        continue;
                    }
                    // The text up to the damage, incomplete, or all of it when its message file
                    // was written before (a large one is then parsed from that file); zeros read
                    // as the file's bytes.
                    if (!d.zeros) {
                        EXPECT_TRUE(saved.bytes.size() == cutText || saved.bytes == m_large) << saved.bytes.size();
                        EXPECT_EQ(saved.incomplete, saved.bytes != m_large);
                    }
                    EXPECT_GE(saved.bytes.size(), cutText);
                    EXPECT_TRUE(saved.bytes.left(cutText) == m_large.left(cutText));
                }
            }
        }
    });
}

} // namespace
