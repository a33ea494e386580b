#pragma once
// Folder names too long for the file system. A Maildir++ folder is one directory entry that
// holds the encoded names of all its parents as well (".A.B.C"), and the file system limits an
// entry's name (255 bytes on most). A name that does not fit under its parent is shortened from
// its start, so that the file name and the folders nearest to it stay: "…/Outlook Express/Inbox.dbx".
#include <QString>

// What marks a shortened name; it stands first.
inline const QString kShortenedMark = QStringLiteral("\u2026");

// What a shortened name leaves unused of its room where it can, so that its folder can still
// take a child: the '.' between the levels and the child's name, itself shortened to the rest.
constexpr qsizetype kRoomForChild = 32;

// The longest form of `name` whose component (EncodeFolderComponent) takes at most `room` bytes:
// the name itself when it fits; else the mark followed by the name's end, within `room` less
// kRoomForChild when anything fits there. The end is cut before a separator ('/' or '\') when
// at least the last part fits, else inside the last part between characters, else inside a
// combining sequence; never between the halves of a surrogate pair. Empty when not even the
// mark and one UTF-16 character fit.
QString FitFolderName(const QString& name, qsizetype room);

// `name` numbered the way a taken save folder is: "(n)" before the extension of its last part
// ("Inbox.dbx" -> "Inbox(1).dbx"), or at its end when that part has none.
QString NumberedFolderName(const QString& name, int n);
