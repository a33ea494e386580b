/*
 * Paints the preview pane's header: a border, a white frame, subject, From, date, To, the
 * attachment labels and a separator. It also places two children: the host dialog that shows the
 * message, and an attachment list. The Set methods store text and repaint. SetHeader and
 * SetAttachments also pick the layout through m_bAttachments, which moves the separator, shifts
 * the host by one pixel, and either gives the list its strip or shrinks it to nothing. Resizing
 * reruns the layout with the current flag.
 */
#include "views/TorvaneMailPreviewView.h"

#include "views/PreviewHostDlg.h"
#include "views/SysImageList.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>

namespace {
constexpr QRgb kBorderColor = 0x858585;
constexpr QRgb kLabelColor = 0x828282;
constexpr QRgb kSeparatorColor = 0xC0C0C0;

// One line, top-left aligned at (x, y), cut with an ellipsis at `right`.
void DrawLine(QPainter& painter, int x, int y, int right, const QString& text)
{
    // Empty text, or right at or left of x, draws nothing; text wider than right - x, say 100
    // pixels, is cut to what fits with an ellipsis.
    if (text.isEmpty() || right <= x)
        return;
    const QFontMetrics metrics(painter.font());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, right - x);
    painter.drawText(QRect(x, y, right - x, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     shown);
}

// Names may hold line breaks or other controls; the list shows them on one line.
QString OneLine(QString name)
{
    // Each control character, such as a line feed or tab, becomes one space, so the length stays
    // the same.
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return name;
}
} // namespace

CTorvaneMailPreviewView::CTorvaneMailPreviewView(QWidget* parent)
    : QWidget(parent)
    , m_penSeparator(QColor(kSeparatorColor), 1, Qt::SolidLine)
{
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_dlgHost = new CPreviewHostDlg(this);
    m_dlgHost->show();

    m_wndAttachments = new QListWidget(this);
    m_wndAttachments->setObjectName(QStringLiteral("attachmentList"));
    m_wndAttachments->setViewMode(QListView::ListMode);
    m_wndAttachments->setFlow(QListView::TopToBottom); // columns side by side, scrolled sideways
    m_wndAttachments->setWrapping(true);
    m_wndAttachments->setResizeMode(QListView::Adjust);
    m_wndAttachments->setIconSize(QSize(16, 16));
    m_wndAttachments->setSelectionMode(QAbstractItemView::SingleSelection);
    m_wndAttachments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wndAttachments->setTextElideMode(Qt::ElideMiddle);
    m_wndAttachments->setGeometry(10, 10, 390, 190);
    m_wndAttachments->show();
    // Overrides the placeholder geometry above: the list starts as a zero-size rectangle and the
    // host takes the place it has without attachments.
    Layout(false, width(), height());
}

CTorvaneMailPreviewView::~CTorvaneMailPreviewView() = default;

void CTorvaneMailPreviewView::SetHeader(const QString& from, const QString& subject, int style)
{
    m_strFrom = from;
    m_strSubject = subject;
    m_nStyle = style;
    // Lays out without the list before clearing the flag, which the next paint and resize then
    // follow.
    Layout(false, width(), height());
    m_bAttachments = false;
    update();
}

void CTorvaneMailPreviewView::SetTo(const QString& to)
{
    m_strTo = to;
    update();
}

void CTorvaneMailPreviewView::SetDateLine(const QString& text)
{
    m_strDateLine = text;
    update();
}

void CTorvaneMailPreviewView::SetAttachments(const QStringList& names)
{
    // Updates are held off while the list is refilled, so it repaints once and not once per name.
    m_wndAttachments->setUpdatesEnabled(false);
    m_wndAttachments->clear();
    for (const QString& name : names) {
        QString shown = OneLine(name);
        // A name without a full stop has no type to look up, so "Part 1" is shown and looked up as
        // "Part 1.eml".
        if (!shown.contains(u'.'))
            shown += QStringLiteral(".eml");
        auto* item = new QListWidgetItem(CSysImageList::GetIcon(CSysImageList::GetIconIndex(shown, true)), shown);
        item->setToolTip(shown);
        m_wndAttachments->insertItem(0, item); // each name goes before the ones already listed
    }
    m_wndAttachments->setUpdatesEnabled(true);
    m_bAttachments = !names.isEmpty();
    Layout(m_bAttachments, width(), height());
}

void CTorvaneMailPreviewView::ShowPreviewText(const QString& text)
{
    m_dlgHost->ShowText(text);
}

void CTorvaneMailPreviewView::ShowPreviewFile(const QString& filePath)
{
    m_dlgHost->ShowFile(filePath);
}

void CTorvaneMailPreviewView::Layout(bool withAttachments, int cx, int cy)
{
    if (withAttachments) {
        // For a 400 by 300 pane with the list, the host is at (14, 131, 372, 155) and the list at
        // (114, 75, 272, 35); without the list the host is at (14, 130, 372, 156). qMax holds
        // sizes at zero in panes too small for the offsets.
        m_dlgHost->setGeometry(14, 131, qMax(0, cx - 28), qMax(0, cy - 145));
        m_wndAttachments->setGeometry(114, 75, qMax(0, cx - 128), 35);
    } else {
        m_dlgHost->setGeometry(14, 130, qMax(0, cx - 28), qMax(0, cy - 144));
        m_wndAttachments->setGeometry(0, 0, 0, 0);
    }
    update();
}

void CTorvaneMailPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CTorvaneMailPreviewView::OnSize(int cx, int cy)
{
    Layout(m_bAttachments, cx, cy);
}

void CTorvaneMailPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter);
}

void CTorvaneMailPreviewView::OnDraw(QPainter& painter)
{
    // Client rectangle as left/top/right/bottom, right and bottom exclusive.
    const int L = 0, T = 0, R = width(), B = height();
    const int m = m_nMargin;
    const QColor border(kBorderColor);
    // Four bands m pixels wide are filled along the left, top, right and bottom edges.
    painter.fillRect(QRect(L, T, m, B - T), border);
    painter.fillRect(QRect(L, T, R - L, m), border);
    painter.fillRect(QRect(R - m, T, m, B - T), border);
    painter.fillRect(QRect(L, B - m, R - L, m), border);

    // A black one-pixel frame filled white.
    const QRect frame(QPoint(L + m, T + m), QPoint(R - m - 1, B - m - 1));
    if (frame.isValid()) {
        painter.fillRect(frame, Qt::white);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }

    const int y = SeparatorY();
    painter.setPen(m_penSeparator);
    painter.drawLine(L + 14, y, R - 14 - 1, y);

    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);

    QFont regular = QApplication::font();
    QFont bold = regular;
    bold.setBold(true);

    painter.setFont(font());
    painter.setPen(Qt::black);
    DrawLine(painter, L + 21, T + 21, R - 21, m_strSubject);

    painter.setFont(bold);
    painter.setPen(QColor(kLabelColor));
    if (m_bAttachments)
        DrawLine(painter, L + 21, T + 76, R - 21, QStringLiteral("Attachments:"));
    if (!m_strTo.isEmpty())
        DrawLine(painter, L + 21, T + 60, R - 21, QStringLiteral("To:"));

    painter.setFont(regular);
    painter.setPen(Qt::black);
    DrawLine(painter, L + 51, T + 60, R - 21, m_strTo);
    // The From line stops 221 pixels short of the right edge, where the date line starts, so the
    // two share the line without overlapping.
    DrawLine(painter, L + 21, T + 41, R - 221, m_strFrom);
    if (m_strDateLine != QLatin1String("Date"))
        DrawLine(painter, R - 221, T + 41, R - 21, m_strDateLine);
}
