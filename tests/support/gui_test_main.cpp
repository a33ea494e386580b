// Entry point of the widget test programs (offscreen platform, QtWebEngine ready).
#include "views/PreviewRenderQueue.h"
#include "views/PreviewUrlScheme.h"
#include "views/WebEngineSandbox.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "TestEnvironment.h"

int main(int argc, char** argv)
{
    // Runs before QApplication is built, because the platform plugin is chosen from
    // QT_QPA_PLATFORM during construction.
    ApplyTestEnvironment();
    PrepareWebEngineSandbox();
    RegisterPreviewUrlScheme();
    // QtWebEngine needs this attribute set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Runs after every test, while the application still exists.
    StopPreviewWorkers();
    return result;
}
