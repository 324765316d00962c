#pragma once
// The calendar views' commands, control ids and the numbers of the pictures
// they ask the language bundle for (the client's shared ids are in
// client_ids.h).

#include "platform/messages.h"

// The header bar's weekday buttons, Sunday to Saturday.
constexpr platform::UINT ID_CAL_WEEKDAY_FIRST = 5004;
constexpr platform::UINT ID_CAL_WEEKDAY_LAST = 5010;
// The folder bar's folder button and the folder tree it opens.
constexpr platform::UINT ID_FOLDER_POPUP = 5060;
constexpr platform::UINT ID_FOLDER_TREE = 5062;

// Child windows of the views.
constexpr platform::UINT IDC_DAY_FOLDER_BAR = 5021;
constexpr platform::UINT IDC_DAY_CONTROL = 5022;
constexpr platform::UINT IDC_DAY_HEADER_BAR = 5023;
constexpr platform::UINT IDC_WEEK_FOLDER_BAR = 5024;
constexpr platform::UINT IDC_WEEK_CONTROL = 5025;
constexpr platform::UINT IDC_WEEK_HEADER_BAR = 5026;
constexpr platform::UINT IDC_WEEK_DAY_STRIP = 5032;
constexpr platform::UINT IDC_MONTH_FOLDER_BAR = 5027;
constexpr platform::UINT IDC_MONTH_CONTROL = 5028;
constexpr platform::UINT IDC_MONTH_HEADER_BAR = 5029;
constexpr platform::UINT IDC_AGENDA_FOLDER_BAR = 5030;
constexpr platform::UINT IDC_AGENDA_LIST = 5031;
constexpr platform::UINT IDC_AGENDA_HEADER_BAR = 4080;

// Pictures of the language bundle.
constexpr platform::UINT IDB_FOLDER_ICONS = 130;  // folder icons, 16 wide
constexpr platform::UINT IDB_FILTER_ICONS = 131;  // filter button: unfiltered, filtered; 18 wide
constexpr platform::UINT IDB_CAL_TODAY = 137;
constexpr platform::UINT IDB_CAL_FORWARD = 146;
constexpr platform::UINT IDB_CAL_BACK = 203;

// The folder bar's picture of the Calendar in the folder icons.
constexpr int FOLDER_ICON_CALENDAR = 5;
