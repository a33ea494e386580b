/*
 * Opens an iconv descriptor from each of 18 mail charsets to UTF-8, once per process, and keeps
 * all of them open. Without iconv.h the function does nothing.
 */
#include "app/CharsetConverters.h"

#include <array>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define DBX_HAVE_ICONV 1
#endif

void KeepCharsetConvertersLoaded()
{
#ifdef DBX_HAVE_ICONV
    // Later calls return at once, so each converter is opened only once.
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    static constexpr std::array<const char*, 18> kMailCharsets = {
        "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-9", "ISO-8859-15",
        "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1257",
        "KOI8-R", "ISO-2022-JP", "SHIFT_JIS", "EUC-KR", "GB2312", "BIG5"};
    // Never closed: an open descriptor is what keeps its converter loaded.
    for (const char* charset : kMailCharsets)
        iconv_open("UTF-8", charset);
#endif
}
