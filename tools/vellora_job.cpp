// vellora-job: creates, shows and changes job files from the command line.

#include "jobmodel/AppDoc.h"
#include "jobmodel/JobFields.h"
#include "jobmodel/SettingsRegistry.h"
#include "scheduling/JobDeletion.h"
#include "scheduling/MissedRuns.h"
#include "platform/DesktopNotification.h"
#include "scheduling/TaskScheduleHooks.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

#include <charconv>
#include <strings.h>
#include <cstdio>
#include <ctime>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using jobmodel::CAppDoc;

// Exit statuses: 0 when done, 1 when a job could not be opened, saved or acted on, and 2 when the
// command line or a value in it is wrong.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
    std::fputs(
        "usage: vellora-job new JOB\n"
        "       vellora-job show JOB\n"
        "       vellora-job set JOB NAME=VALUE...\n"
        "       vellora-job add JOB STATE PATH...\n"
        "       vellora-job schedule JOB [--task NAME] TRIGGER...\n"
        "                                           (once:YYYY-MM-DD@HH:MM, daily[/N]@HH:MM,\n"
        "                                            weekly[/N]:mon,tue,...@HH:MM, monthly:DAY[:jan,...]@HH:MM,\n"
        "                                            startup, logon)\n"
        "       vellora-job schedule JOB --off\n"
        "       vellora-job status JOB\n"
        "       vellora-job delete JOB\n"
        "       vellora-job run-missed\n"
        "       vellora-job register-programs BINDIR\n",
        stderr);
    return kExitUsage;
}

// True only when the whole text is one int. "42" and "-7" pass, while "", "+5", " 3" and "12x"
// fail, because from_chars takes no plus sign or space. With "12x", value is already 12 when false
// comes back, so callers act only on true.
bool ParseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// JSON text of raw bytes: valid UTF-8 passes, other bytes read as Latin-1.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        platform::DecodeUtf8(s, i, len);
        const bool valid = len > 0;
        if (!valid || (len == 1 && (c < 0x20 || c == '"' || c == '\\'))) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
            // An escaped byte always moves on by one, even inside a broken multi-byte sequence.
            ++i;
            continue;
        }
        out.append(s, i, len);
        i += len;
    }
    return out + "\"";
}

bool Open(CAppDoc& doc, const std::string& path) {
    if (!doc.OnOpenDocument(path)) {
        // The message service has already printed the reason.
        return false;
    }
    return true;
}

bool Save(CAppDoc& doc, const std::string& path) { return doc.OnSaveDocument(path); }

// An existing path is refused before the extension is checked, so no file is ever overwritten. The
// new job carries OnNewDocument's defaults.
int New(const std::string& path) {
    if (platform::PathExists(path)) {
        std::fprintf(stderr, "%s already exists; not overwritten\n", path.c_str());
        return kExitFailed;
    }
    if (CAppDoc::RecogniseKind(path) != jobmodel::kDocJob) {
        std::fprintf(stderr, "%s does not end in .%s\n", path.c_str(), jobmodel::kJobExtension);
        return kExitFailed;
    }
    CAppDoc doc(jobmodel::DocHost::Runner);
    doc.OnNewDocument();
    return Save(doc, path) ? kExitOk : kExitFailed;
}

int Show(const std::string& path) {
    CAppDoc doc(jobmodel::DocHost::Runner);
    if (!Open(doc, path)) return kExitFailed;
    // The output is one JSON line: three header members, then every JobFields entry in table
    // order, then m_items.
    std::string json = "{\"m_nFileVersion\":" + std::to_string(doc.m_nFileVersion) +
                       ",\"m_strJobFile\":" + JsonString(doc.m_strJobFile) +
                       ",\"m_nDocKind\":" + std::to_string(doc.m_nDocKind);
    for (const auto& field : jobmodel::JobFields()) {
        json += ",\"" + std::string(field.name) + "\":";
        // A field has either an int accessor or a string accessor. The int form prints as a bare
        // number, the string form goes through JsonString.
        json += field.intField ? std::to_string(*field.intField(doc)) : JsonString(*field.stringField(doc));
    }
    json += ",\"m_items\":[";
    const auto& items = doc.m_BackupSettings.m_items;
    for (int i = 0; i < items.GetCount(); ++i) {
        const auto& item = items.GetAt(i);
        if (i) json += ",";
        json += "{\"m_nState\":" + std::to_string(item.m_nState) + ",\"m_strPath\":" + JsonString(item.m_strPath) +
                ",\"m_dwAttributes\":" + std::to_string(item.m_dwAttributes) + "}";
    }
    json += "]}\n";
    std::fputs(json.c_str(), stdout);
    return kExitOk;
}

