#pragma once
// Messages that cost a MIME parser a lot of work for their size, for tests and benchmarks.
#include <QByteArray>

namespace dbxtest {

// `depth` nested multipart/mixed parts, each opened by its boundary line, the innermost holding a
// text part that reads `innerText`, then `boundaryLines` lines that look like boundaries but
// are none: a parser that checks every line against every open boundary does depth times that
// many comparisons.
inline QByteArray NestedMultipartMail(int depth, int boundaryLines, const QByteArray& innerText = "deep body")
{
    QByteArray text = "From: Mallory <mallory@example.com>\r\nTo: Bob <bob@example.com>\r\n"
                      "Subject: nested\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < depth; ++i) {
        const QByteArray boundary = "b" + QByteArray::number(i);
        text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
    }
    text += "Content-Type: text/plain\r\n\r\n" + innerText + "\r\n";
    text.reserve(text.size() + qsizetype(boundaryLines) * 4);
    for (int i = 0; i < boundaryLines; ++i)
        text += "--z\n";
    return text;
}

} // namespace dbxtest
