// Listing a .dbx file from the folder tree, previewing its messages, stopping a listing, and
// files that cannot be listed.
#include "DbxSynth.h"
#include "FailingRun.h"
#include "FrameFixture.h"
#include "Recorders.h"
#include "app/IdentityScan.h"
#include "views/CaptionBar.h"
#include "views/PreviewHostDlg.h"
#include "views/PreviewTextPane.h"
#include "views/WebBrowser2.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

using namespace frametest;

namespace {

const QString kClickToPreview = QStringLiteral("Click on mail items to view preview");

struct ExpectedRow
{
    quint64 key = 0;
    bool lost = false;
    QString from, subject, date;
    bool attachment = false;
};

ExpectedRow Describe(const CMailGridRow& row)
{
    return {row.GetKey(), row.GetItem(kColFrom)->GetTextColor() == kLostMessageText,
            row.GetItem(kColFrom)->GetValue().toString(), row.GetItem(kColSubject)->GetValue().toString(),
            row.GetItem(kColDate)->GetValue().toString(), row.GetItem(kColAttachment)->GetImage() == 5};
}

bool operator==(const ExpectedRow& a, const ExpectedRow& b)
{
    return a.key == b.key && a.lost == b.lost && a.from == b.from && a.subject == b.subject && a.date == b.date
        && a.attachment == b.attachment;
}

std::ostream& operator<<(std::ostream& os, const ExpectedRow& r)
{
    return os << r.key << (r.lost ? " lost " : " ") << qPrintable(r.from) << " | " << qPrintable(r.subject);
}

// What the engine itself lists for a file, on a copy of its own.
class Reference
{
public:
    explicit Reference(const QString& path) : m_reader(nullptr)
    {
        m_rec.Attach(m_reader);
        m_reader.ProcessFile(path, &m_grid, &m_status, false, nullptr, false);
    }
    std::vector<ExpectedRow> Rows() const
    {
        std::vector<ExpectedRow> rows;
        for (int i = 0; i < m_grid.GetRowCount(); ++i)
            rows.push_back(Describe(*m_grid.GetRow(i)));
        return rows;
    }
    DbxMailInfo Preview(quint64 key)
    {
        m_reader.PreviewMessage(quint32(key), 0);
        return m_reader.m_mailInfo;
    }

private:
    CDbxReader m_reader;
    CallbackRecorder m_rec;
    CMailGrid m_grid;
    RecordingStatus m_status;
};

// The manifest's dispositions by first block, and the indexed messages in index order.
struct Manifest
{
    std::map<quint32, QString> disposition;
    std::vector<quint32> indexedInOrder;
};

Manifest ReadManifest(const QString& name)
{
    QFile file(testpaths::sampleDir() + "/" + name + ".dbx.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Manifest m;
    std::map<int, quint32> byPosition;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("messages").toArray()) {
        const QJsonObject o = v.toObject();
        const quint32 first = quint32(o.value("first").toDouble());
        m.disposition[first] = o.value("disposition").toString();
        if (o.contains("index_position"))
            byPosition[o.value("index_position").toInt()] = first;
    }
    for (const auto& [position, first] : byPosition)
        m.indexedInOrder.push_back(first);
    return m;
}

QString PageText(CWebBrowser2& browser)
{
    QString text;
    bool done = false;
    browser.view()->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    WaitFor([&] { return done; });
    return text.simplified();
}

QStringList ShownAttachments(const CTorvaneMailPreviewView& preview)
{
    QStringList names;
    for (int i = 0; i < preview.m_wndAttachments->count(); ++i)
        names << preview.m_wndAttachments->item(i)->text();
    return names;
}

class ListTest : public FrameTest
{
protected:
    void ExpectIdleAfterListing()
    {
        EXPECT_FALSE(g_bBusy);
        EXPECT_TRUE(Tree().isEnabled());
        EXPECT_TRUE(GridCtrl().isEnabled());
        EXPECT_TRUE(m_frame->m_pProgressDlg->IsHidePending() || m_frame->m_pProgressDlg->isHidden());
    }

