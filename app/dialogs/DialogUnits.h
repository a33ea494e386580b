#pragma once
// Dialog layouts are given in dialog units, which follow the dialog's font: a horizontal unit is
// a quarter of the font's average character width, a vertical unit an eighth of its height.
#include <QFont>
#include <QRect>

class QDialog;
class QWidget;

// A dialog's window: caption, close box and a fixed frame.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
    | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// The font of the program's dialogs: the desktop's font at 8 points.
QFont DialogFont();

class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont& font);

    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const;
    int X(int units) const;
    int Y(int units) const;

    // Places `widget` at the rectangle given in dialog units.
    void Place(QWidget* widget, int x, int y, int cx, int cy) const;

private:
    int m_baseX; // average character width in pixels
    int m_baseY; // character height in pixels
};

// Gives `dialog` its caption, the dialog font and its fixed size in dialog units; returns the
// units for placing its controls.
CDialogUnits SetUpDialog(QDialog* dialog, const QString& caption, int cx, int cy);
