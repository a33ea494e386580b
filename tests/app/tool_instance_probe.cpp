// A start reduced to the single-instance check, for starts that race as real processes: prints
// "runs" or "refused", then keeps what it took until its standard input ends.
#include "app/InstanceLock.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CUniqueFd lock;
    std::puts(LockSingleInstance(lock).isEmpty() ? "runs" : "refused");
    std::fflush(stdout);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
