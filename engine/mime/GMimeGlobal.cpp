#include "engine/mime/GMimeGlobal.h"
#include "engine/mime/CharsetConverters.h"
#include "engine/mime/GObjectRef.h"
#include "engine/mime/SourceStream.h"

#include <gmime/gmime.h>

#include <mutex>

namespace {

// The classes of every object that the parser makes and the engine tests by type. GLib
// initialises a class on first use and publishes it with atomics of its own; done here, once,
// before any decoding thread can ask, every thread sees them whole.
void InitialiseObjectClasses()
{
    const GType types[] = {
        g_mime_message_get_type(), g_mime_part_get_type(), g_mime_text_part_get_type(),
        g_mime_multipart_get_type(), g_mime_multipart_signed_get_type(), g_mime_multipart_encrypted_get_type(),
        g_mime_message_part_get_type(), g_mime_message_partial_get_type(), g_mime_application_pkcs7_mime_get_type(),
        internet_address_mailbox_get_type(), internet_address_group_get_type(), internet_address_list_get_type(),
        g_mime_parser_get_type(), g_mime_stream_get_type(), g_mime_stream_mem_get_type(), g_mime_stream_fs_get_type(),
        g_mime_stream_filter_get_type(), g_mime_data_wrapper_get_type(), g_mime_content_type_get_type(),
        g_mime_content_disposition_get_type(), cdo_source_stream_get_type(),
    };
    for (const GType type : types)
        g_type_class_unref(g_type_class_ref(type)); // a static type keeps its class
}

} // namespace

void EnsureGMimeInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        InitialiseObjectClasses();
        KeepCharsetConvertersLoaded();
    });
}

void gobj::Unref::operator()(void* object) const
{
    if (object)
        g_object_unref(object);
}
