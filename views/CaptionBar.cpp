/*
 * Paints a caption strip in three layers: the border colour over the whole widget, a raised edge
 * in the palette's Light and Dark colours, and the background inset by kFrame pixels. Text and an
 * optional icon at the right end are drawn on top. The setters only store values and schedule a
 * repaint. paintEvent derives all geometry from the current size through IconRect and TextRect,
 * and DisplayedText elides against TextRect using the same padding.
 */
#include "views/CaptionBar.h"

#include <QPainter>
#include <QPalette>

namespace {
constexpr int kFrame = 2;       // the border line and the raised edge
constexpr int kIconMargin = 2;  // between the icon and the bar's right end
constexpr int kIconSize = 16;
constexpr int kTextPadding = 12;
} // namespace

CCaptionBar::CCaptionBar(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills every pixel with the border colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCaptionBar::SetCaptionText(const QString& text)
{
    m_strText = text;
    update();
}

void CCaptionBar::SetCaptionIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void CCaptionBar::SetCaptionColors(const QColor& border, const QColor& background, const QColor& text)
{
    m_clrBorder = border;
    m_clrBackground = background;
    m_clrText = text;
    update();
}

void CCaptionBar::SetCaptionFont(const QFont& font)
{
    setFont(font);
    update();
}

QRect CCaptionBar::IconRect() const
{
    if (m_icon.isNull())
        return {};
    // The icon shrinks to the inner height: a bar 25 high leaves 21, so the icon stays 16, while a
    // bar 10 high gives 6.
    const int size = qMin(kIconSize, qMax(0, height() - 2 * kFrame));
    // For a bar of 200x25 and a 16-pixel icon this gives x = 200 - 2 - 2 - 16 = 180 and y = (25 -
    // 16) / 2 = 4.
    return QRect(width() - kFrame - kIconMargin - size, (height() - size) / 2, size, size);
}

QRect CCaptionBar::TextRect() const
{
    const QRect inner = rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
    // The text ends kIconMargin pixels before the icon, at 180 - 2 - 1 = 177 in the example above.
    const int right = m_icon.isNull() ? inner.right() : IconRect().left() - kIconMargin - 1;
    const QFontMetrics metrics(font());
    // The text sits centred in a box a little wider than itself, so it starts near the left end.
    const int box = metrics.horizontalAdvance(m_strText) + metrics.averageCharWidth() + kTextPadding;
    // The box width is clamped to the room up to right and is never negative.
    return QRect(inner.left(), inner.top(), qMax(0, qMin(box, right - inner.left() + 1)), inner.height());
}

QString CCaptionBar::DisplayedText() const
{
    const QFontMetrics metrics(font());
    // This subtracts the same padding that TextRect added. An unclamped box therefore leaves room
    // for exactly the text width, while a clamped one forces eliding.
    const int room = TextRect().width() - metrics.averageCharWidth() - kTextPadding;
    if (room >= metrics.horizontalAdvance(m_strText))
        return m_strText;
    return metrics.elidedText(m_strText, Qt::ElideRight, qMax(0, room));
}

QSize CCaptionBar::sizeHint() const
{
    return {200, 25};
}

void CCaptionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, m_clrBorder);
    const QRect edge = all.adjusted(1, 1, -1, -1);
    // A widget narrower or shorter than 3 pixels has no valid edge and shows only the border
    // colour.
    if (edge.isValid()) {
        const QPalette& pal = palette();
        painter.fillRect(edge, pal.color(QPalette::Light));
        // Dark along the bottom and right of the edge, with Light left at the top and left, gives
        // the raised look.
        painter.fillRect(QRect(edge.left() + 1, edge.bottom(), edge.width() - 1, 1), pal.color(QPalette::Dark));
        painter.fillRect(QRect(edge.right(), edge.top() + 1, 1, edge.height() - 1), pal.color(QPalette::Dark));
        painter.fillRect(all.adjusted(kFrame, kFrame, -kFrame, -kFrame), m_clrBackground);
    }
    painter.setPen(m_clrText);
    painter.setFont(font());
    painter.drawText(TextRect(), Qt::AlignCenter | Qt::TextSingleLine, DisplayedText());
    if (!m_icon.isNull())
        m_icon.paint(&painter, IconRect());
}
