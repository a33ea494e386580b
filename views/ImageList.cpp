/*
 * Stores icons in insertion order; Add returns each new index, and ExtractIcon answers indexes
 * outside the list with a null icon.
 */
#include "views/ImageList.h"

int CImageList::Add(const QString& resourcePath)
{
    return Add(QIcon(resourcePath));
}

int CImageList::Add(const QIcon& icon)
{
    m_images.push_back(icon);
    return GetImageCount() - 1;
}

QIcon CImageList::ExtractIcon(int index) const
{
    return index >= 0 && index < GetImageCount() ? m_images[index] : QIcon();
}
