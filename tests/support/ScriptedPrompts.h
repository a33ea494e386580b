#pragma once
// A prompt service for widget tests: records every prompt and answers from queues the test
// fills. A prompt with no answer queued gets the default (OK / Yes / cancel / rejected).
#include "app/UserPrompts.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

struct ScriptedPrompts : IUserPrompts
{
    struct Shown
    {
        QString kind; // "message", "open", "folder", "dialog"
        QString text; // message text, filter, caption or dialog title
    };
    std::vector<Shown> shown;
    std::deque<int> messageAnswers;          // IDOK, IDYES, IDNO
    std::deque<QStringList> openAnswers;     // chosen files
    std::deque<QString> folderAnswers;       // chosen folder
    // Runs in place of a modal dialog's event loop: fill its fields, return Accepted or Rejected.
    std::deque<std::function<int(QDialog&)>> dialogAnswers;

    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    QStringList Messages() const
    {
        QStringList texts;
        for (const Shown& s : shown)
            if (s.kind == QLatin1String("message"))
                texts << s.text;
        return texts;
    }

    int MessageBox(QWidget*, const QString& text, PromptButtons buttons) override
    {
        shown.push_back({QStringLiteral("message"), text});
        if (!messageAnswers.empty()) {
            const int answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        }
        return buttons == PromptButtons::Ok ? IDOK : IDYES;
    }
    QStringList GetOpenFileNames(QWidget*, const QString& filter) override
    {
        shown.push_back({QStringLiteral("open"), filter});
        if (openAnswers.empty())
            return {};
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString GetExistingDirectory(QWidget*, const QString& caption) override
    {
        shown.push_back({QStringLiteral("folder"), caption});
        if (folderAnswers.empty())
            return {};
        QString answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    int ExecDialog(QDialog& dialog) override
    {
        shown.push_back({QStringLiteral("dialog"), dialog.windowTitle()});
        if (dialogAnswers.empty())
            return QDialog::Rejected;
        auto answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        return answer(dialog);
    }
};
