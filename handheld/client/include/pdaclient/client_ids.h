#pragma once
// The handheld client's own window messages, command ids, view ids and the
// numbers of the resources it asks its language bundle for.

#include "platform/wintypes.h"

// Window messages (the client's own numbers, from 0x8000 up).
constexpr platform::UINT WM_CLIENT_TREE_SELECT = 0x8016;
constexpr platform::UINT WM_CLIENT_SELECT_FOLDER = 0x801A;   // lParam: const std::u16string* key
constexpr platform::UINT WM_CLIENT_SHOW_VIEW = 0x801B;
constexpr platform::UINT WM_CLIENT_LOAD_ITEMS = 0x801C;
constexpr platform::UINT WM_CLIENT_SWITCH_CALENDAR_VIEW = 0x801D;
constexpr platform::UINT WM_CLIENT_GOTO_WEEKDAY = 0x801E;
constexpr platform::UINT WM_CLIENT_DATE_CHANGED = 0x801F;
constexpr platform::UINT WM_CLIENT_DATE_BUTTON = 0x8024;
constexpr platform::UINT WM_CLIENT_DEACTIVATE = 0x8025;
constexpr platform::UINT WM_CLIENT_SELECT_ALL = 0x8026;
constexpr platform::UINT WM_CLIENT_DESELECT_ALL = 0x8027;
constexpr platform::UINT WM_CLIENT_RELOAD_ITEMS = 0x8028;
constexpr platform::UINT WM_CLIENT_RELOAD = 0x8029;
constexpr platform::UINT WM_CLIENT_TREE_CLOSED = 0x8064;
// The image button's pop-up choice to its parent.
constexpr platform::UINT WM_IMAGE_BUTTON_CHOICE = 0x553;

// WM_SHOW_VIEW's wParam.
constexpr platform::WPARAM SHOW_VIEW_MESSAGE_LIST = 1;
constexpr platform::WPARAM SHOW_VIEW_CALENDAR = 6;

// View ids.
constexpr platform::UINT ID_VIEW_WEEK = 5050;
constexpr platform::UINT ID_VIEW_MONTH = 5051;
constexpr platform::UINT ID_VIEW_DAY = 5052;
constexpr platform::UINT ID_VIEW_AGENDA = 5053;
constexpr platform::UINT ID_VIEW_MESSAGE_LIST = 5054;
// The frame's first pane: the view the frame treats as the active one.
constexpr platform::UINT AFX_IDW_PANE_FIRST = 0xE900;

