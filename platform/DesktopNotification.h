#pragma once

#include <string>

namespace platform {

enum class NoticeIcon { Information, Warning, Error };

// Shows a notification on the user's desktop (org.freedesktop.Notifications
// on the session bus, found through $DBUS_SESSION_BUS_ADDRESS or
// $XDG_RUNTIME_DIR/bus). False when no bus or no notification service answers.
bool NotifyDesktop(const std::string& title, const std::string& text, NoticeIcon icon);

}  // namespace platform
