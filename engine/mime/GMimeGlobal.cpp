#include "engine/mime/GMimeGlobal.h"
#include "engine/mime/CharsetConverters.h"
#include "engine/mime/GObjectRef.h"

#include <gmime/gmime.h>

#include <mutex>

void EnsureGMimeInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        KeepCharsetConvertersLoaded();
    });
}

void gobj::Unref::operator()(void* object) const
{
    if (object)
        g_object_unref(object);
}