    QString Caption() { return m_frame->m_pListView->CaptionText(); }
};

TEST_F(ListTest, EverySampleListsTheEnginesRowsIndexedInIndexOrderThenLostInRed)
{
    StartFrame();
    for (const char* name : {"basic", "deep-tree", "varied"}) {
        SCOPED_TRACE(name);
        QTreeWidgetItem* item = FileItem(name);
        ClickLabel(item); // the label click lists the file
        ExpectIdleAfterListing();
        EXPECT_TRUE(m_prompts.Messages().isEmpty());
        EXPECT_EQ(m_frame->m_strListedFile, item->text(0));
        EXPECT_TRUE(g_bListHasRows);

        Reference reference(CopySample(name, QString::fromLatin1(name) + "-ref.dbx"));
        const auto expected = reference.Rows();
        ASSERT_EQ(Grid().GetRowCount(), int(expected.size()));
        const Manifest manifest = ReadManifest(name);
        std::size_t nextIndexed = 0;
        bool inLost = false;
        for (int r = 0; r < Grid().GetRowCount(); ++r) {
            const CMailGridRow* row = Grid().GetRow(r);
            const ExpectedRow got = Describe(*row);
            EXPECT_EQ(got, expected[std::size_t(r)]) << "row " << r;
            const QString disposition = manifest.disposition.count(quint32(got.key)) ? manifest.disposition.at(quint32(got.key)) : "";
            if (got.lost) {
                inLost = true;
                EXPECT_TRUE(disposition == "lost" || disposition == "deleted") << qPrintable(disposition);
            } else {
                EXPECT_FALSE(inLost) << "indexed row after lost rows";
                while (nextIndexed < manifest.indexedInOrder.size() && manifest.indexedInOrder[nextIndexed] != got.key)
                    ++nextIndexed;
                ASSERT_LT(nextIndexed, manifest.indexedInOrder.size()) << "row " << r << " out of index order";
            }
            // The item is checked: every row comes up checked and grey.
            EXPECT_TRUE(row->IsChecked());
            EXPECT_TRUE(RowIsGrey(row));
        }
        EXPECT_TRUE(inLost);
        EXPECT_TRUE(Caption().contains(QString::number(Grid().GetRowCount()))) << qPrintable(Caption());
        EXPECT_TRUE(Caption().contains(item->text(0))) << qPrintable(Caption());
    }
}

TEST_F(ListTest, PreviewOfAnIndexedAndOfALostRowShowsItsFieldsAndRendersItsBody)
{
    StartFrame();
    QTreeWidgetItem* item = FileItem("varied");
    List(item);
    EXPECT_EQ(Preview().GetPreviewHost()->TextPane()->toPlainText(), kClickToPreview);
    Reference reference(CopySample("varied", "varied-ref.dbx"));

    // An indexed row with attachments, and a lost row.
    CMailGridRow* indexed = nullptr;
    CMailGridRow* lost = nullptr;
    for (int r = 0; r < Grid().GetRowCount(); ++r) {
        CMailGridRow* row = Grid().GetRow(r);
        const ExpectedRow d = Describe(*row);
        if (!d.lost && d.attachment && !indexed)
            indexed = row;
        if (d.lost && !d.subject.isEmpty() && !lost)
            lost = row;
    }
    ASSERT_TRUE(indexed && lost);

    CWebBrowser2& browser = *Preview().GetPreviewHost()->Browser();
    for (CMailGridRow* row : {indexed, lost}) {
        SCOPED_TRACE(row == lost ? "lost" : "indexed");
        const DbxMailInfo want = reference.Preview(row->GetKey());
        ASSERT_FALSE(want.m_strPreviewFile.isEmpty());
        bool loaded = false;
        auto connection = QObject::connect(&browser, &CWebBrowser2::loadFinished, [&](bool ok) { loaded = ok; });
        ClickCell(row, kColSubject);
        EXPECT_EQ(Preview().m_strFrom, want.m_strFrom);
        EXPECT_EQ(Preview().m_strSubject, want.m_strSubject);
        EXPECT_EQ(Preview().m_strTo, want.m_strTo);
        EXPECT_EQ(Preview().m_strDateLine, QString());
        QStringList names;
        for (QString name : want.m_arrAttachments)
            names.prepend(name.contains('.') ? name : name + ".eml");
        EXPECT_EQ(ShownAttachments(Preview()), names);
        EXPECT_EQ(Preview().HasAttachmentList(), !names.isEmpty());
        EXPECT_TRUE(Tree().isEnabled());
        EXPECT_TRUE(GridCtrl().isEnabled());

        ASSERT_TRUE(WaitFor([&] { return loaded; })) << "the message page did not load";
        QObject::disconnect(connection);
        // The page shows the message's body.
        const QString body = want.m_strHtmlBody.isEmpty() ? want.m_strTextBody
                                                          : QTextDocumentFragment::fromHtml(want.m_strHtmlBody).toPlainText();
        const QStringList words = body.simplified().split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(words.size(), 3);
        const QString snippet = words.mid(0, 3).join(' ');
        EXPECT_TRUE(PageText(browser).contains(snippet)) << qPrintable(snippet) << " not in " << qPrintable(PageText(browser).left(300));
    }
}

TEST_F(ListTest, FoldersListNothingAndSayNothing)
{
    StartFrame();
    QTreeWidgetItem* root = Tree().topLevelItem(0);
    for (QTreeWidgetItem* item : {root, root->child(0), root->child(0)->child(0)}) {
        SCOPED_TRACE(qPrintable(item->text(0)));
        List(FileItem("basic"));
        ASSERT_TRUE(g_bListHasRows);
        ClickLabel(item);
        EXPECT_EQ(Grid().GetRowCount(), 0);
        EXPECT_FALSE(g_bListHasRows);
        EXPECT_EQ(m_frame->m_strListedFile, item->text(0));
        EXPECT_EQ(Caption(), item->text(0));
        ExpectIdleAfterListing();
        EXPECT_FALSE(m_frame->IsCommandEnabled(ID_SELECT_ALL_ITEMS));
        EXPECT_FALSE(m_frame->IsCommandEnabled(ID_UNSELECT_ALL_ITEMS));
    }
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
}

TEST_F(ListTest, AFileThatCannotBeOpenedIsReportedNotShownAsEmpty)
{
    StartFrame();
    QTreeWidgetItem* locked = FileItem("basic");
    QTreeWidgetItem* vanished = FileItem("deep-tree");

    // Another program holds the file.
    const int fd = ::open(QFile::encodeName(locked->text(0)).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    List(locked);
    ::close(fd);
    // The file went away after the scan.
    const QString moved = vanished->text(0) + ".moved";
    ASSERT_TRUE(QFile::rename(vanished->text(0), moved));
    List(vanished);
    ASSERT_TRUE(QFile::rename(moved, vanished->text(0)));

    EXPECT_EQ(m_prompts.Messages(), (QStringList{locked->text(0) + "\r\nUnable to open file...",
                                                 vanished->text(0) + "\r\nUnable to open file..."}));
    EXPECT_EQ(Grid().GetRowCount(), 0);
    EXPECT_FALSE(g_bListHasRows);
    EXPECT_EQ(Caption(), vanished->text(0));
    ExpectIdleAfterListing();

    // Once the other program lets go, the file lists; listing it twice reopens it cleanly.
    List(locked);
    const int rows = Grid().GetRowCount();
    EXPECT_GT(rows, 0);
    List(locked);
    EXPECT_EQ(Grid().GetRowCount(), rows);
    EXPECT_EQ(m_prompts.Messages().size(), 2);
}

TEST_F(ListTest, AFileReadOnlyInPartKeepsItsRowsAndSaysSo)
{
    StartFrame();
    QTreeWidgetItem* item = FileItem("varied");
    const quint64 size = quint64(QFileInfo(item->text(0)).size());
    // The second half of the file turns unreadable once the listing has started, as a failing
    // disk does; the engine object exists from the listing's first pump on.
    bool failing = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!failing && g_bBusy && m_frame->m_pReader) {
            m_frame->m_pReader->m_file.SetFailingRange(size / 2, size);
            failing = true;
        }
    });
    poll.start();
    List(item);
    poll.stop();

    ASSERT_TRUE(failing);
    EXPECT_GT(Grid().GetRowCount(), 0);
    EXPECT_TRUE(g_bListHasRows);
    EXPECT_EQ(m_prompts.Messages(), QStringList{item->text(0) + "\r\nSome parts of the file could not be read"});
    ExpectIdleAfterListing();
}

