#pragma once
// What the engine needs of the windows it reports to. The views implement these;
// tests record them.
#include <QString>

// A progress bar with positions 0 to 100.
class CDbxProgressBar
{
public:
    virtual ~CDbxProgressBar() = default;
    virtual void SetPos(int position) = 0;
};

// A window that shows one line of status text.
class CDbxStatusWindow
{
public:
    virtual ~CDbxStatusWindow() = default;
    virtual void SetWindowText(const QString& text) = 0;
};
