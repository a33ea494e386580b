#pragma once
// Owning handle for a GObject (GMime streams, filters, parsers, messages): unreferenced when it
// goes. The one deleter of the MIME layer; it needs no GLib header, so public headers can use it.
#include <memory>

namespace gobj {

struct Unref
{
    void operator()(void* object) const;
};

template <typename T>
using Ref = std::unique_ptr<T, Unref>;

} // namespace gobj
