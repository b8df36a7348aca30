#pragma once

#include <string>

#include "core/app_handle.h"

namespace quendal {

class CallNotifications;

// The desktop notifications of calls on the session bus, with the screen reader's state that the
// automatic choice of "Ringing calls" follows. Built once; lives until the process ends.
CallNotifications& build_call_notifications();

// Routes what the notifications bring back: their buttons, the count of missed calls for the tray,
// and the screen reader coming and going for the log.
void route_call_notifications(AppHandle app);

// A notification's button was pressed: Answer and Decline of a ringing call, Look up of a missed
// call (the lookup panel searching its number). A key the program does not know is logged.
void act_on_call_notification(AppHandle app, const std::string& call_id, const std::string& key);

}  // namespace quendal
