#pragma once
// Every question and chooser the program puts to the user goes through one service, so that a
// test can answer it and nothing modal blocks a test. The default service shows the real thing.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Results in the Windows style that the workflows compare against.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

enum class PromptButtons { Ok, YesNo };

class IUserPrompts
{
public:
    virtual ~IUserPrompts() = default;
    // A message box captioned with the application title, with the warning icon.
    // Returns IDOK, IDYES or IDNO.
    virtual int MessageBox(QWidget* parent, const QString& text, PromptButtons buttons) = 0;
    // The file chooser with multiple selection; empty when cancelled. `filter` is in Qt's form.
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& filter) = 0;
    // The folder browser; empty when cancelled.
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption) = 0;
    // Runs a modal dialog and returns QDialog::Accepted or QDialog::Rejected.
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// The service in use; the real one unless a test installed another.
IUserPrompts& Prompts();
// Installs `prompts` (not owned) or, with nullptr, the real service again.
void SetPrompts(IUserPrompts* prompts);

// Shorthands for the two kinds of message box.
inline int MessageBoxOk(QWidget* parent, const QString& text)
{
    return Prompts().MessageBox(parent, text, PromptButtons::Ok);
}
inline bool AskYesNo(QWidget* parent, const QString& text)
{
    return Prompts().MessageBox(parent, text, PromptButtons::YesNo) == IDYES;
}
