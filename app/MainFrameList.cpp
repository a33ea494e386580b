// Listing a .dbx file, previewing a message and stopping a run.
#include "app/IdentityScan.h"
#include "app/MainFrame.h"
#include "app/PumpMessages.h"
#include "app/ReaderRun.h"
#include "app/UserPrompts.h"
#include "app/dialogs/ProgressDlg.h"
#include "engine/dbx/DbxReader.h"
#include "platform/window/WindowMessages.h"
#include "views/TorvaneFolderView.h"
#include "views/TorvaneListView.h"
#include "views/TorvaneMailPreviewView.h"

#include <QIcon>

namespace {

void ClearPreview(CTorvaneMailPreviewView& preview)
{
    preview.SetHeader(QString(), QString(), 0);
    preview.SetTo(QString());
    preview.SetDateLine(QString());
    preview.SetAttachments(QStringList());
    preview.ShowPreviewText(QString());
}

void ShowMailInfo(CTorvaneMailPreviewView& preview, const DbxMailInfo& info)
{
    preview.SetHeader(info.m_strFrom, info.m_strSubject, 0);
    preview.SetTo(info.m_strTo);
    preview.SetDateLine(info.m_strDate);
    preview.SetAttachments(info.m_arrAttachments);
    if (!info.m_strPreviewFile.isEmpty())
        preview.ShowPreviewFile(info.m_strPreviewFile);
}

} // namespace

qintptr CMainFrame::OnLoadDbx(quintptr wParam, qintptr)
{
    auto* item = reinterpret_cast<QTreeWidgetItem*>(wParam);
    if (!item)
        return 1;
    CFolderTreeCtrl& tree = *m_pFolderView->m_wndTree;
    CMailGridCtrl& grid = m_pListView->GetGrid();

    QIcon icon;
    if (const CImageList* images = tree.GetImageList())
        icon = images->ExtractIcon(CFolderTreeCtrl::GetItemImage(item));
    m_pListView->SetFileCaption(item->text(0), icon);

    m_pProgressDlg->m_stcTask->setText(QStringLiteral("Please wait..."));
    m_pProgressDlg->m_stcStatus->clear();
    m_pProgressDlg->m_stcNote->clear();
    ClearPreview(*m_pPreviewView);

    tree.setEnabled(false);
    grid.setEnabled(false);
    grid.RemoveAll();
    grid.viewport()->repaint();
    m_pProgressDlg->ShowProgress(SW_SHOW);

    bool complete = false;
    bool stopped = false;
    QString error;
    g_bBusy = true;
    {
        const CReaderRun run(*this, m_pProgressDlg->m_wndProgress);
        if (run) {
            run->m_pfnPump = &PumpMessages;
            run->m_pCallbackUser = this;
            run->m_bAbort = false;
            complete = run->ProcessFile(item->text(0), grid.GetMailGrid(), m_pProgressDlg->GetStatusLabel(), false,
                                        nullptr, false);
            stopped = run->m_bAbort;
            error = run->GetLastError();
            if (run->m_file.IsOpen())
                m_listedFiles[item->text(0)] = {run->m_file.OpenedIdentity(), grid.GetRowCount()};
            else
                m_listedFiles.erase(item->text(0));
        }
    }
    g_bBusy = false;
    m_pProgressDlg->ShowProgress(SW_HIDE);

    m_pPreviewView->ShowPreviewText(QStringLiteral("Click on mail items to view preview"));
    grid.viewport()->update();
    m_pListView->ShowItemCount(icon);
    if (!CFolderTreeCtrl::GetCheck(item))
        m_selection.MarkSelectedRows(item->text(0), *grid.GetMailGrid());
    m_strListedFile = item->text(0);
    m_pListedItem = item;
    g_bListHasRows = grid.GetRowCount() > 0;

    tree.setEnabled(true);
    grid.setEnabled(true);
    grid.viewport()->update();

    // A file that cannot be opened, or not read to its end, must not pass for one that holds
    // fewer messages. A stop asked for by the user needs no message, nor do the items above
    // the files, which are folders.
    if (!complete && !stopped && IsFileItem(item))
        MessageBoxOk(this, item->text(0) + QStringLiteral("\r\n") + error);
    return 1;
}

bool CMainFrame::IsDroppedWhileBusy(int message)
{
    switch (message) {
    case UM_AUTO_OPEN:
    case UM_LOAD_DBX:
    case UM_PREVIEW_MESSAGE:
    case UM_GRID_CHECK:
    case UM_TREE_CHECK: return true;
    default: return false; // UM_STOP_PROCESS is what a run listens for
    }
}

qintptr CMainFrame::OnPreviewMessage(quintptr, qintptr lParam)
{
    CFolderTreeCtrl& tree = *m_pFolderView->m_wndTree;
    CMailGridCtrl& grid = m_pListView->GetGrid();
    grid.setEnabled(false);
    tree.setEnabled(false);
    if (m_pReader) {
        // The engine pumps while it writes and reads a large message: meanwhile the window is busy
        // as in a run, so that nothing starts on, replaces or closes the engine object.
        struct BusyWhilePreviewing
        {
            CMainFrame& frame;
            bool wasBusy = g_bBusy;
            bool wasRunning = frame.m_bReaderRunning;
            ~BusyWhilePreviewing()
            {
                g_bBusy = wasBusy;
                frame.m_bReaderRunning = wasRunning;
            }
        } busy{*this};
        g_bBusy = true;
        m_bReaderRunning = true;
        m_pReader->m_pfnPump = &PumpMessages;
        m_pReader->m_pCallbackUser = this;
        m_pReader->PreviewMessage(quint32(quintptr(lParam)), 0);
        ShowMailInfo(*m_pPreviewView, m_pReader->m_mailInfo);
    }
    grid.setEnabled(true);
    tree.setEnabled(true);
    return 1;
}

qintptr CMainFrame::OnStopProcess(quintptr, qintptr)
{
    if (m_pReader)
        m_pReader->m_bAbort = true;
    m_bStopSave = true;
    return 1;
}
