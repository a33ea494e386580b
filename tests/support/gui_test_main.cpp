// Entry point of the widget test programs (offscreen platform, QtWebEngine ready).
#include "views/PreviewUrlScheme.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "TestEnvironment.h"

int main(int argc, char** argv)
{
    ApplyTestEnvironment();
    RegisterPreviewUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
