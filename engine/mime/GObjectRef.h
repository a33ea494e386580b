#pragma once
// Owning handle for a GObject (GMime streams, parsers, messages): unreferenced when it goes.
#include <glib-object.h>

#include <memory>

namespace gobj {

struct Unref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

template <typename T>
using Ref = std::unique_ptr<T, Unref>;

} // namespace gobj
