/*
 * Reads and writes task files as a header line followed by one "key=value" line per field. Trigger
 * lines use the trigger code's text form, and well-formed keys it does not know are carried
 * through untouched. DecodeTask checks the header, then hands each line to ReadField, which
 * unescapes text, clamps numbers into their field's range and parses triggers. EncodeTask writes
 * the fields back in a fixed order and leaves out run-record fields that are zero or empty.
 * TaskStatusAt turns a stored task into a status code, checking whether the recorded runner
 * process still exists, and NextRunTime takes the earliest next run over its triggers.
 */
#include "scheduling/TaskFile.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>

namespace scheduling {

namespace {

// The first line of a task file must equal this exactly, once a trailing CR is dropped, or
// DecodeTask refuses the whole text.
constexpr const char* kHeader = "# Vellora task";

// Values are one line each: backslashes and line ends are escaped.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// A backslash followed by n or r gives a line end or carriage return, and followed by any other
// character gives that character, so a doubled backslash reads back as one. A backslash as the
// very last character is kept as it is.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// At most 19 digits, so the value cannot overflow: the largest, 9999999999999999999, is below 2^64
// (about 1.8e19). Signs, spaces and empty text are refused.
bool ParseUnsigned(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    out = value;
    return true;
}

// "weekly:mon@18:00 start=2026-12-10 end=2027-01-31"
bool ParseTriggerLine(const std::string& line, Trigger& t) {
    // The text before the first space is the trigger itself. Each following space-separated field
    // must be a valid start= or end= date, and anything else fails the whole line, including the
    // empty field left by two spaces in a row. A later start= or end= replaces an earlier one.
    size_t space = line.find(' ');
    if (!ParseTrigger(line.substr(0, space), t)) return false;
    while (space != std::string::npos) {
        const size_t next = line.find(' ', space + 1);
        const std::string field = line.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1);
        space = next;
        Date date;
        if (field.rfind("start=", 0) == 0 && ParseDate(field.substr(6), date)) t.start = date;
        else if (field.rfind("end=", 0) == 0 && ParseDate(field.substr(4), date)) t.end = date;
        else return false;
    }
    return true;
}

// Signal 0 only checks that the process exists. EPERM means it exists but cannot be signalled by
// us, so it still counts as alive; a pid of 0 or below never does.
bool ProcessAlive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A process of that number that is a runner: the number of one that was
// killed may have gone to another program since.
bool RunnerAlive(int pid) {
    if (!ProcessAlive(pid)) return false;
    std::string name;
    // When the process name cannot be read, the process is taken as the runner, so the run stays
    // "running" rather than being counted as killed.
    if (platform::ReadWholeFile("/proc/" + std::to_string(pid) + "/comm", name) != 0) return true;
    return name.rfind("gorvex", 0) == 0;
}

// One "key=value" line of a task file into `task`; false when it is not
// understood.
bool ReadField(const std::string& key, const std::string& value, const std::string& line, Task& task) {
    // Figures out of range are brought into it, not refused.
    uint64_t n = 0;
    // Each numeric branch assigns ok inside its condition, so a number that fails to parse leaves
    // ok false for the rest of the chain. Such a line is then refused even if a later branch also
    // takes it; "flags=-1" fails this way.
    bool ok = true;
    if (key == "application") task.application = Unescape(value);
    else if (key == "parameters") task.parameters = Unescape(value);
    else if (key == "folder") task.workingFolder = Unescape(value);
    else if (key == "comment") task.comment = Unescape(value);
    else if (key == "lastresulttext") task.lastResultText = Unescape(value);
    else if (key == "zone") task.zone = Unescape(value);
    else if (key == "flags" && (ok = ParseUnsigned(value, n))) task.flags = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
    else if (key == "maxruntime" && (ok = ParseUnsigned(value, n)))
        task.maxRunTimeMs = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
    // A number no process can have is no run.
    else if (key == "running" && (ok = ParseUnsigned(value, n))) task.runningPid = n <= INT32_MAX ? static_cast<int>(n) : 0;
    else if (key == "lastrun" && (ok = ParseUnsigned(value, n))) task.lastRun = static_cast<time_t>(std::min<uint64_t>(n, INT64_MAX));
    else if (key == "lastgoodrun" && (ok = ParseUnsigned(value, n)))
        task.lastGoodRun = static_cast<time_t>(std::min<uint64_t>(n, INT64_MAX));
    else if (key == "since" && (ok = ParseUnsigned(value, n))) task.since = static_cast<time_t>(std::min<uint64_t>(n, INT64_MAX));
    else if (key == "awaitingdisk" && (ok = ParseUnsigned(value, n))) task.awaitingDisk = n != 0;
    else if (key == "lastresult") {
        char* after = nullptr;
        // strtoll accepts a sign, so "lastresult=-1" reads as kResultTerminated. The end pointer
        // must reach the end of the text, so "12x" or an empty value is refused, and 3000000000 is
        // clamped to INT32_MAX.
        const long long result = std::strtoll(value.c_str(), &after, 10);
        ok = !value.empty() && after && *after == '\0';
        if (ok) task.lastResult = static_cast<int>(std::clamp<long long>(result, INT32_MIN, INT32_MAX));
    } else if (key == "trigger") {
        Trigger t;
        ok = ParseTriggerLine(value, t);
        if (ok) task.triggers.push_back(t);
    } else if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-.") == std::string::npos) {
        // A key of a later version: kept as it is.
        task.otherLines.push_back(line);
    } else {
        ok = false;
    }
    return ok;
}

}  // namespace

