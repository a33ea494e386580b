// Folder names on disk. Any valid name survives the round trip and encodes to a component that
// cannot leave its directory entry; any on-disk component decodes without failing, and the name
// it yields encodes back to a safe component.
#include "platform/maildir/MaildirNames.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckSafeComponent(const QByteArray& disk)
{
    for (const char c : disk) {
        const uchar u = uchar(c);
        Check(u >= 0x20 && u < 0x7f);
        Check(c != '.' && c != '/');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The bytes as a component written by someone else.
    const QString decoded = DecodeFolderComponent(bytes);
    const QByteArray again = EncodeFolderComponent(decoded);
    CheckSafeComponent(again);
    Check(again.isEmpty() == decoded.isEmpty());
    Check(DecodeFolderComponent(again) == decoded);
    if (const std::optional<QString> utf7 = DecodeModifiedUtf7(bytes))
        Check(DecodeModifiedUtf7(EncodeModifiedUtf7(*utf7)) == *utf7);

    // The bytes as a folder name, when they are valid UTF-8.
    QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = toUtf16(bytes);
    if (!toUtf16.hasError()) {
        const QByteArray disk = EncodeFolderComponent(name);
        CheckSafeComponent(disk);
        Check(disk.isEmpty() == name.isEmpty());
        Check(DecodeFolderComponent(disk) == name);
        Check(DecodeModifiedUtf7(EncodeModifiedUtf7(name)) == name);
    }
    return 0;
}
