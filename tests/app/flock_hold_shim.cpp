// Preloaded into a start to stop it between making its lock file and locking it, where a
// debugger showed two starts passing each other. The first exclusive flock() on a file named
// $FLOCK_HOLD_NAME writes "held" to standard error and waits for one byte on standard input.
#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool NamesFile(int fd, const char* name)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strcmp(slash ? slash + 1 : target, name) == 0;
}

} // namespace

extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    static std::atomic<bool> held{false};
    const char* name = std::getenv("FLOCK_HOLD_NAME");
    if (name && (operation & LOCK_EX) && NamesFile(fd, name) && !held.exchange(true)) {
        static const char said[] = "held\n";
        [[maybe_unused]] const ssize_t put = ::write(STDERR_FILENO, said, sizeof said - 1);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
        }
    }
    return real(fd, operation);
}
