#pragma once
// Folder names on disk. A folder name becomes one component of a Maildir++ directory name
// (".A.B" is B under A): the characters the layout gives a meaning to ('.', '/', '\' and a
// leading '~') are escaped as '\' plus two lower-case hex digits, the way Dovecot's listescape
// plugin writes them, and the result is IMAP modified UTF-7. An encoded component therefore
// never holds '.', '/', a control character or a non-ASCII byte, so no name can step out of
// its folder.
#include <QByteArray>
#include <QString>

#include <optional>

// IMAP modified UTF-7 (RFC 3501 5.1.3).
QByteArray EncodeModifiedUtf7(const QString& text);
// Empty optional when the bytes are not valid modified UTF-7.
std::optional<QString> DecodeModifiedUtf7(const QByteArray& bytes);

// A folder name as a directory-name component. Empty for an empty name.
QByteArray EncodeFolderComponent(const QString& name);
// The folder name of a component. Components written by other programs that are not valid
// modified UTF-7 are read as UTF-8.
QString DecodeFolderComponent(const QByteArray& component);
