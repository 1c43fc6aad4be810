// The pixel layouts of the utility's property pages, for their OnSize
// (w, h = the page's client size). The Tool page also places the sheet's
// OK, Cancel and Apply buttons (rows marked outer, in sheet coordinates).
#pragma once

#include "platform/qt/pixel_layout.h"

namespace vireo::ui {

inline constexpr Placement kConnectPageLayout[] = {
    {1046, Px(10), Px(10), FromW(-20), Px(120)},    // profile group
    {1000, Px(30), Px(65), FromW(-200), Px(400)},   // profile combo box
    {1001, FromW(-100), Px(65), Px(80), Px(20)},    // Connect
    {1006, FromW(-100), Px(95), Px(80), Px(20)},    // Disconnect
    {1050, Px(10), Px(140), FromW(-20), Px(80)},    // connection information group
    {1048, FromW(-100), Px(160), Px(80), Px(20)},   // connect time
    {1049, FromW(-360), Px(190), Px(340), Px(20)},  // byte total
};

inline constexpr Placement kSettingPageLayout[] = {
    {1047, Px(10), Px(10), FromW(-20), Px(130)},   // group box
    {1003, Px(30), Px(65), FromW(-200), Px(400)},  // profile list
    {1007, FromW(-100), Px(65), Px(80), Px(20)},   // Default
    {1009, FromW(-280), Px(100), Px(80), Px(20)},  // New
    {1011, FromW(-190), Px(100), Px(80), Px(20)},  // Edit
    {1012, FromW(-100), Px(100), Px(80), Px(20)},  // Delete
};

inline constexpr Placement kToolPageLayout[] = {
    {1051, Px(10), Px(10), FromW(-20), Px(60)},            // language
    {1052, Px(10), Px(80), FromW(-20), Px(60)},            // information
    {1056, FromW(-120), Px(110), Px(100), Px(20)},         // phone number
    {1053, Px(10), Px(150), FromW(-20), Px(60)},           // auto start
    {1054, Px(10), Px(220), FromW(-20), Px(60)},           // minimised start
    {1055, Px(10), Px(290), FromW(-20), Px(60)},           // LED
    {1, FromW(-265), FromH(35), Px(90), Px(20), true},     // sheet OK
    {2, FromW(-170), FromH(35), Px(90), Px(20), true},     // sheet Cancel
    {12321, FromW(-75), FromH(35), Px(90), Px(20), true},  // sheet Apply
};

}  // namespace vireo::ui
