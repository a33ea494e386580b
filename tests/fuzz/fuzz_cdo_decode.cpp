// Decoding an arbitrary message file: header fields, bodies, date and attachment names.
#include "FuzzTempDir.h"
#include "engine/mime/CdoMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzTempDir& tmp = FuzzTempDir::Instance();
    const QString path = tmp.WriteInput(QStringLiteral("message.eml"), data, size);

    QString bcc, cc, from, to, html, text, subject;
    DATE date = 0;
    ReadMessageHeaders(path, bcc, cc, from, to, html, text, subject, date);
    QStringList names;
    ReadAttachmentNames(path, names);
    // The grid formats every date the decoder produces.
    (void)FormatMailDate(date);
    return 0;
}
