#pragma once
// A list of same-sized images addressed by index, as the panes' image lists are: the tree's
// item images, the grid's header and cell images. Indexes never move once an image is added.
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>

class CImageList
{
public:
    CImageList() = default;
    explicit CImageList(QSize imageSize) : m_size(imageSize) {}

    void Create(QSize imageSize) { m_size = imageSize; m_images.clear(); }
    // Appends one picture (a resource path such as ":/views/tree/root.svg"); returns its index.
    int Add(const QString& resourcePath);
    int Add(const QIcon& icon);

    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    QSize GetImageSize() const { return m_size; }
    // The image at index as an icon; a null icon for an index outside the list.
    QIcon ExtractIcon(int index) const;

private:
    QSize m_size{16, 16};
    QList<QIcon> m_images;
};
