#include "engine/mime/CdoInternal.h"

#include <QtGlobal>

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

// GMime checks every line against every open boundary, so a file that opens thousands of
// nested multiparts takes quadratic time. Real mail stays far below this.
constexpr int kMaxBoundaries = 1000;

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

qint64 CdoHeaderOnlyLength(int fd)
{
    static constexpr size_t kChunk = 256 * 1024;
    static constexpr std::string_view kLower = "oundary";
    static constexpr std::string_view kUpper = "OUNDARY";
    // The tail of one chunk is carried into the next, so that a word across the border is seen;
    // it is one byte shorter than the word, so that no word is counted twice.
    static constexpr size_t kCarry = kLower.size() - 1;
    std::unique_ptr<char[]> buffer(new char[kCarry + kChunk]);
    size_t carried = 0;
    qint64 offset = 0;
    qint64 headerEnd = -1;
    int boundaries = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.get() + carried, kChunk, offset);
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
