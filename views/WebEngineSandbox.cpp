#include "views/WebEngineSandbox.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

namespace {
constexpr char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
} // namespace

void PrepareWebEngineSandbox()
{
    // The effective id is what Chromium checks.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty(kDisableSandbox))
        qputenv(kDisableSandbox, QByteArrayLiteral("1"));
}

