// Opening what is named like a .dbx file but is not a regular file: refused at once, never a wait
// for a writer or a device.
#include "EngineFixture.h"
#include "SpecialFiles.h"

using namespace dbxtest;
using namespace specialfiles;

namespace {

class OpenTypesTest : public EngineTest
{
protected:
    // One message in a well-formed image: the bytes of the regular file in every case.
    static QByteArray Image()
    {
        DbxImageBuilder image;
        image.AddMessage(MailText("the one message"), Disposition::Indexed);
        image.BuildIndex();
        return image.Bytes();
    }
};

TEST_F(OpenTypesTest, OnlyARegularFileOpens)
{
    const QByteArray bytes = Image();
    int n = 0;
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.label);
        const bool regular = c.kind == Kind::Regular;
        QString fifo;
        const QString path = m_tmp.filePath(QStringLiteral("f%1.dbx").arg(n++));
        ASSERT_TRUE(Make(c.kind, path, bytes, fifo));

        {
            FifoHangGuard guard(fifo);
            CDbxFile file;
            EXPECT_EQ(file.Open(path), regular);
            EXPECT_EQ(file.IsOpen(), regular);
            EXPECT_FALSE(guard.Fired()) << "the open waited for a writer";
        }
        for (const bool save : {false, true}) {
            SCOPED_TRACE(save ? "save" : "list");
            NewReader();
            FifoHangGuard guard(fifo);
            const bool processed = save ? Save(path, SAVERANGE_ALL) : List(path);
            EXPECT_FALSE(guard.Fired()) << "the open waited for a writer";
            EXPECT_EQ(processed, regular);
            if (regular) {
                EXPECT_EQ(save ? int(m_rec.saved.size()) : m_grid.GetRowCount(), 1);
            } else {
                EXPECT_EQ(m_reader->GetLastError(), "Unable to open file...");
                EXPECT_EQ(m_grid.GetRowCount(), 0);
                EXPECT_TRUE(m_rec.saved.empty());
            }
        }
    }
}

} // namespace
