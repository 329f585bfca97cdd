/*
 * Runs one backup inside its progress window: the window is shown unless silent, the start is
 * queued on the event loop, and the loop runs until it quits, after which the engine's outcome
 * becomes the result.
 */
#include "runner/WindowFront.h"

#include "desktop/Skin.h"
#include "runner/RunnerWindow.h"

#include <QCoreApplication>
#include <QTimer>

namespace runner {

RunEnd CWindowFront::RunBackup(jobmodel::CAppDoc& doc, const jobmodel::CSettingsRegistry& settings,
                               std::function<void()>& showWindow, const std::string& note) {
    desktop::ApplySkin();
    RunnerWindow window(doc, settings);
    window.Engine().NoteBeforeRun(note);
    // The callback holds the local window by reference, so it is cleared before the window is
    // destroyed.
    showWindow = [&] { window.BringToFront(); };
    window.ShowUnlessSilent();
    // The run starts from the event loop, once the window is painted.
    QTimer::singleShot(0, &window, [&] { window.StartBackup(); });
    QCoreApplication::exec();
    showWindow = nullptr;
    return {window.Engine().Outcome(), window.Engine().DestinationMissing()};
}

}  // namespace runner
