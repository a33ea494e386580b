/*
 * Builds the message pane: a caption strip above the mail grid, laid out by the shared
 * caption-pane helper. The view filters events for itself and every widget below it, so releases
 * anywhere in the grid reach PreTranslateMessage. PreTranslateMessage turns them into preview and
 * check messages for the main window and never consumes them. m_pLastPreviewRow keeps a row from
 * being previewed twice in a row. It is cleared on a model reset and on a new file caption,
 * because a new row can take a freed row's address.
 */
#include "views/TorvaneListView.h"

#include "engine/model/MailCheckItem.h"
#include "platform/window/WindowMessages.h"
#include "views/CaptionBar.h"
#include "views/MailGridModel.h"
#include "views/ViewLook.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

namespace {
const char* const kHeaderImages[] = {
    ":/views/header/message.svg", ":/views/header/importance.svg", ":/views/header/attachment.svg",
    ":/views/header/flag.svg",
};
const char* const kCellImages[] = {
    ":/views/cells/message.svg",    ":/views/cells/message-read.svg", ":/views/cells/priority-high.svg",
    ":/views/cells/priority-low.svg", ":/views/cells/flag.svg",       ":/views/cells/attachment.svg",
    ":/views/icons/message-lost.svg", ":/views/icons/message-reply.svg", ":/views/icons/message-forward.svg",
    ":/views/icons/mail-file.svg",  ":/views/icons/message-saved.svg",
};
} // namespace

CTorvaneListView::CTorvaneListView(QWidget* parent)
    : QWidget(parent)
    , m_imgHeader(QSize(12, 13))
    , m_imgRows(QSize(16, 16))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the two children cover the whole view
    // Indexes into each image list follow the order of its array, so reordering an array changes
    // the picture an index shows.
    for (const char* image : kHeaderImages)
        m_imgHeader.Add(QString::fromLatin1(image));
    for (const char* image : kCellImages)
        m_imgRows.Add(QString::fromLatin1(image));

    m_wndGrid = new CMailGridCtrl(this);
    m_wndGrid->setObjectName(QStringLiteral("messageGrid"));
    m_wndGrid->SetHeaderImages(m_imgHeader);
    m_wndGrid->SetCellImages(m_imgRows);
    // Emptied rows are gone; a new row at a freed address must not pass for the last preview.
    connect(m_wndGrid->GridModel(), &QAbstractItemModel::modelReset, this, [this] { m_pLastPreviewRow = nullptr; });

    m_wndCaption = new CCaptionBar(this);
    m_wndCaption->setObjectName(QStringLiteral("listCaption"));
    m_wndCaption->SetCaptionText(QStringLiteral("Please select and list the .DBX file with 'Open' button"));
    ApplyCaptionLook(*m_wndCaption);

    // Runs last so that the grid, the caption and the widgets they already created are all
    // watched; later children are caught through ChildAdded in eventFilter.
    WatchTree(this);
}

CTorvaneListView::~CTorvaneListView() = default;

void CTorvaneListView::WatchTree(QObject* object)
{
    // Non-widget objects such as models are skipped; each widget gets the filter before its
    // children, and the recursion covers the whole subtree.
    if (!object || !object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        WatchTree(child);
}

void CTorvaneListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CTorvaneListView::OnSize(int cx, int cy)
{
    LayOutCaptionPane(*m_wndCaption, *m_wndGrid, cx, cy);
}

QString CTorvaneListView::CaptionText() const
{
    return m_wndCaption->GetCaptionText();
}

void CTorvaneListView::SetFileCaption(const QString& text, const QIcon& icon)
{
    m_strFileCaption = text;
    m_wndCaption->SetCaptionText(text);
    if (!icon.isNull())
        m_wndCaption->SetCaptionIcon(icon);
    // A row of the new file may sit at the address of a row of the old one, so the next current
    // row is previewed even then.
    m_pLastPreviewRow = nullptr;
}

void CTorvaneListView::ShowItemCount(const QIcon& icon)
{
    const int rows = m_wndGrid->GetRowCount();
    if (rows < 1)
        return;
    // With 42 rows and file caption "x.dbx" this ends in "(x.dbx )"; before any SetFileCaption the
    // last parentheses hold an empty text.
    m_wndCaption->SetCaptionText(QStringLiteral("Total Items (") + QString::number(rows)
                                 + QStringLiteral(" ) Please select recovered emails to preview them (")
                                 + m_strFileCaption + QStringLiteral(" )"));
    if (!icon.isNull())
        m_wndCaption->SetCaptionIcon(icon);
}

int CTorvaneListView::ShowCurrentRowPreview()
{
    const CMailGridRow* row = m_wndGrid->GetCurSel();
    if (!row || row == m_pLastPreviewRow)
        return 1;
    // The row is remembered before its cells are checked, so a row with too few cells or no key
    // cell is not tried again until the current row changes or the memory is cleared.
    m_pLastPreviewRow = row;
    if (row->GetItemCount() < kMailGridColumns || !row->GetItem(kColKey))
        return 1;
    SendToMainWindow(UM_PREVIEW_MESSAGE, 0, CMailCheckItem::PreviewParam(row->GetKey()));
    m_wndGrid->setFocus(Qt::OtherFocusReason); // the preview disabled and enabled the grid
    return 1;
}

void CTorvaneListView::OnSpaceReleased()
{
    CMailGridRow* row = m_wndGrid->GetCurSel();
    // Space toggles only when the caret cell is in the check column; elsewhere it does nothing
    // here.
    if (!row || m_wndGrid->GetActiveColumn() != kColCheck)
        return;
    CMailGridCell* cell = row->GetItem(kColCheck);
    if (!cell)
        return;
    // The message carries the value after the toggle, read back from the cell.
    cell->SetValue(!cell->GetValue().toBool(), true);
    SendToMainWindow(UM_GRID_CHECK, reinterpret_cast<quintptr>(row),
                     CMailCheckItem::GridCheckParam(cell->GetValue().toBool()));
    m_wndGrid->setFocus(Qt::OtherFocusReason);
}

bool CTorvaneListView::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Filters see the input of a disabled grid too; while the main window runs a listing, a
    // save or a preview the grid is disabled and no click or key of it may reach the main window.
    if (!m_wndGrid->isEnabled())
        return false;
    const QEvent::Type type = event->type();
    // Keys count only when they reach the grid itself, while mouse releases count from any watched
    // widget, the view and its other descendants included.
    if (type == QEvent::KeyRelease && target == m_wndGrid) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) {
            if (key->key() == Qt::Key_Space)
                OnSpaceReleased();
            else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)
                ShowCurrentRowPreview();
        }
    }
    if (type == QEvent::MouseButtonRelease) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        // A click in the check column previews through the check cell instead.
        if ((button == Qt::LeftButton || button == Qt::RightButton) && m_wndGrid->GetActiveColumn() != kColCheck)
            ShowCurrentRowPreview();
    }
    return false;
}

bool CTorvaneListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded)
        WatchTree(static_cast<QChildEvent*>(event)->child());
    PreTranslateMessage(watched, event);
    return QWidget::eventFilter(watched, event);
}
