#pragma once
// The application object: one instance per user at a time, the settings, the command line, the
// main window shown maximised and the automatic Open posted to it. Start-up runs in
// InitInstance(), without the event loop, so that it can be driven step by step.
#include "engine/dbx/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <memory>

class CMainFrame;

class CMavrinSarvellApp
{
public:
    CMavrinSarvellApp();
    ~CMavrinSarvellApp();
    CMavrinSarvellApp(const CMavrinSarvellApp&) = delete;
    CMavrinSarvellApp& operator=(const CMavrinSarvellApp&) = delete;

    // Start-up with the program's arguments (the first is the program). False: the program ends
    // at once with ExitCode().
    bool InitInstance(const QStringList& arguments);
    // After the event loop: saves the settings and returns the exit code.
    int ExitInstance(int code);

    int ExitCode() const { return m_nExitCode; }
    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
    // The file named on the command line, opened as the (empty) document; empty when none.
    const QString& DocumentPath() const { return m_strDocumentPath; }

private:
    bool ParseCommandLine(const QStringList& arguments, QString& file);
    bool OpenDocumentFile(const QString& path);

    CUniqueFd m_instanceLock; // held while the instance runs, let go after the main window is gone
    std::unique_ptr<CMainFrame> m_pMainWnd;
    QString m_strDocumentPath;
    int m_nExitCode = 0;
};
