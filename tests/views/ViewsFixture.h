#pragma once
// Shared by the pane tests: a main-window stand-in that records every private message, and rows
// built the way the engine builds them.
#include "engine/model/MailRowBuilder.h"
#include "platform/window/WindowMessages.h"

#include <QApplication>
#include <QObject>
#include <QTest>
#include <QWidget>

#include <functional>
#include <vector>

struct RecordedMessage
{
    int message = 0;
    quintptr wParam = 0;
    qintptr lParam = 0;
    bool operator==(const RecordedMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedMessage& m)
{
    return out << "{msg " << m.message << ", w 0x" << std::hex << m.wParam << ", l " << std::dec << m.lParam << "}";
}

// Registered as the main window while it lives; answers every message with 1.
class MessageRecorder : public QObject
{
public:
    MessageRecorder() { SetMainWindowReceiver(this); }
    ~MessageRecorder() override { SetMainWindowReceiver(nullptr); }

    std::vector<RecordedMessage> messages;
    // Runs inside the handler, as the main window's work would.
    std::function<void(const CWindowMessage&)> onMessage;

    std::vector<RecordedMessage> Take()
    {
        std::vector<RecordedMessage> taken;
        taken.swap(messages);
        return taken;
    }

protected:
    bool event(QEvent* event) override
    {
        if (!CWindowMessage::IsWindowMessage(event))
            return QObject::event(event);
        auto* message = static_cast<CWindowMessage*>(event);
        messages.push_back({message->Message(), message->WParam(), message->LParam()});
        if (onMessage)
            onMessage(*message);
        message->SetResult(1);
        return true;
    }
};

inline MailRowValues MailRow(const QString& from, const QString& subject, const QString& date, quint64 key,
                             bool attachments = false, bool lost = false)
{
    return {from, subject, date, key, attachments, lost};
}

// Shows a pane as a top-level window of the given size and makes it the active window.
inline void ShowActive(QWidget& widget, int width, int height)
{
    widget.resize(width, height);
    widget.show();
    widget.activateWindow();
    QApplication::setActiveWindow(&widget);
    (void)QTest::qWaitForWindowExposed(&widget);
    (void)QTest::qWaitForWindowActive(&widget);
}

inline void SendKey(QWidget* target, QEvent::Type type, int key, bool autoRepeat = false)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(target, &event);
}

// A key pressed and released; holding it adds auto-repeated pairs before the final release.
inline void TapKey(QWidget* target, int key, int repeats = 0)
{
    SendKey(target, QEvent::KeyPress, key);
    for (int i = 0; i < repeats; ++i) {
        SendKey(target, QEvent::KeyRelease, key, true);
        SendKey(target, QEvent::KeyPress, key, true);
    }
    SendKey(target, QEvent::KeyRelease, key);
}
