#include "app/AppSettings.h"
#include "app/AppTitle.h"
#include "engine/mime/CdoMessage.h"
#include "app/MainFrame.h"
#include "views/PreviewUrlScheme.h"

#include <QApplication>

int main(int argc, char** argv)
{
    RegisterPreviewUrlScheme(); // before the application object, as the web engine requires
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    InitSettingsIdentity();
    SetCdoFallbackCharset(FallbackCharsetSetting());
    CMainFrame frame;
    frame.showMaximized();
    return app.exec();
}
