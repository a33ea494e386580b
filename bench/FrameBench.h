#pragma once
// Setting up a benchmark that drives the real main window offscreen.
#include "app/AppSettings.h"
#include "app/MainFrame.h"
#include "views/PreviewUrlScheme.h"
#include "views/WebEngineSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace framebench {

// Before the QApplication exists: offscreen, the web engine as the program sets it up.
inline void PrepareProcess()
{
    for (const auto& [name, value] : {std::pair{"QT_QPA_PLATFORM", "offscreen"},
                                      std::pair{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    }
    PrepareWebEngineSandbox();
    RegisterPreviewUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Settings of the run's own in `work`, with a system drive that holds no identities.
inline void UseSettingsIn(const QTemporaryDir& work)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.filePath(QStringLiteral("settings")));
    InitSettingsIdentity();
    QDir().mkpath(work.filePath(QStringLiteral("drive")));
    QSettings().setValue(QStringLiteral("SystemDrive"), work.filePath(QStringLiteral("drive")));
}

// The main window, shown and exposed; none when it never was.
inline std::unique_ptr<CMainFrame> ShowFrame()
{
    auto frame = std::make_unique<CMainFrame>();
    frame->resize(1600, 1000);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get()))
        return nullptr;
    return frame;
}

} // namespace framebench
