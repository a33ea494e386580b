#pragma once
// The program's private window messages. Views, dialogs and the engine's check cell tell the main
// window what the user did through these, never by calling it: "send" is a synchronous
// QCoreApplication::sendEvent to the registered main window, "post" queues the event.
// Event types are the message numbers themselves, which lie inside Qt's user event range.
#include <QEvent>
#include <QtGlobal>

class QObject;

constexpr int WM_USER = 0x400;
constexpr int UM_AUTO_OPEN = WM_USER + 100;       // run Open; both parameters 0
constexpr int UM_LOAD_DBX = WM_USER + 200;        // wParam = tree item
constexpr int UM_PREVIEW_MESSAGE = WM_USER + 201; // lParam = low 32 bits of the message key
constexpr int UM_STOP_PROCESS = WM_USER + 501;
constexpr int UM_GRID_CHECK = WM_USER + 510;      // wParam = grid row, lParam = -1 checked, 0 not
constexpr int UM_TREE_CHECK = WM_USER + 511;      // wParam = leaf tree item, lParam = 1 or 0

static_assert(UM_AUTO_OPEN >= QEvent::User && UM_TREE_CHECK <= QEvent::MaxUser);

// One private message. The receiver's handler stores its result in `result`.
class CWindowMessage : public QEvent
{
public:
    CWindowMessage(int message, quintptr wParam, qintptr lParam)
        : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam)
    {
    }

    int Message() const { return static_cast<int>(type()); }
    quintptr WParam() const { return m_wParam; }
    qintptr LParam() const { return m_lParam; }
    qintptr Result() const { return m_result; }
    void SetResult(qintptr result) { m_result = result; }

    static bool IsWindowMessage(const QEvent* event)
    {
        const int type = static_cast<int>(event->type());
        return type >= WM_USER && type <= QEvent::MaxUser;
    }

private:
    quintptr m_wParam;
    qintptr m_lParam;
    qintptr m_result = 0;
};

// The main window that receives every private message; tests register a recorder. Not owned.
void SetMainWindowReceiver(QObject* receiver);
QObject* MainWindowReceiver();

// Synchronous: returns the handler's result, 0 when no receiver is registered.
qintptr SendToMainWindow(int message, quintptr wParam = 0, qintptr lParam = 0);
// Queued: the receiver gets it when the event loop runs next. Nothing happens without a receiver.
void PostToMainWindow(int message, quintptr wParam = 0, qintptr lParam = 0);
