/*
 * Converts dialog units to pixels from a font's measured average letter width and line height, and
 * gives a dialog its font and fixed size so that its controls can be placed in the same units.
 */
#include "app/dialogs/DialogUnits.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QWidget>

namespace {

// Rounded a * b / c, as the window system scales dialog units.
int MulDivRound(int a, int b, int c)
{
    // Adding c / 2 before dividing rounds halves up for positive values; the 64-bit product keeps
    // a large a * b from overflowing int.
    return int((qint64(a) * b + c / 2) / c);
}

} // namespace

QFont DialogFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average of the letters, rounded up from the half as the window system does.
    m_baseX = qMax(1, (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2);
    m_baseY = qMax(1, metrics.height());
}

int CDialogUnits::X(int units) const { return MulDivRound(units, m_baseX, 4); }
int CDialogUnits::Y(int units) const { return MulDivRound(units, m_baseY, 8); }

QSize CDialogUnits::Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const
{
    return QRect(QPoint(X(x), Y(y)), Size(cx, cy));
}

void CDialogUnits::Place(QWidget* widget, int x, int y, int cx, int cy) const
{
    widget->setGeometry(Rect(x, y, cx, cy));
}

CDialogUnits SetUpDialog(QDialog* dialog, const QString& caption, int cx, int cy)
{
    dialog->setWindowTitle(caption);
    dialog->setFont(DialogFont());
    // Measured from the font the dialog now holds, so the fixed size and every later placement
    // agree with what it draws.
    const CDialogUnits units(dialog->font());
    dialog->setFixedSize(units.Size(cx, cy));
    return units;
}