// Another program appends to the file while it is listed (the engine's lock is advisory): the
// rows stay, and the window says that the file changed while it was read, also where parts of it
// could not be read as well, since reading it again once it is left alone is what helps.
TEST_F(ListTest, AFileChangedWhileListedKeepsItsRowsAndSaysSo)
{
    StartFrame();
    QTreeWidgetItem* item = FileItem("varied");
    const QString path = item->text(0);
    const quint64 size = quint64(QFileInfo(path).size());
    for (const bool unreadable : { false, true }) {
        SCOPED_TRACE(unreadable ? "parts unreadable as well" : "changed only");
        m_prompts.shown.clear();
        bool changed = false;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (changed || !g_bBusy || !m_frame->m_pReader || !m_frame->m_pReader->m_file.IsOpen())
                return;
            if (unreadable)
                m_frame->m_pReader->m_file.SetFailingRange(size / 2, size);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write("appended"), 8);
            changed = true;
        });
        poll.start();
        List(item);
        poll.stop();
        // The test's own write is undone: the program never writes the file (TearDown).
        ASSERT_TRUE(QFile::resize(path, qint64(size)));

        ASSERT_TRUE(changed);
        EXPECT_GT(Grid().GetRowCount(), 0);
        EXPECT_TRUE(g_bListHasRows);
        EXPECT_EQ(m_prompts.Messages(),
                  QStringList{path + "\r\nThe file was changed by another program while it was read"});
        ExpectIdleAfterListing();
    }
}

