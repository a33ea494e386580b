/*
 * Gives the folder and list panes the same caption colours and bold font, and stacks a caption
 * above one child.
 */
#include "views/ViewLook.h"

#include "views/CaptionBar.h"

#include <QApplication>

namespace {
constexpr int kCaptionHeight = 25;
}

void ApplyCaptionLook(CCaptionBar& caption)
{
    caption.SetCaptionColors(QColor(0x00, 0x00, 0x00), QColor(0xFF, 0xFF, 0xA6), QColor(0x00, 0x00, 0x00));
    QFont bold = QApplication::font();
    bold.setBold(true);
    caption.SetCaptionFont(bold);
}

void LayOutCaptionPane(QWidget& caption, QWidget& child, int cx, int cy)
{
    caption.setGeometry(0, 0, qMax(0, cx), kCaptionHeight);
    // With cy below 25 the child gets height 0, not a negative one.
    child.setGeometry(0, kCaptionHeight, qMax(0, cx), qMax(0, cy - kCaptionHeight));
}
