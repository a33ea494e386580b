/*
 * Calls write() until every byte is out, retrying when a signal interrupts it; the count comes
 * back short only after a failed or zero-byte write.
 */
#include "platform/files/WriteAll.h"

#include <cerrno>
#include <unistd.h>

std::size_t WriteAll(int fd, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(fd, bytes + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            break;
        }
        done += std::size_t(put);
    }
    return done;
}
