// The Save command: marked .dbx files into new mail-store folders or folders of .eml files.
#include "app/MainFrame.h"

#include "app/AppSettings.h"
#include "app/IdentityScan.h"
#include "app/PumpMessages.h"
#include "app/ReaderRun.h"
#include "app/SaveFolders.h"
#include "app/SaveReport.h"
#include "app/SaveWorkflow.h"
#include "app/UserPrompts.h"
#include "app/dialogs/ProgressDlg.h"
#include "app/dialogs/SaveOptionsDlg.h"
#include "engine/dbx/DbxReader.h"
#include "engine/save/MessageCopier.h"
#include "platform/maildir/StoreNamespace.h"
#include "views/FolderTreeCtrl.h"
#include "views/PreviewHostDlg.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kBusy = QStringLiteral("Please let the current process finish.");
const QString kNothingMarked = QStringLiteral("Please select folder");
const QString kNoStore = QStringLiteral("Some problem occur while saving");

// The tally of the save that runs now (one at a time: the busy flag keeps a second one out);
// null outside the tree walk.
CSaveReport* g_pSaveReport = nullptr;

CSaveReport& Report()
{
    static CSaveReport outsideSave; // a callback outside a save counts into nothing that is shown
    return g_pSaveReport ? *g_pSaveReport : outsideSave;
}

// The copies of the current file's messages into its disk folder; null outside the save of a file
// into .eml files.
CMessageCopier* g_pCopies = nullptr;

void CountMessage(bool saved, bool incomplete)
{
    if (!saved)
        Report().MessageFailed();
    else if (incomplete)
        Report().MessageSavedIncomplete();
    else
        Report().MessageSaved();
}

void CountEndedCopies(CMessageCopier& copies)
{
    const CMessageCopier::Tally ended = copies.TakeEnded();
    for (int i = 0; i < ended.failed; ++i)
        CountMessage(false, false);
    for (int i = 0; i < ended.saved; ++i)
        CountMessage(true, i < ended.incomplete);
    if (ended.error != 0)
        Report().FailureReason(qt_error_string(ended.error));
}

// The copies of one file's messages, made on threads of their own: every one has ended and is
// counted before the file's save ends, whichever way it ends.
class CFileCopies
{
public:
    explicit CFileCopies(CMainFrame& frame)
        : m_frame(frame)
    {
        g_pCopies = &m_copier;
    }
    ~CFileCopies()
    {
        Finish(false);
        g_pCopies = nullptr;
    }
    CFileCopies(const CFileCopies&) = delete;
    CFileCopies& operator=(const CFileCopies&) = delete;

    // Waits for the copies handed over, pumping meanwhile when asked to.
    void Finish(bool pump = true)
    {
        while (!m_copier.WaitAllEnded(std::chrono::milliseconds(20))) {
            if (pump)
                PumpMessages(&m_frame);
        }
        CountEndedCopies(m_copier);
    }

private:
    CMainFrame& m_frame;
    CMessageCopier m_copier;
};

// Hands the message's file over to be copied under its number, which is taken now, in message order.
void CopyMessage(CMainFrame& frame, CDbxReader& reader, bool deleted)
{
    const QString target = frame.m_strOutputDir + EmlFileName(g_nEmlCounter, deleted);
    ++g_nEmlCounter; // also for a message not saved: the numbers stay those of the messages
    // A message that was read but whose file could not be written (a full temporary folder)
    // comes with no file: it is counted as not saved.
    CMessageFile file = reader.TakeMessageFile();
    if (file.IsEmpty() || !g_pCopies) {
        CountMessage(false, false);
        return;
    }
    g_pCopies->Copy(std::move(file), target, reader.m_bMessageIncomplete);
    CountEndedCopies(*g_pCopies);
}

bool IsMarked(const QTreeWidgetItem* item)
{
    return CFolderTreeCtrl::GetCheck(item) || CFolderTreeCtrl::IsBold(item);
}

int CountMarkedLeaves(const QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        return IsMarked(item) ? 1 : 0;
    int count = 0;
    for (int i = 0; i < item->childCount(); ++i)
        count += CountMarkedLeaves(item->child(i));
    return count;
}

QTreeWidgetItem* NextSibling(QTreeWidgetItem* item)
{
    if (QTreeWidgetItem* parent = item->parent())
        return parent->child(parent->indexOfChild(item) + 1);
    QTreeWidget* tree = item->treeWidget();
    return tree ? tree->topLevelItem(tree->indexOfTopLevelItem(item) + 1) : nullptr;
}

