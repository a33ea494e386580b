#pragma once
// Icons for file names by their type, as a shell's system image list gives them: one shared
// list for the whole program, indexes that stay valid while it runs. The icon comes from the
// desktop's icon theme for the name's MIME type, else from the program's own small set.
#include <QIcon>
#include <QString>

class CSysImageList
{
public:
    virtual ~CSysImageList() = default;

    // The index of the icon for files named like `fileName` (the file need not exist).
    static int GetIconIndex(const QString& fileName, bool small = true);
    // The icon at an index of the shared list; a null icon outside it.
    static QIcon GetIcon(int index);
    static int GetImageCount();
};
