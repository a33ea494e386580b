#pragma once
// Command numbers of the menu, the toolbar, the keys and the bars' context menu. The program's
// own commands lie between 32770 and 32867; the others keep the numbers of the standard
// framework commands they stand for.

constexpr int ID_CUSTOMIZE_BARS = 32770;
constexpr int ID_VIEW_BARS_LIST = 32771;
constexpr int ID_LOOK_OFFICE_2000 = 32833;
constexpr int ID_LOOK_OFFICE_XP = 32834;
constexpr int ID_LOOK_OFFICE_2003 = 32835;
constexpr int ID_LOOK_WINDOWS_XP = 32836;
constexpr int ID_LOOK_VS_2005 = 32837;
constexpr int ID_LOOK_OFFICE_2007_BLUE = 32838;
constexpr int ID_LOOK_OFFICE_2007_BLACK = 32839;
constexpr int ID_LOOK_OFFICE_2007_SILVER = 32840;
constexpr int ID_LOOK_OFFICE_2007_AQUA = 32841;
constexpr int ID_LOOK_VS_2008 = 32842;
constexpr int ID_FILE_SAVE_DBX = 32860;
constexpr int ID_FILE_OPEN_DBX = 32863;
constexpr int ID_UNNAMED_32864 = 32864;
constexpr int ID_SELECT_ALL_ITEMS = 32865;
constexpr int ID_UNSELECT_ALL_ITEMS = 32866;
constexpr int ID_VISIT_HOMEPAGE = 32867;

constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_CONTEXT_HELP = 57669;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;

constexpr int kFirstLook = ID_LOOK_OFFICE_2000;
constexpr int kLastLook = ID_LOOK_VS_2008;
constexpr int kDefaultLook = ID_LOOK_OFFICE_2007_BLUE;
