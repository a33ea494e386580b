#pragma once
// What the folder view and the list view share: the look of their caption bars and the layout
// of a caption above one child that fills the rest.
class CCaptionBar;
class QWidget;

// Border black, background pale yellow, text black, the bold user-interface font.
void ApplyCaptionLook(CCaptionBar& caption);
// Caption at (0, 0, cx, 25), the child at (0, 25, cx, cy - 25).
void LayOutCaptionPane(QWidget& caption, QWidget& child, int cx, int cy);
