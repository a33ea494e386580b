#pragma once
// The Save command through the real main window: the Saving Options dialog and the folder
// chooser answered through their own handlers, what the engine hands over for each file as the
// reference, and checks of the .eml folders and the mail store that a save leaves.
#include "FrameFixture.h"
#include "Recorders.h"
#include "app/CommandIds.h"
#include "app/SaveFolders.h"
#include "app/dialogs/OeFolderSelectDlg.h"
#include "app/dialogs/SaveOptionsDlg.h"
#include "platform/maildir/MaildirNamespace.h"
#include "support/StoreTestFiles.h"
#include "views/PreviewHostDlg.h"
#include "views/PreviewTextPane.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace savetest {

inline const QString kComplete = QStringLiteral("Saving process is complete");
inline const QString kAborted = QStringLiteral("Saving aborted by user");

inline QByteArray Sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The manifest's expected bytes: indexed messages in index order, and the lost ones.
struct Manifest
{
    std::vector<QByteArray> indexedSha;
    std::set<QByteArray> lostSha;
};

inline Manifest ReadManifest(const QString& sample)
{
    QFile file(testpaths::sampleDir() + "/" + sample + ".dbx.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<std::pair<int, QByteArray>> indexed;
    Manifest manifest;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("messages").toArray()) {
        const QJsonObject o = v.toObject();
        const QString disposition = o.value("disposition").toString();
        const QByteArray sha = o.value("expected_sha256").toString().toLatin1();
        if (disposition == "indexed")
            indexed.emplace_back(o.value("index_position").toInt(), sha);
        else if (disposition == "lost" || disposition == "deleted")
            manifest.lostSha.insert(sha);
    }
    std::sort(indexed.begin(), indexed.end());
    for (const auto& entry : indexed)
        manifest.indexedSha.push_back(entry.second);
    return manifest;
}

// What the engine hands to the save callback for a sample, in order (on a private copy).
inline std::vector<SavedMessage> EngineSave(const QString& sample)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(sample + ".dbx");
    EXPECT_TRUE(QFile::copy(testpaths::sampleDir() + "/" + sample + ".dbx", copy));
    CDbxReader reader(nullptr);
    CallbackRecorder recorder;
    recorder.Attach(reader);
    reader.m_nSaveRange = SAVERANGE_ALL;
    EXPECT_TRUE(reader.ProcessFile(copy, nullptr, nullptr, true, nullptr, true));
    return recorder.saved;
}

// A folder of .eml files holds exactly the messages the engine handed over, numbered in order,
// byte for byte; the indexed ones are the manifest's in index order, the lost ones its lost ones.
inline void ExpectEmlFolder(const QString& folder, const QString& sample)
{
    SCOPED_TRACE(folder.toStdString());
    const std::vector<SavedMessage> expected = EngineSave(sample);
    ASSERT_FALSE(expected.empty());
    QStringList names;
    for (std::size_t i = 0; i < expected.size(); ++i)
        names << EmlFileName(int(i), expected[i].deleted != 0);
    QStringList sortedNames = names;
    sortedNames.sort();
    ASSERT_EQ(storetest::FilesIn(folder), sortedNames);

    const Manifest manifest = ReadManifest(sample);
    auto nextIndexed = manifest.indexedSha.begin();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(names[int(i)].toStdString());
        const QByteArray bytes = storetest::ReadFile(folder + "/" + names[int(i)]);
        EXPECT_EQ(bytes, expected[i].bytes);
        if (expected[i].deleted) {
            EXPECT_TRUE(manifest.lostSha.count(Sha(bytes)));
        } else {
            nextIndexed = std::find(nextIndexed, manifest.indexedSha.end(), Sha(bytes));
            EXPECT_NE(nextIndexed, manifest.indexedSha.end()) << "not the next indexed message of the manifest";
        }
    }
}

class SaveTest : public frametest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_TRUE(m_dest.isValid());
        ASSERT_TRUE(m_storeDir.isValid());
        m_storeRoot = m_storeDir.filePath("Maildir");
        QSettings().setValue(QStringLiteral("StoreRoot"), m_storeRoot);
    }

    void TearDown() override
    {
        FrameTest::TearDown();
        g_bBusy = false;
    }

    // The Saving Options dialog answered with "Save as EML" and the browser with `folder`;
    // `afterOk` runs once the dialog has accepted, before the save begins.
    void AnswerEml(const QString& folder, std::function<void()> afterOk = {})
    {
        m_prompts.folderAnswers.push_back(folder);
        AnswerOptions(&CSaveOptionsDlg::OnSaveAsEml, afterOk);
    }

    // "Save as DBX" and, in the chooser, the store folder named `parent`.
    void AnswerStore(const QString& parent, std::function<void()> afterOk = {})
    {
        AnswerOptions(&CSaveOptionsDlg::OnSaveAsDbx, afterOk);
        m_prompts.dialogAnswers.push_back([parent](QDialog& dialog) {
            auto& chooser = dynamic_cast<COeFolderSelectDlg&>(dialog);
            const auto found = chooser.m_wndTree->findItems(parent, Qt::MatchExactly | Qt::MatchRecursive);
            if (!found.isEmpty())
                found.front()->setSelected(true);
            chooser.OnOK();
            return chooser.result();
        });
    }

    void AnswerOptions(void (CSaveOptionsDlg::*target)(), std::function<void()> afterOk)
    {
        m_prompts.dialogAnswers.push_back([target, afterOk](QDialog& dialog) {
            auto& dlg = dynamic_cast<CSaveOptionsDlg&>(dialog);
            (dlg.*target)();
            dlg.OnOK();
            if (afterOk)
                afterOk();
            return dlg.result();
        });
    }

    // A store folder under the root for the chooser to offer; returns its id.
    STOREFOLDERID MakeStoreFolder(const QString& name)
    {
        CMaildirStoreNamespace store;
        STOREFOLDERID id = 0;
        EXPECT_EQ(store.Initialize(m_storeRoot), S_OK);
        EXPECT_EQ(store.CreateFolder(0, name, id), S_OK);
        return id;
    }

    // Save from the menu or toolbar, as the user gives it.
    bool Save() { return m_frame->OnCommand(ID_FILE_SAVE_DBX); }

    // Leaves only the named samples marked (checked and bold); the others unchecked, not bold.
    void MarkOnly(const QStringList& samples)
    {
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
            if ((*it)->childCount() > 0)
                continue;
            const bool keep = std::any_of(samples.begin(), samples.end(), [&](const QString& s) {
                return (*it)->text(0).endsWith(QDir::separator() + s + ".dbx");
            });
            CFolderTreeCtrl::SetCheck(*it, keep);
            CFolderTreeCtrl::SetBold(*it, keep);
        }
    }

    QString PreviewText() { return Preview().GetPreviewHost()->TextPane()->toPlainText(); }

    // The folders directly in the destination, sorted.
    QStringList DestFolders() const
    {
        return QDir(m_dest.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dest;
    QTemporaryDir m_storeDir;
    QString m_storeRoot;
};

} // namespace savetest