class FailingListTest : public FailingRunTest<ListTest>
{
};

// Memory that runs out while the lost messages are listed, and again while the rows that pass
// handed out are added, ends the listing only: the rows so far stay, the window says the file
// was not read to its end, and it lists again.
TEST_F(FailingListTest, AnErrorWhileAFailedPassAddsItsRowsEndsTheListingOnly)
{
    StartFrame();
    QTreeWidgetItem* item = FileItem("slow");
    RunOutOfMemoryInSlow(false);
    List(item);

    EXPECT_EQ(m_prompts.Messages(), QStringList{item->text(0) + "\r\nSome parts of the file could not be read"});
    // The indexed rows, and the first lost one when it was ready before the second error.
    EXPECT_GE(Grid().GetRowCount(), 3);
    EXPECT_LE(Grid().GetRowCount(), 4);
    EXPECT_TRUE(g_bListHasRows);
    ExpectIdleAfterListing();
    EXPECT_EQ(LeftMessageFiles(), QStringList());

    List(FileItem("basic"));
    EXPECT_GT(Grid().GetRowCount(), 0);
    EXPECT_EQ(m_prompts.Messages().size(), 1);
}

class CancelTest : public ListTest
{
protected:
    void BuildDrive() override
    {
        const QString folder = MailFolder(m_drive.path(), kUser, kIdentity);
        QDir().mkpath(folder);
        dbxtest::SynthOptions options;
        options.messages = 3000;
        ASSERT_TRUE(dbxtest::WriteSynthDbx(folder + "/big.dbx", options).has_value());
        Track(folder + "/big.dbx");
    }
};

TEST_F(CancelTest, CancelDuringAListingKeepsTheRowsSoFar)
{
    StartFrame();
    QTreeWidgetItem* item = FileItem("big");
    auto* cancel = m_frame->m_pProgressDlg->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    int rowsAtCancel = -1;
    std::vector<BlockRef> usedAtCancel; // what the engine had read when the stop came
    bool sawBusyWindow = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (rowsAtCancel < 0 && g_bBusy && Grid().GetRowCount() >= 5) {
            sawBusyWindow = m_frame->m_pProgressDlg->isVisible() && !Tree().isEnabled() && !GridCtrl().isEnabled();
            rowsAtCancel = Grid().GetRowCount();
            QTest::mouseClick(cancel, Qt::LeftButton);
            if (m_frame->m_pReader && m_frame->m_pReader->m_bAbort)
                usedAtCancel = m_frame->m_pReader->UsedBlocks();
        }
    });
    poll.start();
    List(item);
    poll.stop();

    ASSERT_GE(rowsAtCancel, 5) << "the listing ended before the pump let the test in";
    EXPECT_TRUE(sawBusyWindow);
    const int rows = Grid().GetRowCount();
    EXPECT_GE(rows, rowsAtCancel);
    std::vector<quint64> keys;
    for (int i = 0; i < rows; ++i)
        keys.push_back(Grid().GetRow(i)->GetKey());
    EXPECT_TRUE(m_frame->m_bStopSave);
    EXPECT_TRUE(g_bListHasRows);
    EXPECT_TRUE(Caption().contains(QString::number(rows))) << qPrintable(Caption());
    ExpectIdleAfterListing();
    // The stop was the user's: no error is reported.
    for (const QString& text : m_prompts.Messages())
        EXPECT_FALSE(text.contains("Unable")) << qPrintable(text);

    // Exactly the messages read before the stop are listed, in file order: those whose first
    // block the engine had reached, and no other.
    ASSERT_FALSE(usedAtCancel.empty());
    List(item);
    std::vector<quint64> read;
    for (int i = 0; i < Grid().GetRowCount(); ++i) {
        const quint64 key = Grid().GetRow(i)->GetKey();
        if (std::any_of(usedAtCancel.begin(), usedAtCancel.end(), [key](const BlockRef& b) { return b.Offset() == key; }))
            read.push_back(key);
    }
    EXPECT_EQ(keys, read);
}

} // namespace
