/*
 * Decides for each event whether the preview panes swallow it. The filtered keys are swallowed on
 * press, release and shortcut override alike, and right presses, left and right double clicks and
 * context-menu requests are always swallowed. A left press is swallowed only when it follows the
 * previous left press within the double-click interval and drag distance; the last press is kept
 * between calls for that check.
 */
#include "views/PreviewInputFilter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

namespace {

bool isFilteredKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape
        || key == Qt::Key_Backspace;
}

} // namespace

bool PreviewInputFilter::isSecondPressOfDoubleClick(quint64 timestamp, const QPointF& globalPos)
{
    // The same press seen again while it propagates to a parent keeps its first verdict.
    if (m_havePress && timestamp == m_pressTime && globalPos == m_pressPos)
        return m_pressConsumed;
    const QStyleHints* hints = QGuiApplication::styleHints();
    // The check timestamp >= m_pressTime keeps the unsigned subtraction from wrapping. With a 400
    // ms interval, presses at 1000 and 1300 make the second one swallowed. That press becomes the
    // new reference, so a third press at 1600 is swallowed too.
    const bool second = m_havePress && timestamp >= m_pressTime
        && timestamp - m_pressTime < static_cast<quint64>(hints->mouseDoubleClickInterval())
        && (globalPos - m_pressPos).manhattanLength() <= hints->startDragDistance();
    m_havePress = true;
    m_pressTime = timestamp;
    m_pressPos = globalPos;
    // The verdict is stored so that the same press, seen again at a parent, gets the same answer.
    m_pressConsumed = second;
    return second;
}

bool PreviewInputFilter::consumes(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return isFilteredKey(static_cast<const QKeyEvent*>(event)->key());
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton)
            return true;
        if (mouse->button() == Qt::LeftButton)
            return isSecondPressOfDoubleClick(mouse->timestamp(), mouse->globalPosition());
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        const Qt::MouseButton button = static_cast<const QMouseEvent*>(event)->button();
        return button == Qt::LeftButton || button == Qt::RightButton;
    }
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}