// Every NAME=VALUE is checked before the job is opened, so one bad assignment leaves the file
// untouched. Values then apply in the order given, each followed by its afterSet hook, and the job
// is saved once at the end.
int Set(const std::string& path, const std::vector<std::string>& assignments) {
    struct Assignment {
        const jobmodel::JobField* field;
        std::string value;
    };
    std::vector<Assignment> parsed;
    for (const auto& a : assignments) {
        const size_t eq = a.find('=');
        // Splits at the first '=', so NAME=a=b gives the value "a=b". An argument without '='
        // matches no field.
        const jobmodel::JobField* field = eq == std::string::npos ? nullptr : jobmodel::FindJobField(a.substr(0, eq));
        if (!field) {
            std::fprintf(stderr, "not a job setting: %s\n", a.c_str());
            return kExitUsage;
        }
        int ignored;
        // String fields take any value, empty included. An int field needs ParseInt to succeed, so
        // NAME= fails for it.
        if (field->intField && !ParseInt(a.substr(eq + 1), ignored)) {
            std::fprintf(stderr, "%s takes a whole number\n", field->name);
            return kExitUsage;
        }
        parsed.push_back({field, a.substr(eq + 1)});
    }
    CAppDoc doc(jobmodel::DocHost::Runner);
    if (!Open(doc, path)) return kExitFailed;
    // ParseInt's result is not checked here, because the same text passed it above.
    for (const auto& [field, value] : parsed) {
        if (field->intField)
            ParseInt(value, *field->intField(doc));
        else
            *field->stringField(doc) = value;
        if (field->afterSet) field->afterSet(doc);
    }
    return Save(doc, path) ? kExitOk : kExitFailed;
}

// Every path is made absolute and checked to exist before the job is opened. The first missing
// path ends the command with nothing changed.
int Add(const std::string& path, const std::string& stateText, const std::vector<std::string>& items) {
    int state;
    if (!ParseInt(stateText, state)) {
        std::fprintf(stderr, "STATE must be a whole number: %s\n", stateText.c_str());
        return kExitUsage;
    }
    std::vector<std::string> absolute;
    for (const auto& item : items) {
        std::error_code ec;
        std::string full = std::filesystem::absolute(item, ec).lexically_normal().string();
        // lexically_normal keeps the slash of "dir/", so it is dropped to store ".../dir". The
        // root "/" keeps its only character.
        if (full.size() > 1 && full.back() == '/') full.pop_back();
        if (ec || !platform::PathExists(full)) {
            std::fprintf(stderr, "%s does not exist\n", item.c_str());
            return kExitFailed;
        }
        absolute.push_back(full);
    }
    CAppDoc doc(jobmodel::DocHost::Runner);
    if (!Open(doc, path)) return kExitFailed;
    for (const auto& item : absolute)
        doc.m_BackupSettings.m_items.AddItem(item, state, platform::GetFileAttributes(item));
    return Save(doc, path) ? kExitOk : kExitFailed;
}

// The job and its task, opened as the editor opens them.
struct ScheduledJob {
    scheduling::CSchedulerTask task;
    // hooks is built from task, which comes before it in member order and so is built first.
    scheduling::CTaskScheduleHooks hooks{task};
    CAppDoc doc{jobmodel::DocHost::Editor};
    ScheduledJob() {
        task.m_interactive = false;
        // From here on, doc's schedule changes go through hooks on this task.
        doc.SetScheduleHooks(&hooks);
    }
};

