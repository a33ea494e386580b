#include "TestEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace {
void SetDefault(const char* name, const QByteArray& value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}
} // namespace

void ApplyTestEnvironment()
{
    SetDefault("QT_QPA_PLATFORM", "offscreen");
    SetDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    SetDefault("TZ", "UTC");
    SetDefault("DBX_TESTDATA_DIR", DBX_TESTDATA_DIR_DEFAULT);
    SetDefault("DBX_FIXTURES_DIR", DBX_FIXTURES_DIR_DEFAULT);
    tzset();
}
