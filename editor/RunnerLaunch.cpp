/*
 * Starts the separate runner program on a saved job file. RunBackup acts only on job documents: it
 * makes sure the job has a path, offering to save it first, and offers to save pending changes.
 * LaunchRunner then refuses a second run of the same job, finds the runner binary and starts it
 * through the StartProgram callback. StartDetached supplies that callback for real launches, and
 * tests can pass their own.
 */
#include "editor/RunnerLaunch.h"

#include "jobmodel/SettingsRegistry.h"
#include "platform/FileSystem.h"
#include "platform/Instances.h"
#include "platform/MessageService.h"
#include "platform/ProgramLaunch.h"

#include <QString>
#include <QStringList>

#include <cerrno>

namespace editor {

namespace {

constexpr const char* kCaption = "Vellora";
constexpr const char* kRunnerProgram = "gorvex";

// An empty path is rejected before the file system is asked, and a folder never counts as a file.
bool IsFile(const std::string& path) { return !path.empty() && platform::PathExists(path) && !platform::IsFolder(path); }

}  // namespace

StartProgram StartDetached() {
    return [](const std::string& program, const std::string& argument, int& error) {
        // One argument, whatever spaces it holds: no shell is involved.
        error = platform::StartDetachedProgram(program, {argument});
        // A zero error code means the start succeeded; any other value is kept for the error text.
        return error == 0;
    };
}

void LaunchRunner(const std::string& jobPath, const std::string& editorFolder, const StartProgram& start) {
    // One run per job: a second would wait on the first one's lock.
    if (const auto running = platform::FindInstance("Run Backup", platform::FileNamePart(jobPath))) {
        platform::Messages().Show("Backup job already running!\nPress OK to view.", kCaption,
                                  platform::MB_OK | platform::MB_ICONINFORMATION);
        // After the notice, the running instance is asked to show itself instead of a new run
        // starting.
        platform::AskToShow(*running);
        return;
    }
    // The registered runner, else the one installed beside the editor.
    std::string runner = jobmodel::GetRunnerPath(false);
    // The fallback path is the runner's fixed name inside editorFolder.
    if (!IsFile(runner)) runner = editorFolder + "/" + kRunnerProgram;
    if (!IsFile(runner)) {
        platform::Messages().Show(std::string("Error: Cannot run the Backup !\nUnable to find application ") +
                                      kRunnerProgram + "\n",
                                  kCaption, platform::MB_OK);
        return;
    }
    int error = 0;
    // start fills error, and StartErrorText turns that code into the message shown.
    if (!start(runner, jobPath, error))
        platform::Messages().Show(platform::StartErrorText(runner, error), kCaption, platform::MB_OK);
}

void RunBackup(jobmodel::CAppDoc& doc, const std::function<bool()>& save, const std::string& editorFolder,
               const StartProgram& start) {
    // Documents of any other kind are ignored silently.
    if (doc.m_nDocKind != jobmodel::kDocJob) return;
    if (doc.GetPathName().empty()) {
        if (platform::Messages().Show("You must save the job before invoking the Backup !\nDo you wish to do this now?",
                                      kCaption, platform::MB_YESNO) != platform::IDYES)
            return;
        // The save may be cancelled or may still leave no path; in either case nothing is
        // launched.
        if (!save() || doc.GetPathName().empty()) return;
    }
    if (doc.IsModified() &&
        platform::Messages().Show("Do you wish to save changes before invoking the Backup ?\n", kCaption,
                                  platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
        save();
    LaunchRunner(doc.GetPathName(), editorFolder, start);
}

}  // namespace editor
