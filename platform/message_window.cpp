/*
 * Registers on construction a handler that forwards each message to OnMessage, and unregisters in
 * the destructor.
 */
#include "platform/message_loop.h"

namespace vireo::platform {

MessageWindow::MessageWindow(MessageLoop& loop)
    : loop_(loop), handle_(loop.Register([this](Message& m) { return OnMessage(m); })) {}

MessageWindow::~MessageWindow() { loop_.Unregister(handle_); }

}  // namespace vireo::platform
