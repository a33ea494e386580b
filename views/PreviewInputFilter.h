#pragma once
// Which input the preview panes must not receive: Enter and Escape (so neither acts as the
// dialog's default button or cancel), Backspace (no going back), right-button presses and
// double clicks (no context menu) and left double clicks (no double-click selection or
// navigation). Plain left clicks, the wheel and the arrow keys pass.
#include <QPointF>
#include <QtGlobal>

class QEvent;

class PreviewInputFilter
{
public:
    // True when the event is to be swallowed. Keeps the last left press, since Qt delivers the
    // second press of a double click as a plain press before the double-click event itself.
    bool consumes(const QEvent* event);

private:
    bool isSecondPressOfDoubleClick(quint64 timestamp, const QPointF& globalPos);

    bool m_havePress = false;
    quint64 m_pressTime = 0;
    QPointF m_pressPos;
    bool m_pressConsumed = false;
};
