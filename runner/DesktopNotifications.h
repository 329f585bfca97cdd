#pragma once

#include "engine/ConsoleRunView.h"
#include "platform/DesktopNotification.h"

#include <string>

namespace runner {

// The view of a run without windows: its balloons become desktop
// notifications when the settings ask for balloons.
class CNotifyingRunView : public engine::CConsoleRunView {
public:
    explicit CNotifyingRunView(bool balloons) : m_balloons(balloons) {}
    void ShowBalloon(const std::string& title, const std::string& text, int icon) override;

private:
    bool m_balloons;
};

}  // namespace runner
