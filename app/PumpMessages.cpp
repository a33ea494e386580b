/*
 * Runs the event loop for the engine's callbacks, at most once per interval; the interval is
 * shared state that SetPumpInterval changes.
 */
#include "app/PumpMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
int g_nPumpIntervalMs = kPumpIntervalMs;
}

void SetPumpInterval(int ms)
{
    g_nPumpIntervalMs = ms;
}

void PumpMessages(void* /*user*/)
{
    static QElapsedTimer sinceLastRun;
    if (g_nPumpIntervalMs > 0 && sinceLastRun.isValid() && sinceLastRun.elapsed() < g_nPumpIntervalMs)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceLastRun.start();
}
