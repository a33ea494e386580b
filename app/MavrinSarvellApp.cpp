#include "app/MavrinSarvellApp.h"
#include "app/AppSettings.h"
#include "app/AppTitle.h"
#include "app/FrameSettings.h"
#include "app/InstanceLock.h"
#include "app/MainFrame.h"
#include "app/SaveFolders.h"
#include "app/UserPrompts.h"
#include "engine/dbx/DbxFile.h"
#include "engine/dbx/TempFiles.h"
#include "engine/mime/GMimeGlobal.h"
#include "platform/window/WindowMessages.h"
#include "views/PreviewRenderQueue.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>

#include <cstdio>

CMavrinSarvellApp::CMavrinSarvellApp() = default;

CMavrinSarvellApp::~CMavrinSarvellApp()
{
    m_pMainWnd.reset();
    StopPreviewWorkers();
    m_instanceLock = CUniqueFd();
}

bool CMavrinSarvellApp::ParseCommandLine(const QStringList& arguments, QString& file)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(AppTitle());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A file to open as the document."),
                                 QStringLiteral("[file]"));
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        m_nExitCode = 1;
        return false;
    }
    if (parser.isSet(help) || parser.isSet(version)) {
        const QString text = parser.isSet(help)
            ? parser.helpText()
            : QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        std::fputs(qPrintable(text), stdout);
        m_nExitCode = 0;
        return false;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "%s\n", "Only one file can be named.");
        m_nExitCode = 1;
        return false;
    }
    file = files.value(0);
    return true;
}

bool CMavrinSarvellApp::OpenDocumentFile(const QString& path)
{
    // The document holds no data: the file is opened and closed without being read, and the
    // path enters the list of recent files. A FIFO or a device must not stall the start.
    if (!CanOpenRegularFile(path)) {
        MessageBoxOk(nullptr, QStringLiteral("Failed to open document."));
        return false;
    }
    m_strDocumentPath = QFileInfo(path).absoluteFilePath();
    AddRecentFile(QDir::toNativeSeparators(m_strDocumentPath));
    return true;
}

bool CMavrinSarvellApp::InitInstance(const QStringList& arguments)
{
    m_nExitCode = 1;
    // The settings' names also place the lock where the runtime folder does not.
    InitSettingsIdentity();
    const QString refusal = LockSingleInstance(m_instanceLock);
    if (!refusal.isEmpty()) {
        MessageBoxOk(nullptr, refusal);
        return false;
    }
    // Unfinished files that killed runs left behind go; those of runs still alive stay.
    RemoveEndedRunsMessageFiles(DbxTempDir());
    RemoveEndedRunsPartialCopies();
    // The message library stands in for OLE and CDO: set up once, never torn down.
    EnsureGMimeInitialized();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/app_icon.svg")));

    QString file;
    if (!ParseCommandLine(arguments, file))
        return false;
    m_pMainWnd = std::make_unique<CMainFrame>();
    if (!file.isEmpty() && !OpenDocumentFile(file)) {
        m_pMainWnd.reset();
        return false;
    }

    m_pMainWnd->showMaximized();
    m_pMainWnd->repaint();
    // Posted, not sent: Open runs once the event loop runs, over the painted window.
    PostToMainWindow(UM_AUTO_OPEN, 0, 0);
    m_nExitCode = 0;
    return true;
}

int CMavrinSarvellApp::ExitInstance(int code)
{
    ForgetPartialCopyFolders();
    QSettings().sync();
    return code;
}
