// Folder names on disk. Any valid name survives the round trip and encodes to a component that
// cannot leave its directory entry; any on-disk component decodes without failing, and the name
// it yields encodes back to a safe component. A name shortened to fit keeps its end behind the
// mark, never half a surrogate pair, within the room, numbered or not; it keeps something
// whenever the mark and the last character fit.
#include "platform/maildir/FolderNameFit.h"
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

void CheckFitted(const QString& name, qsizetype room)
{
    const QString fitted = FitFolderName(name, room);
    if (fitted.isEmpty()) {
        const qsizetype last = name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1;
        Check(name.isEmpty() || EncodeFolderComponent(kShortenedMark + name.right(last)).size() > room);
        return;
    }
    const QByteArray disk = EncodeFolderComponent(fitted);
    CheckSafeComponent(disk);
    Check(disk.size() <= room);
    Check(DecodeFolderComponent(disk) == fitted);
    if (fitted == name)
        return;
    Check(fitted.startsWith(kShortenedMark));
    const QString end = fitted.mid(1);
    Check(!end.isEmpty() && name.endsWith(end) && !end.front().isLowSurrogate());
}

// The search for the longest end relies on this: every character dropped from the start makes
// the shortened component shorter.
void CheckShorterEveryStep(const QString& name)
{
    qsizetype previous = EncodeFolderComponent(kShortenedMark + name).size();
    for (qsizetype i = 1; i <= name.size(); ++i) {
        const qsizetype size = EncodeFolderComponent(kShortenedMark + name.mid(i)).size();
        Check(size < previous);
        previous = size;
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

        const qsizetype room = bytes.isEmpty() ? 0 : uchar(bytes[0]);
        const int number = int(size % 1000) + 1;
        const QString numbered = NumberedFolderName(name, number);
        const QString tag = QStringLiteral("(%1)").arg(number);
        Check(numbered.size() == name.size() + tag.size() && numbered.contains(tag));
        for (const qsizetype r : { qsizetype(6), room, qsizetype(254) }) {
            CheckFitted(name, r);
            CheckFitted(numbered, r);
        }
        if (name.size() <= 512)
            CheckShorterEveryStep(name);
    }
    return 0;
}