// Commands.
constexpr platform::UINT ID_NEW_MAIL = 4010;
constexpr platform::UINT ID_NEW_APPOINTMENT = 4011;
constexpr platform::UINT ID_NEW_TASK = 4012;
constexpr platform::UINT ID_NEW_NOTE = 4013;
constexpr platform::UINT ID_NEW_POSTED_APPOINTMENT = 4014;
constexpr platform::UINT ID_NEW_POSTED_TASK = 4015;
constexpr platform::UINT ID_NEW_POSTED_NOTE = 4016;
constexpr platform::UINT ID_ITEM_PROPERTIES = 4017;
constexpr platform::UINT ID_EDIT_SELECT_ALL = 4020;
constexpr platform::UINT ID_EDIT_DESELECT_ALL = 4021;
constexpr platform::UINT ID_ITEM_DELETE = 4022;
constexpr platform::UINT ID_ITEM_DELETE_OPTIONS = 4023;
constexpr platform::UINT ID_ITEM_UNDELETE = 4024;
constexpr platform::UINT ID_EMPTY_TRASH = 4025;
constexpr platform::UINT ID_ITEM_OPEN = 4030;
constexpr platform::UINT ID_ITEM_ACCEPT = 4031;
constexpr platform::UINT ID_ITEM_DECLINE = 4032;
constexpr platform::UINT ID_ITEM_DECLINE_COMMENT = 4033;
constexpr platform::UINT ID_ITEM_REPLY = 4034;
constexpr platform::UINT ID_ITEM_FORWARD = 4035;
constexpr platform::UINT ID_ITEM_PRIVATE = 4036;
constexpr platform::UINT ID_ITEM_COMPLETED = 1072;
constexpr platform::UINT ID_ITEM_MARK_UNREAD = 4038;
constexpr platform::UINT ID_ITEM_MARK_READ = 4039;
constexpr platform::UINT ID_SORT_ASCENDING = 4040;
constexpr platform::UINT ID_SORT_DESCENDING = 4041;
constexpr platform::UINT ID_VIEW_FILTER = 4042;
constexpr platform::UINT ID_FILTER_CLEAR = 4043;
constexpr platform::UINT ID_FILTER_PRESET = 4044;
constexpr platform::UINT ID_OPTIONS = 4045;
constexpr platform::UINT ID_REBUILD_INDEXES = 4046;
constexpr platform::UINT ID_QUICK_TEXT = 4049;
constexpr platform::UINT ID_SORT_BY_DATE = 4068;
constexpr platform::UINT ID_SORT_BY_FROM = 4069;
constexpr platform::UINT ID_SORT_BY_SUBJECT = 4071;
constexpr platform::UINT ID_CAL_DATE_BUTTON = 5000;
constexpr platform::UINT ID_CAL_TODAY = 5001;
constexpr platform::UINT ID_CAL_BACK = 5002;
constexpr platform::UINT ID_CAL_FORWARD = 5003;
constexpr platform::UINT ID_VIEW_FILTER_BAR = 32793;
constexpr platform::UINT ID_IDENTITIES_BAR = 32794;
constexpr platform::UINT ID_IDENTITIES = 32799;
constexpr platform::UINT ID_APPT_SHOW_AS_0 = 32801;
constexpr platform::UINT ID_APPT_SHOW_AS_3 = 32802;
constexpr platform::UINT ID_APPT_SHOW_AS_1 = 32803;
constexpr platform::UINT ID_APPT_SHOW_AS_2 = 32804;
// The show-as value of each show-as command: one mapping for the frame and
// the item forms. The value is stored in the item as it is and the
// synchronization hands it to the groupware unchanged, so the labels follow
// the groupware's order: 0 free, 1 tentative, 2 busy, 3 out of office (the
// value of a new appointment is 1). -1 for any other command.
constexpr int ShowAsOfCommand(platform::UINT id) {
  switch (id) {
    case ID_APPT_SHOW_AS_0: return 0;
    case ID_APPT_SHOW_AS_1: return 1;
    case ID_APPT_SHOW_AS_2: return 2;
    case ID_APPT_SHOW_AS_3: return 3;
    default: return -1;
  }
}
constexpr platform::UINT ID_OPEN_CONTACTS = 32805;
constexpr platform::UINT ID_REFRESH = 32806;
constexpr platform::UINT ID_ITEM_RESEND = 32807;
constexpr platform::UINT ID_EXIT_TO_TODAY = 32808;
constexpr platform::UINT ID_APP_ABOUT = 57664;
constexpr platform::UINT ID_APP_EXIT = 57665;
constexpr platform::UINT ID_HELP = 57670;

// Resources of the language bundle.
constexpr platform::UINT IDR_MAINFRAME = 128;         // title text, menu, message-list tool bar
constexpr platform::UINT IDR_CALENDAR_TOOLBAR = 147;  // the calendar views' buttons
constexpr platform::UINT IDB_ICONS_16 = 132;          // the frame's image lists
constexpr platform::UINT IDB_ICONS_10 = 133;
constexpr platform::UINT IDB_ICONS_12 = 134;
constexpr platform::UINT IDB_CONTACT_BUTTON = 151;    // the forms' contact buttons
constexpr platform::UINT IDB_HEADER_BUTTON = 204;     // the forms' header button: show more, show less
constexpr platform::UINT IDB_SORT_IMAGES = 205;       // the folder bars' third image list
constexpr platform::UINT IDB_FIND_BUTTON = 207;       // the contact picker's Find
constexpr platform::UINT IDD_ABOUT = 100;
constexpr platform::UINT IDD_ITEM_COUNT_BAR = 128;
constexpr platform::UINT IDD_PASSWORD_PROMPT = 140;
constexpr platform::UINT IDD_FIRST_RUN = 147;
constexpr platform::UINT IDM_EDIT_POPUP = 140;        // the edits' tap-and-hold menu
constexpr platform::UINT IDS_LANGUAGE_MISSING = 1100;
constexpr platform::UINT IDS_DIRECTORY_MISSING = 6000;
constexpr platform::UINT IDS_WRONG_PASSWORD = 6003;
constexpr platform::UINT IDS_DATABASE_VERSION = 6008;
constexpr platform::UINT IDS_CONTACTS_MISSING = 6012;
constexpr platform::UINT IDS_APP_TITLE = 57344;

// The transparent colour of the client's bitmaps (COLORREF and RGB alike).
constexpr platform::DWORD CLIENT_TRANSPARENT = 0x00FF00;
