// Listing a .dbx file, previewing a message and stopping a run.
#include "app/IdentityScan.h"
#include "app/MainFrame.h"
#include "app/PumpMessages.h"
#include "app/UserPrompts.h"
#include "app/dialogs/ProgressDlg.h"
#include "engine/dbx/DbxReader.h"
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

    // The previous engine object closes its file before the new one opens it.
    m_pReader.reset();
    g_bBusy = true;
    m_pReader = std::make_unique<CDbxReader>(m_pProgressDlg->m_wndProgress);
    m_pReader->m_pfnPump = &PumpMessages;
    m_pReader->m_pCallbackUser = this;
    m_pReader->m_bAbort = false;
    const bool complete = m_pReader->ProcessFile(item->text(0), grid.GetMailGrid(), m_pProgressDlg->GetStatusLabel(),
                                                 false, nullptr, false);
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
    if (!complete && !m_pReader->m_bAbort && IsFileItem(item))
        MessageBoxOk(this, item->text(0) + QStringLiteral("\r\n") + m_pReader->GetLastError());
    return 1;
}

qintptr CMainFrame::OnPreviewMessage(quintptr, qintptr lParam)
{
    CFolderTreeCtrl& tree = *m_pFolderView->m_wndTree;
    CMailGridCtrl& grid = m_pListView->GetGrid();
    grid.setEnabled(false);
    tree.setEnabled(false);
    if (m_pReader) {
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
