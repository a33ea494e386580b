/*
 * Starts the program: sets up the web engine and shared OpenGL contexts before the QApplication
 * exists, as Qt requires, then settings and the decoder's fallback charset, and hands the event
 * loop's exit code to ExitInstance.
 */
#include "app/AppSettings.h"
#include "app/MavrinSarvellApp.h"
#include "engine/mime/CdoMessage.h"
#include "views/PreviewUrlScheme.h"
#include "views/WebEngineSandbox.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Both before the application object, as the web engine requires.
    PrepareWebEngineSandbox();
    RegisterPreviewUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    InitSettingsIdentity();
    SetCdoFallbackCharset(FallbackCharsetSetting());
    CMavrinSarvellApp theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments()))
        return theApp.ExitCode();
    return theApp.ExitInstance(app.exec());
}
