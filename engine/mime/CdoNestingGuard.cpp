#include "engine/mime/CdoInternal.h"

#include <QtGlobal>

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

// GMime checks every line against every open boundary, so a file that opens thousands of
// nested multiparts takes quadratic time. Real mail stays far below this.
constexpr int kMaxBoundaries = 1000;
// How "boundary" is looked for, in either case.
constexpr std::string_view kLower = "oundary";
constexpr std::string_view kUpper = "OUNDARY";
// The shortest text that can say it more often than that.
constexpr quint64 kMinGuardedLength = quint64(kMaxBoundaries + 1) * kLower.size();

int CountIn(std::string_view text, std::string_view needle)
{
    int count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (const void* hit = ::memmem(at, size_t(end - at), needle.data(), needle.size())) {
        ++count;
        at = static_cast<const char*>(hit) + needle.size();
    }
    return count;
}

} // namespace

namespace {

// Reads the message in chunks through `read` (pread-like: bytes at an offset, 0 at the end).
template <typename Read>
qint64 HeaderOnlyLength(Read&& read)
{
    static constexpr size_t kChunk = 256 * 1024;
    // The tail of one chunk is carried into the next, so that a word across the border is seen;
    // it is one byte shorter than the word, so that no word is counted twice.
    static constexpr size_t kCarry = kLower.size() - 1;
    // Kept by each thread: the decoding threads ask this of every message they list.
    thread_local const std::unique_ptr<char[]> buffer(new char[kCarry + kChunk]);
    size_t carried = 0;
    qint64 offset = 0;
    qint64 headerEnd = -1;
    int boundaries = 0;
    for (;;) {
        const ssize_t n = read(buffer.get() + carried, kChunk, offset);
        if (n <= 0)
            break;
        const std::string_view text(buffer.get(), carried + size_t(n));
        for (std::string_view blank : {std::string_view("\n\n"), std::string_view("\n\r\n")}) {
            const size_t at = text.find(blank);
            if (at != std::string_view::npos) {
                const qint64 end = offset - qint64(carried) + qint64(at + blank.size());
                if (headerEnd < 0 || end < headerEnd)
                    headerEnd = end;
            }
        }
        boundaries += CountIn(text, kLower) + CountIn(text, kUpper);
        if (boundaries > kMaxBoundaries)
            return headerEnd >= 0 ? headerEnd : 0;
        offset += n;
        carried = std::min(kCarry, text.size());
        std::memmove(buffer.get(), text.data() + text.size() - carried, carried);
    }
    return -1;
}

} // namespace

qint64 CdoHeaderOnlyLength(int fd)
{
    return HeaderOnlyLength([fd](char* to, size_t length, qint64 offset) { return ::pread(fd, to, length, offset); });
}

qint64 CdoHeaderOnlyLength(const QByteArray& text)
{
    // Few messages say "boundary" often enough to matter; most are settled by one search.
    const std::string_view whole(text.constData(), size_t(text.size()));
    if (CountIn(whole, kLower) + CountIn(whole, kUpper) <= kMaxBoundaries)
        return -1;
    return HeaderOnlyLength([&text](char* to, size_t length, qint64 offset) -> ssize_t {
        const qint64 left = std::max<qint64>(0, text.size() - offset);
        const size_t n = size_t(std::min<qint64>(left, qint64(length)));
        if (n > 0)
            std::memcpy(to, text.constData() + offset, n);
        return ssize_t(n);
    });
}

qint64 CdoHeaderOnlyLength(const CdoTextSource& text)
{
    // A text too short to say "boundary" that often need not be read (most messages are).
    if (text.length < kMinGuardedLength)
        return -1;
    return HeaderOnlyLength([&text](char* to, size_t length, qint64 offset) -> ssize_t {
        if (quint64(offset) >= text.length)
            return 0;
        return ssize_t(text.read(quint64(offset), to, std::min<quint64>(length, text.length - quint64(offset))));
    });
}
