// Turning an extracted message into a grid row or a save, and writing preview files.
#include "EngineFixture.h"

#include <QFile>

using namespace dbxtest;

namespace {

// Fixture whose Output helper feeds raw message text straight into OutputMessage without building
// a whole image.
class OutputTest : public EngineTest
{
protected:
    // Writes a message file into the engine's temporary folder and outputs it.
    bool Output(const QByteArray& text, quint32 first, bool deleted, bool save = false)
    {
        // The same file name is used each time, so every call overwrites the text of the one
        // before.
        QFile file(m_tmp.filePath("dd.eml"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // The first block becomes the row key; deleted marks the message as lost.
        return m_reader->OutputMessage(&m_grid, &m_status, save, "dd.eml", first, m_tmp.filePath("dd.eml"), deleted);
    }
};

// Multipart message with two named attachments; the tests use it to expect the attachment image
// and the list of names.
const QByteArray kWithAttachments =
    "From: a@example.com\r\nTo: b@example.com\r\nSubject: two files\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"one.bin\"\r\n\r\nxx\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"two.bin\"\r\n\r\nyy\r\n--b--\r\n";

TEST_F(OutputTest, MessageWithoutFromToAndSubjectIsDropped)
{
    // No From, To or Subject: nothing is listed or shown in the status, yet events are still
    // pumped once.
    EXPECT_FALSE(Output("X-Other: 1\r\n\r\nonly a body\r\n", 0x1000, false));
    EXPECT_EQ(m_grid.GetRowCount(), 0);
    EXPECT_TRUE(m_status.texts.isEmpty());
    EXPECT_EQ(m_rec.pumps, 1);
    // Save mode drops the same message, so the callback is never reached.
    EXPECT_FALSE(Output("X-Other: 1\r\n\r\nbody\r\n", 0x1000, false, true));
    EXPECT_TRUE(m_rec.saved.empty());
}

TEST_F(OutputTest, RowLayoutOfIndexedAndLostMessages)
{
    // Only a To header is present, and that alone is enough to keep the message.
    ASSERT_TRUE(Output("To: b@example.com\r\n\r\nbody\r\n", 0x1000, false));
    // Deleted with a first block of 0x80000000, which must come back as the unsigned key
    // 0x80000000.
    ASSERT_TRUE(Output(kWithAttachments, 0x80000000u, true));
    ASSERT_EQ(m_grid.GetRowCount(), 2);
    EXPECT_EQ(m_rec.pumps, 2);

    const CMailGridRow* indexed = m_grid.GetRow(0);
    EXPECT_TRUE(indexed->GetItem(kColFrom)->GetValue().toString().isEmpty());
    EXPECT_TRUE(indexed->GetItem(kColSubject)->GetValue().toString().isEmpty());
    EXPECT_EQ(indexed->GetItem(kColAttachment)->GetImage(), kNoImage);
    const CMailGridRow* lost = m_grid.GetRow(1);
    EXPECT_EQ(lost->GetItem(kColSubject)->GetValue().toString(), "two files");
    // Image 5 marks a row with attachments; the indexed row without any gets kNoImage.
    EXPECT_EQ(lost->GetItem(kColAttachment)->GetImage(), 5);
    EXPECT_EQ(m_reader->m_mailInfo.m_arrAttachments, (QStringList{"one.bin", "two.bin"}));
    EXPECT_EQ(lost->GetKey(), 0x80000000ull);
    // One status line per listed message, holding its subject; the indexed message has none, so
    // its line is empty.
    EXPECT_EQ(m_status.texts, (QStringList{"", "two files"}));

    for (int column = 0; column < kMailGridColumns; ++column) {
        SCOPED_TRACE(column);
        for (const CMailGridRow* row : {indexed, lost}) {
            // Every cell of both rows gets the checked background, and only the check column can
            // be edited.
            EXPECT_EQ(row->GetItem(column)->GetBackgroundColor(), kRowCheckedBackground);
            EXPECT_EQ(row->GetItem(column)->IsReadOnly(), column != kColCheck);
        }
        EXPECT_EQ(indexed->GetItem(column)->GetTextColor(), kGridDefaultColor);
        // In a lost row only the columns from kColFrom onwards take the lost colour.
        EXPECT_EQ(lost->GetItem(column)->GetTextColor(), column >= kColFrom ? kLostMessageText : kGridDefaultColor);
    }
    EXPECT_TRUE(indexed->IsChecked());
    EXPECT_TRUE(indexed->GetItem(kColCheck)->IsCheckCell());
    EXPECT_EQ(indexed->GetItem(kColIcon)->GetImage(), 0);
    EXPECT_FALSE(lost->GetItem(kColKey)->IsValueShown());
}

TEST_F(OutputTest, SaveModeHandsTheFileToTheCallback)
{
    // Save mode lists no row; the callback receives the file path, the exact bytes and deleted as
    // 1.
    ASSERT_TRUE(Output(kWithAttachments, 0x2000, true, true));
    EXPECT_EQ(m_grid.GetRowCount(), 0);
    ASSERT_EQ(m_rec.saved.size(), 1u);
    EXPECT_EQ(m_rec.saved[0].deleted, 1);
    EXPECT_EQ(m_rec.saved[0].path, m_tmp.filePath("dd.eml"));
    EXPECT_EQ(m_rec.saved[0].bytes, kWithAttachments);
}

TEST_F(OutputTest, PreviewWritesNumberedFilesAndFillsTheRecord)
{
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(kWithAttachments);
    DataBlock empty;
    // A block that holds no bytes, so previewing from it finds no text.
    empty.used = 0;
    const quint32 noData = image.AppendBlock(empty);
    Open(Write(image));

    // The counter moves on before a name is made, so 0 yields tempfil1.mht.
    g_nPreviewFileNumber = 0;
    ASSERT_TRUE(m_reader->PreviewMessage(blocks[0], 0));
    const QString firstFile = m_reader->m_mailInfo.m_strPreviewFile;
    EXPECT_EQ(firstFile, m_tmp.filePath("tempfil1.mht"));
    EXPECT_EQ(m_reader->m_mailInfo.m_strSubject, "two files");
    EXPECT_EQ(m_reader->m_mailInfo.m_strFrom, "a@example.com");
    EXPECT_TRUE(m_reader->m_mailInfo.m_strDate.isEmpty());
    EXPECT_EQ(m_reader->m_mailInfo.m_arrAttachments.size(), 2);
    // Previewing does not mark any block as used.
    EXPECT_TRUE(m_reader->UsedBlocks().empty());

    // A chain without data: the earlier preview file goes, the record is empty, the number moves on.
    EXPECT_FALSE(m_reader->PreviewMessage(noData, 0));
    EXPECT_FALSE(QFile::exists(firstFile));
    EXPECT_TRUE(m_reader->m_mailInfo.m_strPreviewFile.isEmpty());
    EXPECT_TRUE(m_reader->m_mailInfo.m_strSubject.isEmpty());
    // The failed preview still used number 2.
    EXPECT_EQ(g_nPreviewFileNumber, 2);

    // The number wraps after 1000, across engine objects.
    g_nPreviewFileNumber = 999;
    ASSERT_TRUE(m_reader->PreviewMessage(blocks[0], 0));
    // 999 moves on to 1000; a second reader then gets 0, so the counter is shared by all readers
    // and wraps after 1000.
    EXPECT_TRUE(m_reader->m_mailInfo.m_strPreviewFile.endsWith("tempfil1000.mht"));
    CDbxReader other(nullptr);
    other.m_strTempDir = m_reader->m_strTempDir;
    m_reader->m_file.Close();
    ASSERT_TRUE(other.m_file.Open(m_tmp.filePath("test.dbx")));
    ASSERT_TRUE(other.PreviewMessage(blocks[0], 0));
    EXPECT_TRUE(other.m_mailInfo.m_strPreviewFile.endsWith("tempfil0.mht"));
    ASSERT_TRUE(other.PreviewMessage(blocks[0], 0));
    EXPECT_TRUE(other.m_mailInfo.m_strPreviewFile.endsWith("tempfil1.mht"));
}

TEST_F(OutputTest, OutputDeletesTheCurrentPreviewFile)
{
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(kWithAttachments);
    Open(Write(image));
    ASSERT_TRUE(m_reader->PreviewMessage(blocks[0], 0));
    const QString preview = m_reader->m_mailInfo.m_strPreviewFile;
    ASSERT_TRUE(QFile::exists(preview));
    // Outputting a message removes the preview file and clears its name from the record.
    Output(kWithAttachments, blocks[0], false);
    EXPECT_FALSE(QFile::exists(preview));
    EXPECT_TRUE(m_reader->m_mailInfo.m_strPreviewFile.isEmpty());
}

} // namespace

namespace {

TEST_F(OutputTest, PreviewThatCannotReadOrWriteReturnsFalseWithAClearedRecord)
{
    DbxImageBuilder image;
    const auto blocks = image.PutMessage(kWithAttachments);
    const QString path = Write(image);

    m_reader->m_mailInfo.m_strSubject = "stale";
    // The reader has no open file, so the preview fails and the stale subject is cleared.
    EXPECT_FALSE(m_reader->PreviewMessage(blocks[0], 0)); // file not open
    EXPECT_TRUE(m_reader->m_mailInfo.m_strSubject.isEmpty());

    Open(path);
    // A temporary folder that does not exist, so the preview file cannot be written.
    m_reader->m_strTempDir = m_tmp.filePath("missing") + "/";
    EXPECT_FALSE(m_reader->PreviewMessage(blocks[0], 0));
    EXPECT_TRUE(m_reader->m_mailInfo.m_strPreviewFile.isEmpty());
}

} // namespace
