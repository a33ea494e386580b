#pragma once
// Converts transfer-decoded text (bodies, names) to Unicode. The grid's fields and the preview
// both decode through here, so one message reads the same in both.
#include <QByteArray>
#include <QString>

// charset: the Content-Type parameter, possibly empty, quoted or unknown. Without a usable
// charset an HTML body's own <meta> declaration is used, then the rule of DecodeUnlabelled8Bit.
// Labels of Latin-1 are read as windows-1252, its superset. Bytes that do not fit the charset
// are dropped; this never fails.
QString DecodeMimeText(const QByteArray& bytes, const QByteArray& charset, bool isHtml);

// Raw 8-bit text without a declared charset: UTF-8 when valid, else the fallback charset
// (CdoFallbackCharset), else Latin-1.
QString DecodeUnlabelled8Bit(const QByteArray& bytes);

// The charset that an HTML document declares in a <meta> element near its start; empty if none.
QByteArray SniffHtmlMetaCharset(const QByteArray& html);
