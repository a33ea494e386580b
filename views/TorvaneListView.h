#pragma once
// The upper right pane: a caption bar above the message grid. The view sets up the grid's
// columns, images and options, shows the listed file and the row count in its caption, and
// turns the user's keys and clicks on the grid into private messages to the main window:
//   UM_PREVIEW_MESSAGE wParam 0, lParam = the low 32 bits of the current row's key, when the
//                      current row changed (Up/Down released, a mouse button released with the
//                      active cell outside the check column);
//   UM_GRID_CHECK      wParam = the CMailGridRow* (as quintptr), lParam = -1 checked, 0 not,
//                      when Space is released with the active cell in the check column.
// The check cell sends the same two messages for clicks on it (CMailCheckItem).
#include "views/ImageList.h"
#include "views/MailGridCtrl.h"

#include <QIcon>
#include <QString>
#include <QWidget>

class CCaptionBar;

class CTorvaneListView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCaptionHeight = 25;

    explicit CTorvaneListView(QWidget* parent = nullptr);
    ~CTorvaneListView() override;

    // The grid; its row store for the engine is GetGrid().GetMailGrid().
    CMailGridCtrl& GetGrid() { return *m_wndGrid; }
    // The caption shows text and, unless icon is null, the icon (a null icon keeps the icon
    // shown before). Remembers the text and forgets the last previewed row.
    void SetFileCaption(const QString& text, const QIcon& icon = QIcon());
    // With at least one row: "Total Items (N ) Please select recovered emails to preview them
    // (<file caption> )"; without rows the caption stays as it is.
    void ShowItemCount(const QIcon& icon = QIcon());
    // Hands the current row on for preview unless it was the last one handed on. Always 1.
    int ShowCurrentRowPreview();

    QString CaptionText() const;

    CCaptionBar* m_wndCaption = nullptr;  // child
    CMailGridCtrl* m_wndGrid = nullptr;   // child
    CImageList m_imgHeader;               // column header images, 0-3
    CImageList m_imgRows;                 // cell images, 0-10
    const CMailGridRow* m_pLastPreviewRow = nullptr;
    QString m_strFileCaption;

protected:
    void OnSize(int cx, int cy);
    // Never consumes: returns false after acting.
    bool PreTranslateMessage(QObject* target, QEvent* event);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchTree(QObject* object);
    void OnSpaceReleased();
};
