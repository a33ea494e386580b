// A start reduced to the single-instance check, for starts that race as real processes: prints
// "runs" or "refused" (and, where it runs, its temporary folder on standard error), then keeps
// what it took until its standard input ends.
#include "app/AppSettings.h"
#include "app/InstanceLock.h"
#include "engine/dbx/TempFiles.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitSettingsIdentity();
    CUniqueFd lock;
    const bool runs = LockSingleInstance(lock).isEmpty();
    std::puts(runs ? "runs" : "refused");
    std::fflush(stdout);
    if (runs)
        std::fprintf(stderr, "temp: %s\n", qPrintable(DbxTempDir()));
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
