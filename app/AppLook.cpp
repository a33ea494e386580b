/*
 * Maps look command ids to rows of a table that each hold a Qt style name and two base colours,
 * and applies one row to the whole application. LookForId folds the command ids into AppLook
 * values, and several ids share one value. Find then looks that value up in kLooks, and ApplyLook
 * creates the row's style and sets a palette that PaletteFor builds from the row's colours. A look
 * with no row, such as AppLook::None, gives an empty style name and leaves the style and palette
 * as they were.
 */
#include "app/AppLook.h"
#include "app/CommandIds.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

struct LookColours
{
    AppLook look;
    // Key handed to QStyleFactory::create; a key it does not know leaves the current style in
    // place, but the palette is still set.
    const char* style;
    QRgb window;    // window and button faces
    QRgb highlight; // selection and hot items
};

// Colours after the looks' namesakes; the Windows style for the two classic ones.
constexpr LookColours kLooks[] = {
    {AppLook::Office2000, "Windows", 0xd4d0c8, 0x0a246a},
    {AppLook::OfficeXP, "Fusion", 0xf6f5f1, 0x316ac5},
    {AppLook::Office2003, "Fusion", 0xd5e4f8, 0xf9c565},
    {AppLook::WindowsXP, "Windows", 0xece9d8, 0x316ac5},
    {AppLook::VS2005, "Fusion", 0xeeede5, 0x4a6ea9},
    {AppLook::Office2007, "Fusion", 0xc4d9f2, 0xffc864},
    {AppLook::VS2008, "Fusion", 0xc3cddd, 0x3d6095},
};

// Linear search of the static table; the pointer it returns is never owned. AppLook::None has no
// row, so it gives nullptr.
const LookColours* Find(AppLook look)
{
    for (const LookColours& c : kLooks)
        if (c.look == look)
            return &c;
    return nullptr;
}

QPalette PaletteFor(const LookColours& c)
{
    const QColor window = QColor::fromRgb(c.window);
    // The QColor constructor derives Button, Light, Dark and the other shades from the window
    // colour; the lines below then override single roles.
    QPalette palette(window);
    palette.setColor(QPalette::Base, Qt::white);
    // lighter(110) is the window colour made 10% brighter.
    palette.setColor(QPalette::AlternateBase, window.lighter(110));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor::fromRgb(c.highlight));
    // Text on a selection follows the highlight's lightness: a highlight of lightness 200 gets
    // black text, one of 60 gets white.
    palette.setColor(QPalette::HighlightedText, QColor::fromRgb(c.highlight).lightness() > 150 ? Qt::black : Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    // Disabled text is grey, as the system's grey text, so that a control that takes no click
    // does not look like one that does.
    const QColor grey = QColor::fromRgb(0x808080);
    // Only the Disabled group is changed, so active and inactive text stays black.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    return palette;
}

} // namespace

// The four Office 2007 ids give one look; any id outside 32833 to 32842 gives None.
AppLook LookForId(int id)
{
    switch (id) {
    case ID_LOOK_OFFICE_2000: return AppLook::Office2000;
    case ID_LOOK_OFFICE_XP: return AppLook::OfficeXP;
    case ID_LOOK_OFFICE_2003: return AppLook::Office2003;
    case ID_LOOK_WINDOWS_XP: return AppLook::WindowsXP;
    case ID_LOOK_VS_2005: return AppLook::VS2005;
    case ID_LOOK_OFFICE_2007_BLUE:
    case ID_LOOK_OFFICE_2007_BLACK:
    case ID_LOOK_OFFICE_2007_SILVER:
    case ID_LOOK_OFFICE_2007_AQUA: return AppLook::Office2007;
    case ID_LOOK_VS_2008: return AppLook::VS2008;
    default: return AppLook::None;
    }
}

const char* LookStyleName(AppLook look)
{
    const LookColours* c = Find(look);
    return c ? c->style : "";
}

void ApplyLook(AppLook look)
{
    const LookColours* c = Find(look);
    if (!c)
        return;
    // setStyle puts the palette back to the defaults, so the palette below must be set after the
    // style.
    if (QStyle* style = QStyleFactory::create(QString::fromLatin1(c->style)))
        QApplication::setStyle(style); // the application takes ownership
    QApplication::setPalette(PaletteFor(*c));
}
