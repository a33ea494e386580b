/*
 * Holds the one registered receiver in a guarded static pointer and delivers private messages to
 * it in one of two ways: at once through sendEvent, reading back the handler's result, or queued
 * through postEvent. Both do nothing when no receiver is set or the receiver was destroyed.
 */
#include "platform/window/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
// A guarded pointer: a receiver that is destroyed unregisters itself.
QPointer<QObject>& Receiver()
{
    static QPointer<QObject> receiver;
    return receiver;
}
} // namespace

void SetMainWindowReceiver(QObject* receiver)
{
    Receiver() = receiver;
}

QObject* MainWindowReceiver()
{
    return Receiver().data();
}

qintptr SendToMainWindow(int message, quintptr wParam, qintptr lParam)
{
    QObject* receiver = MainWindowReceiver();
    if (!receiver)
        return 0;
    CWindowMessage event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.Result();
}

void PostToMainWindow(int message, quintptr wParam, qintptr lParam)
{
    if (QObject* receiver = MainWindowReceiver())
        QCoreApplication::postEvent(receiver, new CWindowMessage(message, wParam, lParam));
}