// Copies exactly these six run fields. The schedule, the settings, `since` and the unknown lines
// of `to` stay as they were.
void CopyRunRecord(const Task& from, Task& to) {
    to.runningPid = from.runningPid;
    to.lastRun = from.lastRun;
    to.lastResult = from.lastResult;
    to.lastResultText = from.lastResultText;
    to.lastGoodRun = from.lastGoodRun;
    to.awaitingDisk = from.awaitingDisk;
}

std::string EncodeTask(const Task& task) {
    // Text fields are escaped so that each value stays on its one line.
    std::string text = std::string(kHeader) + "\n";
    text += "application=" + Escape(task.application) + "\n";
    text += "parameters=" + Escape(task.parameters) + "\n";
    text += "folder=" + Escape(task.workingFolder) + "\n";
    text += "comment=" + Escape(task.comment) + "\n";
    text += "flags=" + std::to_string(task.flags) + "\n";
    text += "maxruntime=" + std::to_string(task.maxRunTimeMs) + "\n";
    for (const Trigger& t : task.triggers) {
        text += "trigger=" + FormatTrigger(t);
        // A once trigger already carries its date in the trigger text, and startup and logon
        // triggers have no date. So only repeating timed triggers with a valid start write start=,
        // as in "trigger=daily/2@06:30 start=2026-12-10".
        if (t.Timed() && t.kind != Trigger::kOnce && t.start.Valid()) text += " start=" + DateText(t.start);
        if (t.end) text += " end=" + DateText(*t.end);
        text += "\n";
    }
    // lastrun and lastresult are always written, even as 0. The other run fields are written only
    // when set, so a fresh task reads back with its defaults.
    if (task.runningPid) text += "running=" + std::to_string(task.runningPid) + "\n";
    text += "lastrun=" + std::to_string(static_cast<long long>(task.lastRun)) + "\n";
    text += "lastresult=" + std::to_string(task.lastResult) + "\n";
    if (!task.lastResultText.empty()) text += "lastresulttext=" + Escape(task.lastResultText) + "\n";
    if (task.lastGoodRun) text += "lastgoodrun=" + std::to_string(static_cast<long long>(task.lastGoodRun)) + "\n";
    if (task.awaitingDisk) text += "awaitingdisk=1\n";
    if (task.since) text += "since=" + std::to_string(static_cast<long long>(task.since)) + "\n";
    if (!task.zone.empty()) text += "zone=" + Escape(task.zone) + "\n";
    // Keys kept from another file go last, each exactly as its line was read.
    for (const auto& line : task.otherLines) text += line + "\n";
    return text;
}