std::string LocalTime(std::optional<time_t> when) {
    // An empty optional means no time is known. Otherwise the result is local time to the minute,
    // as YYYY-MM-DD HH:MM.
    if (!when) return "Never";
    std::tm local {};
    localtime_r(&*when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

int Schedule(const std::string& path, std::vector<std::string> words) {
    // A second job of the same file name needs a task name of its own.
    std::string givenTask;
    if (words.size() >= 2 && words[0] == "--task") {
        givenTask = words[1];
        // Appends ".job" unless the name already ends in it, with case ignored. "nightly" becomes
        // "nightly.job", and "Nightly.JOB" stays as it is.
        if (givenTask.size() < 4 || strcasecmp(givenTask.c_str() + givenTask.size() - 4, ".job") != 0)
            givenTask += ".job";
        words.erase(words.begin(), words.begin() + 2);
        // --task must be followed by a trigger or --off. The name must hold no slash, because it
        // is joined to the tasks folder as a file name.
        if (words.empty() || givenTask.find('/') != std::string::npos) return Usage();
    }
    // --off counts only when it is the sole remaining word.
    const bool off = words.size() == 1 && words[0] == "--off";
    std::vector<scheduling::Trigger> triggers;
    const scheduling::Date today = scheduling::LocalDate(std::time(nullptr));
    for (const auto& word : words) {
        if (off) break;
        scheduling::Trigger t;
        if (!scheduling::ParseTrigger(word, t)) {
            std::fprintf(stderr, "not a trigger: %s\n", word.c_str());
            return kExitUsage;
        }
        // Repeating triggers start from today's local date. A once trigger keeps the date it
        // names.
        if (t.kind != scheduling::Trigger::kOnce) t.start = today;
        // Every trigger is checked before the job is opened, so one that could never fire stops
        // the command with nothing written.
        if (const std::string why = scheduling::NeverRunsReason(t, std::time(nullptr)); !why.empty()) {
            std::fprintf(stderr, "vellora-job: %s\n", why.c_str());
            return kExitUsage;
        }
        triggers.push_back(t);
    }
    ScheduledJob job;
    if (!Open(job.doc, path)) return kExitFailed;
    auto& settings = job.doc.m_ScheduleSettings;
    // Turning off clears only the job's two flags and saves. No task is opened.
    if (off) {
        settings.m_bScheduleEnabled = 0;
        settings.m_bSchedulesActive = 0;
        return Save(job.doc, path) ? kExitOk : kExitFailed;
    }
    // A job already tied to a task keeps it. A different --task name, compared without case, is an
    // error.
    if (!givenTask.empty() && !settings.m_strTaskName.empty() &&
        strcasecmp(givenTask.c_str(), settings.m_strTaskName.c_str()) != 0) {
        std::fprintf(stderr, "vellora-job: the schedule of this job is the task %s\n", settings.m_strTaskName.c_str());
        return kExitFailed;
    }
    // The task name comes from the job's recorded task first, then --task, then the default built
    // from the job's path.
    std::string name = !settings.m_strTaskName.empty() ? settings.m_strTaskName
                       : !givenTask.empty()           ? givenTask
                                                      : scheduling::CSchedulerTask::DefaultTaskName(path);
    // A task of this name that starts another job is not ours to take.
    scheduling::Task existing;
    // Checked only for a job with no task yet: a task file of this name whose parameters name
    // another job is refused.
    if (settings.m_strTaskName.empty() &&
        scheduling::LoadTask(scheduling::CSchedulerTask::GetTasksFolder() + "/" + name, existing) &&
        existing.parameters != path) {
        std::fprintf(stderr, "the task %s belongs to %s: name a task of this job's own with --task NAME\n",
                     name.c_str(), existing.parameters.c_str());
        return kExitFailed;
    }
    if (!job.hooks.Open(path, name)) {
        std::fprintf(stderr, "%s\n", job.task.LastError().c_str());
        return kExitFailed;
    }
    // The task's triggers are replaced outright, and the task is enabled again, before the job
    // records the task as its own.
    job.task.OpenedTask().triggers = triggers;
    job.task.OpenedTask().flags &= ~scheduling::kTaskFlagDisabled;
    settings.m_bScheduleEnabled = 1;
    settings.m_bSchedulesActive = 1;
    settings.m_strTaskName = name;
    if (!Save(job.doc, path)) return kExitFailed;
    // A scheduler that is not running only warns. The exit status still depends on SaveTask alone.
    if (job.task.EnsureSchedulerRunning() != 0)
        std::fputs("vellora-job: cron is not running: the task runs once it is started\n", stderr);
    // Saving stored the task; a crontab that refused its lines is told here.
    if (!job.task.SaveTask()) {
        std::fprintf(stderr, "%s\n", job.task.LastError().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// Only reads: the job is opened without its schedule, and its task only
// looked at, so no task file, crontab line or job is written.
int Status(const std::string& path) {
    CAppDoc doc(jobmodel::DocHost::Editor);
    if (!Open(doc, path)) return kExitFailed;
    const auto& settings = doc.m_ScheduleSettings;
    const std::string& name = settings.m_strTaskName;
    scheduling::CSchedulerTask task;
    task.m_interactive = false;
    // No enabled schedule, no task name, or no task file all print "Task: none" and exit 0.
    if (!settings.m_bScheduleEnabled || name.empty() ||
        !platform::PathExists(scheduling::CSchedulerTask::GetTasksFolder() + "/" + name)) {
        std::puts("Task: none");
        return kExitOk;
    }
    std::printf("Task: %s\n", name.c_str());
    // A task file that exists but cannot be viewed prints the status DescribeStatus gives for no
    // value, then fails.
    if (!task.ViewTask(name)) {
        std::printf("Status: %s\n", scheduling::DescribeStatus(std::nullopt).text.c_str());
        std::fprintf(stderr, "vellora-job: %s\n", task.LastError().c_str());
        return kExitFailed;
    }
    std::printf("Status: %s\n", scheduling::DescribeStatus(task.GetStatus()).text.c_str());
    std::string last = LocalTime(task.GetLastRunTime());
    // The last run's result, when there is one, follows the time in brackets.
    if (const std::string result = task.GetLastRunResult(); !result.empty()) last += " (" + result + ")";
    std::printf("Last: %s\n", last.c_str());
    std::printf("Next: %s\n", LocalTime(task.GetNextRunTime()).c_str());
    for (int i = 0; i < task.GetTriggerCount(); ++i)
        std::printf("Trigger: %s\n", task.GetTriggerString(i).c_str());
    return kExitOk;
}

// The job, its task and index files to the Trash, its crontab lines and
// logon entry gone.
int Delete(const std::string& path) {
    std::string error;
    // False means the job itself was not deleted. True with an error text means the job went but
    // its schedule stayed, which also exits 1.
    if (!scheduling::DeleteJobAndSchedule(path, "", error)) return kExitFailed;
    if (error.empty()) return kExitOk;
    std::fprintf(stderr, "vellora-job: the job was deleted, but its schedule could not be removed: %s\n",
                 error.c_str());
    return kExitFailed;
}

// The tick: missed runs made up for, reminders of jobs without a good
// backup. Quiet unless something could not be done, so cron mails only that.
int RunMissed() {
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    scheduling::CatchUp catchUp;
    // Each due task is started through RunTaskNow. Notices go to the desktop and fall back to
    // stderr when one cannot be shown.
    catchUp.runTask = scheduling::RunTaskNow;
    catchUp.notify = [](const std::string& title, const std::string& text) {
        if (!platform::NotifyDesktop(title, text, platform::NoticeIcon::Warning))
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    const auto report = catchUp.Run(scheduling::CSchedulerTask::GetTasksFolder(), settings);
    for (const auto& problem : report.problems) std::fprintf(stderr, "vellora-job: %s\n", problem.c_str());
    // Any problem listed makes the exit status 1, so cron has something to mail.
    return report.problems.empty() ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // run-missed is the only command with no JOB.
    if (args.size() == 1 && args[0] == "run-missed") return RunMissed();
    if (args.size() < 2) return Usage();
    const std::string& command = args[0];
    // register-programs takes BINDIR where other commands take JOB, and returns before that
    // argument is made absolute.
    if (command == "register-programs" && args.size() == 2) {
        // A non-zero result is a system error code, which is turned into text.
        if (const int err = jobmodel::RegisterProgramPaths(args[1])) {
            std::fprintf(stderr, "vellora-job: the programs cannot be registered: %s\n",
                         platform::GetSystemErrorText(err).c_str());
            return kExitFailed;
        }
        return kExitOk;
    }
    // Documents record full paths, as the programs' file dialogs give them.
    std::error_code ec;
    const std::string job = std::filesystem::absolute(args[1], ec).lexically_normal().string();
    std::vector<std::string> rest(args.begin() + 2, args.end());
    // Each command checks its own argument count. Any other shape falls through to Usage with
    // status 2.
    if (command == "new" && rest.empty()) return New(job);
    if (command == "show" && rest.empty()) return Show(job);
    if (command == "set" && !rest.empty()) return Set(job, rest);
    // add needs a STATE and at least one PATH after it.
    if (command == "add" && rest.size() >= 2) return Add(job, rest[0], {rest.begin() + 1, rest.end()});
    if (command == "schedule" && !rest.empty()) return Schedule(job, rest);
    if (command == "status" && rest.empty()) return Status(job);
    if (command == "delete" && rest.empty()) return Delete(job);
    return Usage();
}
