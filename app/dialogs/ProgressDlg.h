#pragma once
// The window in front of the main window while a file is listed or saved: banner, looping
// animation, three text lines, a progress bar and Cancel. Created once, hidden, by the main
// window; every run shows and hides the same object. A hide request takes effect at the next
// tick of a one-second timer, so that back-to-back runs do not flicker and the last texts stay
// readable. A confirmed Cancel becomes UM_STOP_PROCESS to the owner; the dialog stays up.
#include "engine/dbx/UiSinks.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>

class QMovie;
class QPushButton;

// Show values of ShowProgress.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// The progress bar, 0 to 100, that the engine moves.
class CProgressCtrl : public QProgressBar, public CDbxProgressBar
{
    Q_OBJECT
public:
    explicit CProgressCtrl(QWidget* parent = nullptr);
    void SetPos(int position) override;
};

// A plain text line that the engine writes its status into.
class CStatusLabel : public QLabel, public CDbxStatusWindow
{
    Q_OBJECT
public:
    explicit CStatusLabel(QWidget* parent = nullptr);
    void SetWindowText(const QString& text) override;
};

class CProgressDlg : public QDialog
{
    Q_OBJECT
public:
    // Builds the hidden dialog; `owner` receives UM_STOP_PROCESS (not owned).
    explicit CProgressDlg(QWidget* owner);
    ~CProgressDlg() override;

    // SW_HIDE: hide at the next tick of timer 1; anything else: show now.
    void ShowProgress(int show);
    // The middle line, which the engine writes.
    CDbxStatusWindow* GetStatusLabel() { return m_stcStatus; }
    bool IsHidePending() const { return m_bHidePending; }
    QMovie* Animation() const { return m_movie; }
    int HideTimerId() const { return m_hideTimer; }

    // The lines and the bar, written by the main window and the engine. Children of the dialog.
    QLabel* m_stcTask = nullptr;         // bottom line: the task
    CStatusLabel* m_stcStatus = nullptr; // middle line: the engine's status
    QLabel* m_stcNote = nullptr;         // top line: cleared before each run
    CProgressCtrl* m_wndProgress = nullptr;
    QLabel* m_wndAnimate = nullptr;      // plays the animation

    static constexpr int kHideTimerMs = 1000;

protected:
    void timerEvent(QTimerEvent* event) override;
    void reject() override; // Cancel, Escape and the close box
    // Watches the main window: its native window may be made anew while the dialog is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void OnCancel();
    void OnTimer(int timerId);

private:
    void OnInitDialog();
    // Makes the shown main window the parent window of the dialog's window.
    void StayAboveOwner();

    QWidget* m_pOwner = nullptr;
    bool m_bHidePending = true;
    QPushButton* m_btnCancel = nullptr;
    QLabel* m_banner = nullptr;
    QMovie* m_movie = nullptr;
    int m_hideTimer = 0;
};
