/*
 * Turns a windowless run's balloons into desktop notifications, mapping the engine's balloon icon
 * codes to notice icons, and shows nothing when the view was built with balloons off.
 */
#include "runner/DesktopNotifications.h"

#include "engine/RunView.h"

namespace runner {

namespace {

platform::NoticeIcon NoticeIconOf(int balloonIcon) {
    return balloonIcon == engine::kBalloonError     ? platform::NoticeIcon::Error
           : balloonIcon == engine::kBalloonWarning ? platform::NoticeIcon::Warning
                                                    : platform::NoticeIcon::Information;
}

}  // namespace

void CNotifyingRunView::ShowBalloon(const std::string& title, const std::string& text, int icon) {
    if (m_balloons) platform::NotifyDesktop(title, text, NoticeIconOf(icon));
}

}  // namespace runner
