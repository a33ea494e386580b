#pragma once
// The left pane: the caption "Folder List" above the folder tree with check boxes. The main
// window fills the tree and reads and sets its items directly through m_wndTree; the view turns
// the user's clicks and keys on it into private messages to the main window:
//   UM_LOAD_DBX   wParam = the QTreeWidgetItem* (as quintptr), lParam = the item's data value
//                 (Qt::UserRole of column 0 as an integer): a click on a label, the release of
//                 Up or Down for the caret item;
//   UM_TREE_CHECK wParam = a leaf QTreeWidgetItem*, lParam = its new check state (1 or 0): once
//                 for every leaf that a check change reaches, before the leaf's box changes.
#include "views/FolderTreeCtrl.h"
#include "views/ImageList.h"

#include <QWidget>

class CCaptionBar;

class CTorvaneFolderView : public QWidget
{
    Q_OBJECT
public:
    // Indexes of the tree's image list: 0-10 the eleven folder pictures, then two more icons.
    enum TreeImage {
        kImageCount = 13,
    };
    static constexpr int kCaptionHeight = 25;

    explicit CTorvaneFolderView(QWidget* parent = nullptr);
    ~CTorvaneFolderView() override;

    // Reports a check change of `item` (state 1 or 0) to the main window once for every leaf it
    // reaches, in tree order, and sets the boxes of the items below it. The item itself is left
    // as it is: the click or the key that started it sets it.
    void PropagateCheck(QTreeWidgetItem* item, int state);

    CCaptionBar* m_wndCaption = nullptr; // child, "Folder List"
    CFolderTreeCtrl* m_wndTree = nullptr; // child; public: the main window fills and reads it
    CImageList m_imageList;               // the tree's images (see TreeImage)

protected:
    void OnSize(int cx, int cy);
    // The view's input handling for the tree: true when the event is consumed.
    bool PreTranslateMessage(QObject* target, QEvent* event);
    void OnTreeClick(const QPoint& viewportPos);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSpaceReleased();
};
