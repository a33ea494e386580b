#pragma once
#include <QMainWindow>

// The main window. For now it only stands; the panes, bars and workflows arrive piece by piece.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
};
