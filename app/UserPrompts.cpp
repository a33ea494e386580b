/*
 * Supplies the real prompt service, built on Qt's warning message boxes and file dialogs, and
 * routes Prompts() to a test's replacement while one is installed.
 */
#include "app/UserPrompts.h"
#include "app/AppTitle.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class RealPrompts final : public IUserPrompts
{
public:
    int MessageBox(QWidget* parent, const QString& text, PromptButtons buttons) override
    {
        // With Ok alone the result is IDOK however the box is closed; with Yes and No, Yes is the
        // default button and any answer but Yes comes back as IDNO.
        if (buttons == PromptButtons::Ok) {
            QMessageBox::warning(parent, AppTitle(), text, QMessageBox::Ok);
            return IDOK;
        }
        const auto answer = QMessageBox::warning(parent, AppTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::Yes);
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    }

    QStringList GetOpenFileNames(QWidget* parent, const QString& filter) override
    {
        return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
    }

    QString GetExistingDirectory(QWidget* parent, const QString& caption) override
    {
        return QFileDialog::getExistingDirectory(parent, caption);
    }

    int ExecDialog(QDialog& dialog) override { return dialog.exec(); }
};

IUserPrompts* g_pPrompts = nullptr;

} // namespace

IUserPrompts& Prompts()
{
    // Built on first use and kept for the whole run; an installed test service only takes its
    // place, and the real one is never destroyed or rebuilt.
    static RealPrompts real;
    return g_pPrompts ? *g_pPrompts : real;
}

void SetPrompts(IUserPrompts* prompts)
{
    // Only the pointer is kept, so the caller must keep its object alive until it calls this again
    // with nullptr.
    g_pPrompts = prompts;
}
