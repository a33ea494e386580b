/*
 * Opens, once, one converter to UTF-8 for each listed mail charset. The descriptors stay in a
 * function-local static, whose destructor closes them when the process ends. Built without iconv,
 * the function does nothing.
 */
#include "engine/mime/CharsetConverters.h"

#include <array>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define DBX_HAVE_ICONV 1
#endif

#ifdef DBX_HAVE_ICONV
namespace {
// An open descriptor is what keeps its converter loaded; they are closed when the process ends.
struct OpenConverters
{
    std::vector<iconv_t> descriptors;
    OpenConverters() = default;
    OpenConverters(const OpenConverters&) = delete;
    OpenConverters& operator=(const OpenConverters&) = delete;
    ~OpenConverters()
    {
        for (iconv_t descriptor : descriptors)
            iconv_close(descriptor);
    }
};
} // namespace
#endif

void KeepCharsetConvertersLoaded()
{
#ifdef DBX_HAVE_ICONV
    static OpenConverters open;
    // A non-empty list means an earlier call already ran. If none of the charsets could be opened,
    // the list stays empty and a later call tries them all again.
    if (!open.descriptors.empty())
        return;
    static constexpr std::array<const char*, 18> kMailCharsets = {
        "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-9", "ISO-8859-15",
        "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1257",
        "KOI8-R", "ISO-2022-JP", "SHIFT_JIS", "EUC-KR", "GB2312", "BIG5"};
    for (const char* charset : kMailCharsets) {
        const iconv_t descriptor = iconv_open("UTF-8", charset);
        // iconv_open returns (iconv_t)-1 for a pair it cannot convert. Such a charset is skipped
        // and the rest are still opened.
        if (descriptor != reinterpret_cast<iconv_t>(-1))
            open.descriptors.push_back(descriptor);
    }
#endif
}
