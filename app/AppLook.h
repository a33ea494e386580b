#pragma once
// The window looks that the stored "ApplicationLook" chooses: a Qt style and a palette each.
// The four Office 2007 ids share one look, the program's own, which also paints the banner on
// the main toolbar.

enum class AppLook { None, Office2000, OfficeXP, Office2003, WindowsXP, VS2005, Office2007, VS2008 };

// The look of a command id 32833-32842; AppLook::None for any other value.
AppLook LookForId(int id);
// Sets the application's style and palette. AppLook::None changes nothing.
void ApplyLook(AppLook look);
// The name of the Qt style a look uses (empty for AppLook::None).
const char* LookStyleName(AppLook look);
