// The identity scan that fills the folder tree, and the Open command.
#include "app/AppSettings.h"
#include "app/IdentityScan.h"
#include "app/MainFrame.h"
#include "app/NetworkPath.h"
#include "app/UserPrompts.h"
#include "views/TorvaneFolderView.h"

#include <QDir>
#include <QStringList>

void CMainFrame::ScanIdentities()
{
    ScanIdentityTree(*m_pFolderView->m_wndTree, SystemDriveSetting());
}

qintptr CMainFrame::OnAutoOpen(quintptr, qintptr)
{
    OnFileOpen();
    return 1;
}

void CMainFrame::OnFileOpen()
{
    CFolderTreeCtrl& tree = *m_pFolderView->m_wndTree;
    // Only top-level items count as already there: scanned files may be opened once more.
    QStringList present;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        present << tree.topLevelItem(i)->text(0);

    const QStringList chosen = Prompts().GetOpenFileNames(this, QStringLiteral("DBX File(*.dbx)"));
    QStringList queued;
    for (const QString& choice : chosen) {
        // Tree texts are native paths: every later step compares and opens them as they stand.
        const QString path = QDir::toNativeSeparators(choice);
        if (present.contains(path, Qt::CaseSensitive))
            MessageBoxOk(this, path + QStringLiteral(" already exist in the tree"));
        else
            queued << path;
    }

    bool network = false;
    for (const QString& path : queued) {
        if (!path.toUpper().contains(QLatin1String(".DBX")))
            continue;
        if (IsNetworkPath(path))
            network = true;
        AddOpenedFileItem(tree, path);
    }
    if (network)
        MessageBoxOk(this, QStringLiteral("You are selecting the file from network. \r\nIt's advisable to copy the file "
                                          "to local computer for better saving results "));
}
