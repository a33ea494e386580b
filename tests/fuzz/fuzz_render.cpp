// Rendering an arbitrary message file as the preview shows it, then serving every part that the
// document can refer to.
#include "FuzzTempDir.h"
#include "engine/mime/MessageRenderer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzTempDir& tmp = FuzzTempDir::Instance();
    const QString path = tmp.WriteInput(QStringLiteral("message.eml"), data, size);

    const MessageRenderer renderer(path, QStringLiteral("fuzz-part://doc/part/"));
    (void)renderer.html().size();
    // Part ids are the leaves' positions, from 0 without gaps.
    for (int id = 0; renderer.part(QString::number(id)); ++id) {
    }
    return 0;
}
