// The numbered messages the suite's windows exchange, in one place: the
// values are part of how the main window, its pages, the card readers, the
// dial notifier and the Update page meet.
#pragma once

namespace vireo {

// A line received from a card port (wParam: the port's handle; payload:
// CardLine). The receiving window owns the line.
inline constexpr unsigned WM_CARD_LINE = 0x1402;
// From the dial notifier, sent synchronously. wParam carries the dial's
// number so that a dial the engine has already let go of cannot act on a
// later one; 0 means "the current dial".
inline constexpr unsigned WM_DIAL_FAILED = 0x1404;
inline constexpr unsigned WM_DIAL_CONNECTED = 0x1405;
// Ends the connection (and records it): status timer, card removal,
// connection watch.
inline constexpr unsigned WM_LINE_DOWN = 0x1406;
// Sent by the Update page before it takes the ports.
inline constexpr unsigned WM_CANCEL_CARD_REPLIES = 0x1407;
// To the Connect page's window, from the notifier when its dial reports an
// error (wParam: the dial's number): stop the status timer and show the
// failure box on the window thread.
inline constexpr unsigned WM_DIAL_ERROR_NOTICE = 0x1410;
// From the notification-area icon.
inline constexpr unsigned WM_TRAY_NOTIFY = 0x8001;

}  // namespace vireo
