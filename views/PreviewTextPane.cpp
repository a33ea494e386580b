/*
 * A read-only, unwrapped text pane with no context menu or undo. Each press and double click gets
 * the default handling first and then emits clickNotified with its viewport position, which
 * CPreviewHostDlg answers with a synthetic release.
 */
#include "views/PreviewTextPane.h"

#include <QMouseEvent>

PreviewTextPane::PreviewTextPane(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setContextMenuPolicy(Qt::NoContextMenu);
    setUndoRedoEnabled(false);
}

void PreviewTextPane::mousePressEvent(QMouseEvent* event)
{
    QPlainTextEdit::mousePressEvent(event);
    emit clickNotified(event->position());
}

void PreviewTextPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit clickNotified(event->position());
}
