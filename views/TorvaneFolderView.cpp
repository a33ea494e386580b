#include "views/TorvaneFolderView.h"

#include "platform/window/WindowMessages.h"
#include "views/CaptionBar.h"
#include "views/ViewLook.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

namespace {
const char* const kTreeImages[] = {
    ":/views/tree/outlook-express.svg", ":/views/tree/folder-closed.svg", ":/views/tree/folder-open.svg",
    ":/views/tree/identity.svg",        ":/views/tree/inbox.svg",         ":/views/tree/outbox.svg",
    ":/views/tree/sent.svg",            ":/views/tree/dbx-file.svg",      ":/views/tree/deleted.svg",
    ":/views/tree/user.svg",            ":/views/tree/drafts.svg",        ":/views/icons/mail-file.svg",
    ":/views/icons/network-file.svg",
};
static_assert(std::size(kTreeImages) == CTorvaneFolderView::kImageCount);

qintptr ItemData(const QTreeWidgetItem* item)
{
    return static_cast<qintptr>(item->data(0, Qt::UserRole).toLongLong());
}
} // namespace

CTorvaneFolderView::CTorvaneFolderView(QWidget* parent)
    : QWidget(parent)
    , m_imageList(QSize(16, 16))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the two children cover the whole view
    for (const char* image : kTreeImages)
        m_imageList.Add(QString::fromLatin1(image));

    m_wndTree = new CFolderTreeCtrl(this);
    m_wndTree->setObjectName(QStringLiteral("folderTree"));
    m_wndTree->SetImageList(m_imageList);
    m_wndTree->setGeometry(10, 10, 290, 90);
    m_wndTree->installEventFilter(this);
    m_wndTree->viewport()->installEventFilter(this);
    // The box itself is toggled by the tree, only when a click really toggles it.
    connect(m_wndTree, &CFolderTreeCtrl::CheckBoxClicked, this,
            [this](QTreeWidgetItem* item) { PropagateCheck(item, CFolderTreeCtrl::GetCheck(item) ? 0 : 1); });

    m_wndCaption = new CCaptionBar(this);
    m_wndCaption->setObjectName(QStringLiteral("folderCaption"));
    m_wndCaption->SetCaptionText(QStringLiteral("Folder List"));
    ApplyCaptionLook(*m_wndCaption);
}

CTorvaneFolderView::~CTorvaneFolderView() = default;

void CTorvaneFolderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CTorvaneFolderView::OnSize(int cx, int cy)
{
    LayOutCaptionPane(*m_wndCaption, *m_wndTree, cx, cy);
}

void CTorvaneFolderView::PropagateCheck(QTreeWidgetItem* item, int state)
{
    if (!item)
        return;
    if (item->childCount() == 0) {
        SendToMainWindow(UM_TREE_CHECK, reinterpret_cast<quintptr>(item), state);
        return;
    }
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->childCount() > 0)
            PropagateCheck(child, state);
        else
            SendToMainWindow(UM_TREE_CHECK, reinterpret_cast<quintptr>(child), state);
        CFolderTreeCtrl::SetCheck(child, state != 0);
    }
}

void CTorvaneFolderView::OnTreeClick(const QPoint& viewportPos)
{
    int flags = 0;
    QTreeWidgetItem* item = m_wndTree->HitTest(viewportPos, &flags);
    if (item && (flags & CFolderTreeCtrl::kHitOnItemLabel))
        SendToMainWindow(UM_LOAD_DBX, reinterpret_cast<quintptr>(item), ItemData(item));
    // A click on a check box is reported when the tree toggles the box (CheckBoxClicked): a
    // release over a box that was not pressed toggles nothing and so reports nothing.
}

void CTorvaneFolderView::OnSpaceReleased()
{
    QTreeWidgetItem* item = m_wndTree->currentItem();
    if (!item)
        return;
    const int state = CFolderTreeCtrl::GetCheck(item) ? 0 : 1;
    PropagateCheck(item, state);
    if (item->childCount() == 0)
        CFolderTreeCtrl::SetBold(item, state != 0);
    CFolderTreeCtrl::SetCheck(item, state != 0);
}

bool CTorvaneFolderView::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (target != m_wndTree && target != m_wndTree->viewport())
        return false;
    // Filters see the input of a disabled tree too; while the main window runs a listing or a
    // save the tree is disabled and no click or key of it may reach the main window.
    if (!m_wndTree->isEnabled())
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            // The tree's own Space handling never runs: one toggle per release, none on repeat.
            if (type == QEvent::KeyRelease && !key->isAutoRepeat())
                OnSpaceReleased();
            return true;
        }
        if (type == QEvent::KeyRelease && !key->isAutoRepeat()
            && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            if (QTreeWidgetItem* item = m_wndTree->currentItem())
                SendToMainWindow(UM_LOAD_DBX, reinterpret_cast<quintptr>(item), ItemData(item));
            m_wndTree->setFocus(Qt::OtherFocusReason); // the listing disabled and enabled the tree
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease && target == m_wndTree->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            OnTreeClick(mouse->position().toPoint());
    }
    return false;
}

bool CTorvaneFolderView::eventFilter(QObject* watched, QEvent* event)
{
    if (PreTranslateMessage(watched, event)) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
