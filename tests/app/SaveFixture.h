#pragma once
// The Save command through the real main window: the Saving Options dialog and the folder
// chooser answered through their own handlers, what the engine hands over for each file as the
// reference, and checks of the .eml folders and the mail store that a save leaves.
#include "FrameFixture.h"
#include "Recorders.h"
#include "app/CommandIds.h"
#include "app/IdentityScan.h"
#include "app/SaveFolders.h"
#include "app/dialogs/OeFolderSelectDlg.h"
#include "app/dialogs/SaveOptionsDlg.h"
#include "platform/maildir/FolderNameFit.h"
#include "platform/maildir/MaildirNamespace.h"
#include "support/QStringPrinter.h"
#include "support/StoreTestFiles.h"
#include "views/PreviewHostDlg.h"
#include "views/PreviewTextPane.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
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

// How many messages the engine reads from a .dbx file: the rows a listing of a private copy
// gives.
inline int ListedMessages(const QString& path)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.dbx");
    EXPECT_TRUE(QFile::copy(path, copy)) << path.toStdString();
    CDbxReader reader(nullptr);
    CMailGrid grid;
    EXPECT_TRUE(reader.ProcessFile(copy, &grid, nullptr, false, nullptr, false)) << path.toStdString();
    return grid.GetRowCount();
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
        m_prompts.dialogAnswers.push_back([this, target, afterOk](QDialog& dialog) {
            auto& dlg = dynamic_cast<CSaveOptionsDlg&>(dialog);
            (dlg.*target)();
            dlg.OnOK();
            if (dlg.result() == QDialog::Accepted)
                m_before = Outputs(dlg.m_nSaveTarget, dlg.m_strFolder, dlg.m_dwOeFolderId);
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

    // Save from the menu or toolbar, as the user gives it. Every save that runs is checked
    // end to end (ExpectEveryMessageAccountedFor).
    bool Save()
    {
        m_before.reset();
        m_removedByTest.clear();
        const QStringList marked = MarkedFiles();
        const std::size_t shown = m_prompts.shown.size();
        const bool handled = m_frame->OnCommand(ID_FILE_SAVE_DBX);
        if (m_before && m_prompts.shown.size() > shown)
            ExpectEveryMessageAccountedFor(marked, m_prompts.shown.back().text);
        return handled;
    }

    // A test that removes files a save wrote tells how many, so that they still count as written.
    void RemovedByTest(const QString& dbxPath, int files) { m_removedByTest[dbxPath] += files; }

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

    // Where a save writes and what was there when the Saving Options dialog accepted.
    struct OutputState
    {
        int target = 0;
        QString folder;                       // .eml target: the destination
        STOREFOLDERID parent = 0;             // store target: the parent folder
        QStringList folders;                  // .eml target: the destination's folders
        std::map<QString, int> storeMessages; // store target: messages per folder directory
        std::set<STOREFOLDERID> storeFolders; // store target: the parent's sub-folders
    };

    // A store folder as the store lists it.
    struct StoreFolder
    {
        STOREFOLDERID id = 0;
        QString name;
        QString dir;
    };

    static int EmlFilesIn(const QString& folder)
    {
        static const QRegularExpression eml(QStringLiteral("^(Deleted )?\\d+\\.eml$"));
        int count = 0;
        for (const QString& name : storetest::FilesIn(folder))
            count += eml.match(name).hasMatch() ? 1 : 0;
        return count;
    }

    OutputState Outputs(int target, const QString& folder, STOREFOLDERID parent) const
    {
        OutputState state { target, folder, parent, {}, {}, {} };
        if (target == SAVETARGET_EMLFILES) {
            state.folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        } else {
            state.storeMessages = StoreMessagesPerFolder();
            for (const StoreFolder& folder : StoreFolders(parent))
                state.storeFolders.insert(folder.id);
        }
        return state;
    }

    std::map<QString, int> StoreMessagesPerFolder() const
    {
        std::map<QString, int> counts;
        QDirIterator it(m_storeRoot, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString dir = it.next();
            counts[dir] = int(storetest::FilesIn(dir + "/cur").size() + storetest::FilesIn(dir + "/new").size());
        }
        return counts;
    }

    // The sub-folders of a store folder, in the order they were made (ids only grow).
    std::vector<StoreFolder> StoreFolders(STOREFOLDERID parent) const
    {
        std::vector<StoreFolder> folders;
        CMaildirStoreNamespace store;
        if (FAILED(store.Initialize(m_storeRoot)))
            return folders;
        FOLDERPROPS props;
        HENUMSTORE handle = 0;
        for (HRESULT hr = store.GetFirstSubFolder(parent, props, handle); hr == S_OK;
             hr = store.GetNextSubFolder(handle, props))
            folders.push_back({ props.dwFolderId, props.szName, store.FolderPath(props.dwFolderId).value_or(QString()) });
        store.GetSubFolderClose(handle);
        std::sort(folders.begin(), folders.end(), [](const StoreFolder& a, const StoreFolder& b) { return a.id < b.id; });
        return folders;
    }

    // Whether a store folder's name is the one a save gives the file at `path`: the path, or, when
    // that is too long for the store, "…" and the path's end, numbered when that was taken.
    static bool NamesPath(const QString& folderName, const QString& path)
    {
        const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        if (folderName == native)
            return true;
        if (!folderName.startsWith(kShortenedMark))
            return false;
        const QString end = folderName.mid(1);
        static const QRegularExpression lastNumber(QStringLiteral("\\(\\d+\\)(?=[^(]*$)"));
        return native.endsWith(end) || native.endsWith(QString(end).remove(lastNumber));
    }

    // The marked file items in the order the save walks them.
    QStringList MarkedFiles()
    {
        QStringList paths;
        for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
            if (IsFileItem(*it) && (CFolderTreeCtrl::GetCheck(*it) || CFolderTreeCtrl::IsBold(*it)))
                paths << (*it)->text(0);
        return paths;
    }

    // The folders this save made under the chosen parent, oldest first.
    std::vector<StoreFolder> NewStoreFolders() const
    {
        std::vector<StoreFolder> made = StoreFolders(m_before->parent);
        std::erase_if(made, [this](const StoreFolder& f) { return m_before->storeFolders.count(f.id) > 0; });
        return made;
    }

    // The messages in the oldest folder this save made for `path` that no earlier file claimed;
    // the folder is claimed.
    static int ClaimStoreFolder(std::vector<StoreFolder>& made, const QString& path)
    {
        const auto folder = std::find_if(made.begin(), made.end(), [&](const StoreFolder& f) { return NamesPath(f.name, path); });
        if (folder == made.end())
            return 0;
        const int messages = int(storetest::FilesIn(folder->dir + "/cur").size() + storetest::FilesIn(folder->dir + "/new").size());
        made.erase(folder);
        return messages;
    }

    // The end-to-end promise of a save: for every marked file, the messages it put on disk or
    // into the store plus the failures the closing text reports for it equal the messages the
    // engine reads from the file; a line that says "no email of it was saved" means none is
    // there. A save the user stopped may leave messages out, but never has more.
    void ExpectEveryMessageAccountedFor(const QStringList& marked, const QString& closing)
    {
        SCOPED_TRACE("closing text: " + closing.toStdString());
        const bool aborted = closing.startsWith(kAborted);
        const bool storeTarget = m_before->target != SAVETARGET_EMLFILES;
        if (storeTarget) {
            // A save writes only into the folders it makes.
            const std::map<QString, int> now = StoreMessagesPerFolder();
            for (const auto& [dir, count] : m_before->storeMessages) {
                const auto it = now.find(dir);
                EXPECT_EQ(it == now.end() ? 0 : it->second, count) << dir.toStdString();
            }
        }
        if (!aborted && !closing.startsWith(kComplete) && !closing.startsWith("Some emails could not be saved:")) {
            // The save ended before its walk (the store could not be opened): nothing is written.
            if (storeTarget) {
                EXPECT_TRUE(NewStoreFolders().empty());
            }
            return;
        }
        const QStringList lines = closing.split('\n');
        static const QRegularExpression counted(QStringLiteral("(\\d+) of (\\d+) emails could not be saved"));
        QStringList newFolders;
        std::vector<StoreFolder> newStoreFolders = storeTarget ? NewStoreFolders() : std::vector<StoreFolder>();
        if (m_before->target == SAVETARGET_EMLFILES)
            for (const QString& f : QDir(m_before->folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!m_before->folders.contains(f))
                    newFolders << f;

        for (const QString& path : marked) {
            SCOPED_TRACE(path.toStdString());
            QString line;
            for (const QString& l : lines)
                if (l.startsWith(path + ": "))
                    line = l;
            const bool noneSaved = line.endsWith("no email of it was saved");
            // A file not read to its end may leave messages out, like a stop.
            const bool unfinished = line.contains(": some parts of the file could not be read;");
            const bool noFolder = noneSaved && (line.contains("could not be created") || line.contains("was not found"));
            // What a file that another program changed held when it was read is not known here:
            // the test that changes it checks what was saved.
            const bool changed = line.contains(": the file was changed by another program ");

            int written = 0;
            if (m_before->target == SAVETARGET_EMLFILES) {
                // Its folder: the first new one its name leads to (numbered as the save numbers them).
                if (!noFolder) {
                    QString name = SaveFileNameOf(path).toUpper();
                    if (name.indexOf(".DBX") <= 0)
                        name += ".DBX";
                    for (int n = 0; n < 100; ++n) {
                        const QString candidate = n == 0 ? name : QString(name).replace(".DBX", QStringLiteral("(%1).DBX").arg(n));
                        if (newFolders.removeOne(candidate)) {
                            written = EmlFilesIn(QDir(m_before->folder).filePath(candidate));
                            break;
                        }
                    }
                }
            } else if (!noFolder) {
                written = ClaimStoreFolder(newStoreFolders, path);
            }
            written += m_removedByTest[path];

            if (noneSaved) {
                EXPECT_EQ(written, 0) << line.toStdString();
                continue;
            }
            if (changed)
                continue;
            const int listed = ListedMessages(path);
            int failed = 0;
            if (const QRegularExpressionMatch m = counted.match(line); m.hasMatch()) {
                failed = m.captured(1).toInt();
                if (!aborted && !unfinished) {
                    EXPECT_EQ(m.captured(2).toInt(), listed) << line.toStdString();
                }
            }
            if (aborted || unfinished)
                EXPECT_LE(written + failed, listed);
            else
                EXPECT_EQ(written + failed, listed) << "written " << written << ", reported " << failed;
        }
        EXPECT_TRUE(newFolders.isEmpty()) << "folders no marked file accounts for: "
                                          << newFolders.join(", ").toStdString();
        for (const StoreFolder& folder : newStoreFolders)
            ADD_FAILURE() << "a store folder no marked file accounts for: " << folder.name.toStdString();
    }

    QTemporaryDir m_dest;
    QTemporaryDir m_storeDir;
    QString m_storeRoot;
    std::optional<OutputState> m_before; // set when the Saving Options dialog accepted
    std::map<QString, int> m_removedByTest;
};

} // namespace savetest
