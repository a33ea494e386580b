#include "TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace {

void SetDefault(const char* name, const QByteArray& value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

// Every test program gets a temporary folder of its own: programs that CTest runs in parallel
// must not share the engine's working files.
void UsePrivateTempDir()
{
    static QByteArray dir;
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/dbxtest-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    dir = pattern;
    // Traversable by others (not listable): a test that runs a peer program under another user
    // gives it a folder of its own inside.
    ::chmod(dir.constData(), 0711);
    qputenv("TMPDIR", dir);
    // A runtime folder of its own too: the single-instance lock lives there, and test programs
    // run side by side, each with its instance.
    const QByteArray runtime = dir + "/runtime";
    if (::mkdir(runtime.constData(), 0700) == 0)
        qputenv("XDG_RUNTIME_DIR", runtime);
    std::atexit([] { QDir(QFile::decodeName(dir)).removeRecursively(); });
}

} // namespace

void ApplyTestEnvironment()
{
    UsePrivateTempDir();
    SetDefault("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform has no GL; the sandbox is the program's own affair.
    SetDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    SetDefault("TZ", "UTC");
    SetDefault("DBX_TESTDATA_DIR", DBX_TESTDATA_DIR_DEFAULT);
    SetDefault("DBX_FIXTURES_DIR", DBX_FIXTURES_DIR_DEFAULT);
    tzset();
}
