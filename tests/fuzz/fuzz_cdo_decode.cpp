// Decoding an arbitrary message file: header fields, bodies, date and attachment names.
#include "FuzzTempDir.h"
#include "engine/mime/CdoMessage.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzTempDir& tmp = FuzzTempDir::Instance();
    const QString path = tmp.FilePath(QStringLiteral("message.eml"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }

    QString bcc, cc, from, to, html, text, subject;
    DATE date = 0;
    ReadMessageHeaders(path, bcc, cc, from, to, html, text, subject, date);
    QStringList names;
    ReadAttachmentNames(path, names);
    // The grid formats every date the decoder produces.
    (void)FormatMailDate(date);
    return 0;
}
