// Saving a whole .dbx file into a new store folder named with its path.
#include "engine/store/StoreSave.h"
#include "platform/maildir/MaildirNamespace.h"

#include "support/StoreTestFiles.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(StoreSave, EveryMessageOfTheFileGoesIntoOneNewFolder)
{
    const QString sample = testpaths::sampleDir() + "/basic.dbx";
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "sample file missing: " << sample.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The engine's working files go to a folder of this test alone, away from other test
    // programs that run at the same time (read once, by the first engine object).
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString dbx = tmp.filePath("Inbox.dbx");
    ASSERT_TRUE(QFile::copy(sample, dbx));
    const QJsonArray manifest = QJsonDocument::fromJson(storetest::ReadFile(sample + ".json")).object()["messages"].toArray();

    const QString root = tmp.filePath("Maildir");
    const StoreSaveResult result = SaveDbxIntoStore(root, dbx);
    ASSERT_TRUE(result.folderCreated);
    EXPECT_TRUE(result.processed);
    EXPECT_EQ(result.failed, 0);

    CMaildirStoreNamespace store;
    ASSERT_EQ(store.Initialize(root), S_OK);
    FOLDERPROPS props;
    ASSERT_EQ(store.GetFolderProperties(result.folderId, props), S_OK);
    EXPECT_EQ(props.szName, dbx);
    const QString cur = *store.FolderPath(result.folderId) + "/cur/";
    const QStringList files = storetest::FilesIn(cur);
    EXPECT_EQ(files.size(), result.imported);

    // Each committed file holds the bytes of a message of the file: an indexed one unflagged,
    // a lost one flagged and read.
    std::set<QByteArray> indexed, other;
    for (const QJsonValue& m : manifest)
        (m["disposition"].toString() == "indexed" ? indexed : other).insert(m["expected_sha256"].toString().toLatin1());
    int flagged = 0;
    for (const QString& name : files) {
        const QByteArray hash = QCryptographicHash::hash(storetest::ReadFile(cur + name), QCryptographicHash::Sha256).toHex();
        if (name.endsWith(":2,")) {
            EXPECT_TRUE(indexed.count(hash)) << name.toStdString();
        } else {
            EXPECT_TRUE(name.endsWith(":2,FS")) << name.toStdString();
            EXPECT_TRUE(other.count(hash)) << name.toStdString();
            ++flagged;
        }
    }
    EXPECT_GT(flagged, 0);
    EXPECT_GT(int(files.size()) - flagged, 0);

    // Saving the same file again never merges into the first folder.
    EXPECT_FALSE(SaveDbxIntoStore(root, dbx).folderCreated);
    EXPECT_EQ(storetest::FilesIn(cur).size(), files.size());
}

} // namespace