// The busy flag and the tally for the length of the tree walk, cleared on every way out.
struct WalkScope
{
    explicit WalkScope(CSaveReport& report)
    {
        g_bBusy = true;
        g_pSaveReport = &report;
    }
    ~WalkScope()
    {
        g_pSaveReport = nullptr;
        g_bBusy = false;
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
};

// Makes the destination of one file's messages: a new store folder (named with the file's full
// path) or a new disk folder. False, with the file reported, when it cannot be made; the file's
// messages then go nowhere rather than into another folder.
bool PrepareDestination(CMainFrame& frame, const QString& path)
{
    CDbxReader& reader = *frame.m_pReader;
    if (frame.m_nSaveTarget == SAVETARGET_OEFOLDER) {
        const QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        STOREFOLDERID folderId = 0;
        const HRESULT created = frame.m_pStoreNamespace
                                  ? frame.m_pStoreNamespace->CreateFolder(frame.m_dwOeParentFolder, name, folderId)
                                  : E_FAIL;
        if (created == STORE_E_ALREADYEXISTS) {
            Report().FolderExists(name);
            return false;
        }
        if (FAILED(created)) {
            Report().FolderNotCreated(name);
            return false;
        }
        reader.OpenOeFolder(*frame.m_pStoreNamespace, folderId);
        if (!reader.m_pOeFolder) {
            Report().FolderNotCreated(name);
            return false;
        }
        return true;
    }
    const QString folder = MakeUniqueDbxFolder(frame.m_strSaveFolder, SaveFileNameOf(path));
    frame.m_strOutputDir = folder + QDir::separator();
    // mkdir, not mkpath: a destination that has gone is reported, and a folder that appeared
    // since the name was chosen is never written into.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        if (errno == EEXIST)
            Report().FolderExists(folder);
        else
            Report().FolderNotCreated(folder, qt_error_string(errno));
        return false;
    }
    return true;
}

// Saves one marked file with a new engine object.
void SaveFile(CMainFrame& frame, const QString& path, bool whole)
{
    CProgressDlg& progress = *frame.m_pProgressDlg;
    progress.m_stcTask->setText(QStringLiteral("Saving : ") + path);

    // The old engine object goes first: it may hold this very file open and locked. The new one
    // lives until this file is done, whatever the pump dispatches.
    const CReaderRun run(frame, progress.m_wndProgress);
    if (!run)
        return;
    CDbxReader& reader = *run;
    reader.m_pfnPump = &PumpMessages;
    reader.m_pfnSave = &OnMessageExtracted;
    reader.m_pCallbackUser = &frame;
    reader.m_bAbort = false;
    reader.m_nSaveRange = frame.m_nSaveRange;

    Report().StartFile(path);
    if (!PrepareDestination(frame, path))
        return;
    g_nEmlCounter = 0;
    std::optional<CFileCopies> copies;
    if (frame.m_nSaveTarget != SAVETARGET_OEFOLDER)
        copies.emplace(frame);
    const bool processed = reader.ProcessFile(path, frame.m_pListView->GetGrid().GetMailGrid(),
                                              progress.GetStatusLabel(), true, &frame.m_selection, whole);
    if (copies)
        copies->Finish();
    // Besides a stop, a run fails when the file cannot be opened, parts of it cannot be read or
    // another program changed it meanwhile; the change is told first, as the engine does.
    if (!processed && !reader.m_bAbort) {
        if (!reader.m_file.IsOpen())
            Report().FileNotOpened();
        else if (reader.m_file.ChangedSinceOpen())
            Report().FileChanged();
        else if (reader.m_file.GetReadErrorCount() > 0)
            Report().FilePartlyUnreadable();
    }
    if (reader.m_bAbort || frame.m_bStopSave)
        Report().FileStopped();
    // What the user saw listed is what the save is measured against; a file cut, written,
    // touched or replaced since then is not the file that was listed, and one that gives fewer
    // emails than were listed may have been rewritten with its times put back.
    const auto listed = frame.m_listedFiles.find(path);
    if (listed != frame.m_listedFiles.end() && reader.m_file.IsOpen()) {
        Report().FileListed(listed->second.rows);
        if (reader.m_file.OpenedIdentity() != listed->second.identity)
            Report().FileChangedSinceListed();
    }
}

} // namespace

int CollectCheckedFiles(const CFolderTreeCtrl& tree)
{
    int count = 0;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        count += CountMarkedLeaves(tree.topLevelItem(i));
    return count;
}

