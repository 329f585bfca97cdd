/*
 * Sends one desktop notification over the session bus, picking a freedesktop icon name from
 * NoticeIcon.
 */
#include "platform/DesktopNotification.h"

#include "platform/SessionBus.h"

namespace platform {

namespace {

// In milliseconds: how long the call waits for the service to answer, and how long the notice
// stays on screen.
constexpr int kAnswerMilliseconds = 2000;
constexpr int kShownMilliseconds = 10000;

}  // namespace

bool NotifyDesktop(const std::string& title, const std::string& text, NoticeIcon icon) {
    const std::string address = SessionBusAddress();
    // Without a session bus address no service can be reached, so nothing is tried.
    if (address.empty()) return false;
    const char* iconName = icon == NoticeIcon::Error     ? "dialog-error"
                           : icon == NoticeIcon::Warning ? "dialog-warning"
                                                         : "dialog-information";
    BusCall notify{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                   "Notify", "susssasa{sv}i", {}};
    // Application, no notification to replace, icon, summary, body, no
    // actions, no hints, how long it shows.
    notify.arguments.String("Vellora")
        .Uint32(0)
        .String(iconName)
        .String(title)
        .String(text)
        .EmptyArray(4)
        .EmptyArray(8)
        .Int32(kShownMilliseconds);
    // The result is whatever CallOnBus reports within the answer wait.
    return CallOnBus(address, notify, kAnswerMilliseconds);
}

}  // namespace platform
