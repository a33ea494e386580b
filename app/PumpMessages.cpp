#include "app/PumpMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void PumpMessages(void* /*user*/)
{
    static QElapsedTimer sinceLastRun;
    if (sinceLastRun.isValid() && sinceLastRun.elapsed() < kPumpIntervalMs)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceLastRun.start();
}
