#pragma once
// The read-only text pane of the preview host (short notes of the frame). It reports each mouse
// click that reaches it, as the rich-edit control's click notifications did.
#include <QPlainTextEdit>

class PreviewTextPane : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PreviewTextPane(QWidget* parent = nullptr);

signals:
    // pos: in viewport coordinates.
    void clickNotified(const QPointF& pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
