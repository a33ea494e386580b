#include "app/AppTitle.h"
#include "app/MainFrame.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle());
    CMainFrame frame;
    frame.showMaximized();
    return app.exec();
}