void OnMessageExtracted(void* user, int deleted)
{
    auto* frame = static_cast<CMainFrame*>(user);
    if (CDbxReader* reader = frame->m_pReader.get()) {
        if (frame->m_nSaveTarget == SAVETARGET_OEFOLDER) {
            // An empty name: the message was read but its file could not be written.
            const QString& source = reader->m_strMessageFile;
            CountMessage(!source.isEmpty() && reader->ImportIntoOeFolder(source, deleted != 0),
                         reader->m_bMessageIncomplete);
        } else {
            CopyMessage(*frame, *reader, deleted != 0);
        }
    }
    PumpMessages(user);
}

void CMainFrame::OnFileSave()
{
    if (g_bBusy) {
        MessageBoxOk(this, kBusy);
        return;
    }
    m_pProgressDlg->m_stcTask->setText(QStringLiteral("Please wait..."));
    m_pProgressDlg->m_stcStatus->clear();
    m_pProgressDlg->m_stcNote->clear();
    m_bStopSave = false;

    CFolderTreeCtrl& tree = *m_pFolderView->m_wndTree;
    if (CollectCheckedFiles(tree) == 0) {
        MessageBoxOk(this, kNothingMarked);
        return;
    }
    CSaveOptionsDlg dlg(this);
    if (Prompts().ExecDialog(dlg) != QDialog::Accepted)
        return;
    m_strSaveFolder = dlg.m_strFolder;
    m_nSaveTarget = dlg.m_nSaveTarget;
    m_dwOeParentFolder = dlg.m_dwOeFolderId;
    m_nSaveRange = dlg.m_nSaveRange;

    QTreeWidgetItem* first = tree.topLevelItem(0);
    CMailGridCtrl& grid = m_pListView->GetGrid();
    const auto enablePanes = [&](bool enable) {
        tree.setEnabled(enable);
        grid.setEnabled(enable);
    };
    enablePanes(false);
    m_pProgressDlg->ShowProgress(SW_SHOW);
    if (m_nSaveTarget == SAVETARGET_OEFOLDER && !CreateStoreNamespace()) {
        MessageBoxOk(this, kNoStore);
        m_pProgressDlg->ShowProgress(SW_HIDE);
        enablePanes(true);
        return;
    }

    grid.RemoveAll();
    grid.viewport()->update();
    m_pPreviewView->SetHeader(QString(), QString(), 0);
    m_pPreviewView->SetTo(QString());
    m_pPreviewView->SetDateLine(QString());
    m_pPreviewView->SetAttachments({});
    m_pPreviewView->ShowPreviewText(QString());

    CSaveReport report(m_nSaveTarget == SAVETARGET_OEFOLDER ? CSaveReport::Target::Store : CSaveReport::Target::EmlFiles);
    {
        WalkScope walk(report);
        SaveTree(first);
    }

    m_pProgressDlg->ShowProgress(SW_HIDE);
    enablePanes(true);
    m_pStoreNamespace.reset();
    if (m_pReader)
        m_pReader->m_pOeFolder.reset();

    // The plain closing texts only when every message reached its destination.
    const QString text = report.FinalText(m_bStopSave);
    MessageBoxOk(this, text);
    m_pPreviewView->GetPreviewHost()->ShowText(text);
}

void CMainFrame::SaveTree(QTreeWidgetItem* item)
{
    for (; item && !m_bStopSave; item = NextSibling(item)) {
        // Every file below an item is saved before the item itself is considered.
        if (item->childCount() > 0)
            SaveTree(item->child(0));
        if (!IsMarked(item))
            continue;
        // Root, user and identity items are marked too; their texts name no path.
        const QString text = item->text(0);
        if (text.isEmpty() || !QFileInfo::exists(text)) {
            // A marked file that has gone since it was found is lost to the save: say so.
            if (IsFileItem(item)) {
                Report().StartFile(text);
                Report().FileNotFound();
            }
            continue;
        }
        SaveFile(*this, text, CFolderTreeCtrl::GetCheck(item));
    }
}

bool CMainFrame::CreateStoreNamespace()
{
    m_pStoreNamespace = CreateMaildirStoreNamespace();
    if (!m_pStoreNamespace)
        return false;
    if (FAILED(m_pStoreNamespace->Initialize(StoreRootSetting()))) {
        m_pStoreNamespace.reset();
        return false;
    }
    return true;
}
