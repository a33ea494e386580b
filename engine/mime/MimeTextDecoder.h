#pragma once
// Converts a transfer-decoded text body to Unicode from its declared charset.
#include <QByteArray>
#include <QString>

// charset: the Content-Type parameter, possibly empty or unknown. Without a usable charset an
// HTML body's own <meta> declaration is used, then UTF-8 when the bytes are valid UTF-8, else
// windows-1252. Bytes that do not fit the charset are dropped; this never fails.
QString DecodeMimeText(const QByteArray& bytes, const QByteArray& charset, bool isHtml);

// The charset that an HTML document declares in a <meta> element near its start; empty if none.
QByteArray SniffHtmlMetaCharset(const QByteArray& html);