bool DecodeTask(const std::string& text, Task& task, std::string& error) {
    // The task is reset first, so fields missing from the text keep their defaults rather than
    // earlier values.
    task = Task();
    size_t start = 0;
    int number = 0;
    bool headerSeen = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // A file edited on Windows ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the very first line may be the header; if it differs, reading stops and the check
        // after the loop reports the text. Empty text never sets headerSeen either.
        if (number == 1) {
            headerSeen = line == kHeader;
            if (!headerSeen) break;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        bool ok = equals != std::string::npos && !key.empty();
        if (ok) ok = ReadField(key, value, line, task);
        if (!ok) {
            error = "line " + std::to_string(number) + " is not understood: " + line;
            // On a refused line only the triggers are dropped, so the fields read so far remain
            // but the task has no schedule.
            task.triggers.clear();
            return false;
        }
    }
    if (!headerSeen) {
        error = "it is not a Vellora task file";
        task = Task();
        return false;
    }
    return true;
}

std::optional<time_t> NextRunTime(const Task& task, time_t now) {
    std::optional<time_t> next;
    for (const Trigger& t : task.triggers)
        if (auto when = NextRun(t, now); when && (!next || *when < *next)) next = when;
    return next;
}

uint32_t TaskStatusAt(const Task& stored, time_t now) {
    // Checked first, so a live runner makes the task Running even when it is disabled or has no
    // triggers.
    if (stored.runningPid && RunnerAlive(stored.runningPid)) return kStatusRunning;
    // A run that began and never recorded its end was killed (by a signal,
    // or at the run-time limit).
    Task task = stored;
    // A recorded pid whose runner is gone counts as a killed run, but only in this local copy; the
    // stored task is not changed.
    if (task.runningPid) task.lastResult = kResultTerminated;
    if (!task.Enabled()) return kStatusDisabled;
    if (task.triggers.empty()) return kStatusNoValidTriggers;
    // Startup and logon triggers have no next time, so one of them keeps the task from reading as
    // "no more runs" or "not scheduled".
    bool untimed = false;
    for (const Trigger& t : task.triggers) untimed = untimed || !t.Timed();
    // With only timed triggers and none due again, a task that has run before has no more runs,
    // while one that never ran is not scheduled.
    if (!untimed && !NextRunTime(task, now)) return task.lastRun ? kStatusNoMoreRuns : kStatusNotScheduled;
    if (!task.lastRun) return kStatusHasNotRun;
    if (task.lastResult == kResultTerminated) return kStatusTerminated;
    return kStatusReady;
}

bool LoadTask(const std::string& path, Task& task, bool* damaged, std::string* why) {
    if (damaged) *damaged = false;
    std::string text;
    // A failed read gives the system's text for the errno and leaves damaged false; only text that
    // does not decode sets it.
    if (const int err = platform::ReadWholeFile(path, text)) {
        if (why) *why = platform::GetSystemErrorText(err);
        return false;
    }
    std::string error;
    if (DecodeTask(text, task, error)) return true;
    if (damaged) *damaged = true;
    if (why) *why = error;
    return false;
}

std::vector<std::string> TaskNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<platform::FolderEntry> entries;
    platform::ListFolder(folder, entries);
    for (const auto& e : entries)
        if (e.name.size() > 4 && e.name.ends_with(".job") && e.name[0] != '.') names.push_back(e.name);
    return names;
}

int StoreTask(const std::string& path, const Task& task) {
    return platform::WriteFileAtomically(path, EncodeTask(task));
}

}  // namespace scheduling
