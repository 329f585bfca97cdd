/*
 * Collects the entries of one run into ten section lists plus a title and a footer, keeps per-kind
 * counts, and renders it all into one styled document through m_builder. Entries arrive through
 * AddEntry, and can leave through RemoveEntry, while the run goes on. BuildLog then walks the
 * title, the sections in kSections order and the footer, and SaveLogFile builds and writes the
 * result. The create-log switch in m_switches turns the whole log off, and the other switches
 * decide which sections keep their lines. Derived logs add their counts to the summary through
 * AddSummaryLines.
 */
#include "logbook/LogBookBase.h"

#include "platform/FileSystem.h"
#include "platform/MessageService.h"

#include <cctype>
#include <clocale>
#include <locale.h>
#include <utility>

namespace logbook {

namespace {

// How one section looks in the built document: its heading text, the colour its lines take and
// whether they are bold.
struct SectionLook {
    const char* heading;
    uint32_t color;
    int bold;
};

// Sections 1 to 10.
constexpr SectionLook kSections[] = {
    {"\nSummary Information: \n====================\n", kBlack, 0},
    {"\nSystem Errors:\n==============\n", kRed, 1},
    {"\nFile Errors:\n============\n", kRed, 1},
    {"\nFile Warnings:\n==============\n", kBlue, 0},
    {"\nNew Files Added:\n================\n", kPurple, 0},
    {"\nExisting Files Updated:\n=======================\n", kPurple, 0},
    {"\nExisting Files Not Updated:\n===========================\n", kPurple, 0},
    {"\nFiles Excluded:\n===============\n", kGreyGreen, 0},
    {"\nFiles Skipped:\n==============\n", kGreyGreen, 0},
    {"\nFiles Removed:\n==============\n", kGreyGreen, 0},
};


// Makes a title or footer text end in a line end before the rule line is appended; an empty text
// becomes "\n".
std::string WithLineFeed(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

}  // namespace

// Until SetSectionSwitches is called every switch is on, so the log is made with all sections;
// m_clock gives the time that DateTimeText stamps.
CLogBookBase::CLogBookBase() : m_clock([] { return std::time(nullptr); }) { m_switches.fill(1); }

void CLogBookBase::SetSectionSwitches(int createLog, int summary, int added, int updated, int notUpdated,
                                      int excluded, int skipped, int removed, int errors) {
    // The arguments fill m_switches position by position in this order; any non-zero value counts
    // as on.
    m_switches = {createLog, summary, added, updated, notUpdated, excluded, skipped, removed, errors};
}

// Only six kinds have a counter and the others get null, so callers must test the pointer unless
// the kind is known to have one.
int* CLogBookBase::Counter(int kind) {
    switch (kind) {
        case kLogSystemError: return &m_nSystemErrors;
        case kLogFileError: return &m_nFileErrors;
        case kLogFileWarning: return &m_nFileWarnings;
        case kLogFileAdded: return &m_nFilesAdded;
        case kLogFileUpdated: return &m_nFilesUpdated;
        case kLogFileRemoved: return &m_nFilesRemoved;
        default: return nullptr;
    }
}

// Summary and system-error lines are kept whatever the switches say, file errors and warnings
// share one switch, and unknown kinds are dropped.
bool CLogBookBase::KeptBySwitch(int kind) const {
    switch (kind) {
        case kLogSummary:
        case kLogSystemError: return true;
        case kLogFileError:
        case kLogFileWarning: return m_switches[kSwitchErrors];
        case kLogFileAdded: return m_switches[kSwitchAdded];
        case kLogFileUpdated: return m_switches[kSwitchUpdated];
        case kLogFileNotUpdated: return m_switches[kSwitchNotUpdated];
        case kLogFileExcluded: return m_switches[kSwitchExcluded];
        case kLogFileSkipped: return m_switches[kSwitchSkipped];
        case kLogFileRemoved: return m_switches[kSwitchRemoved];
        default: return false;
    }
}

// The user's own LC_TIME, whatever locale the program itself runs in.
std::string CLogBookBase::DateTimeText() const {
    const std::time_t now = m_clock();
    std::tm local {};
    localtime_r(&now, &local);
    // An empty locale name takes LC_TIME from the environment; if that fails, "C" is used, so
    // strftime_l always has a locale to work with.
    locale_t userLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!userLocale) userLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char date[128] = "", time[128] = "";
    strftime_l(date, sizeof date, "%x", &local, userLocale);
    strftime_l(time, sizeof time, "%X", &local, userLocale);
    freelocale(userLocale);
    return std::string(date) + " " + time;
}

void CLogBookBase::AddEntry(const std::string& text, int kind) {
    // The observer hears of every entry, even when the log is off or the kind is out of range.
    if (m_observer) m_observer(kind);
    if (!m_switches[kSwitchCreateLog]) return;
    if (kind == kLogTitle || kind == kLogFooter) {
        // Title and footer lines are stamped with the time and closed by a rule line; titles
        // accumulate, while a new footer replaces the old one.
        const std::string line = DateTimeText() + " " + WithLineFeed(text) + "===============================\n";
        if (kind == kLogTitle)
            m_strTitle += line;
        else
            m_strFooter = line;
        return;
    }
    if (kind < kLogSummary || kind > kLogFileRemoved) return;
    // The counter rises even when a switch drops the line itself, so the summary and the result
    // line still count files that are not listed.
    if (int* counter = Counter(kind)) ++*counter;
    if (KeptBySwitch(kind)) List(kind).AddLine(text);
}

int CLogBookBase::RemoveEntry(const std::string& text, int kind) {
    // With logging off this returns 1 without searching, as if the entry had been removed;
    // otherwise it returns 1 only when a match was found, and only the first match is erased and
    // uncounted.
    if (!m_switches[kSwitchCreateLog]) return 1;
    if (kind < kLogSummary || kind > kLogFileRemoved) return 0;
    auto& list = List(kind);
    for (size_t i = 0; i < list.Count(); ++i) {
        std::string_view stored = list[i];
        // A stored line may end in a line end; it is cut before comparing, so "/a/x\n" matches
        // "/a/x".
        if (!stored.empty() && stored.back() == '\n') stored.remove_suffix(1);
        // Paths compare as the file system does: a.txt is not A.txt.
        if (platform::SamePath(stored, text)) {
            list.Erase(i);
            if (int* counter = Counter(kind)) --*counter;
            return 1;
        }
    }
    return 0;
}

void CLogBookBase::ResetCounters() {
    // Zeroes every count and size, including the disk count, item count and sizes that
    // CBackupLog's summary prints.
    m_nDisks = m_nSystemErrors = m_nFileErrors = m_nFileWarnings = 0;
    m_nFilesAdded = m_nFilesUpdated = m_nFilesRemoved = m_nItemsInBackup = 0;
    m_nCompressedSize = m_nUncompressedSize = 0;
    m_nCompressionRatio = 0;
}

void CLogBookBase::ClearSection(int kind) {
    // Does nothing while logging is off. Clearing the summary resets every counter, because the
    // summary text is made from them; the footer falls to the default case and stays as it is.
    if (!m_switches[kSwitchCreateLog]) return;
    switch (kind) {
        case kLogTitle: m_strTitle.clear(); break;
        case kLogSummary:
            ResetCounters();
            List(kind).Clear();
            break;
        case kLogSystemError:
        case kLogFileNotUpdated:
        case kLogFileExcluded:
        case kLogFileSkipped: List(kind).Clear(); break;
        case kLogFileError:
        case kLogFileWarning:
        case kLogFileAdded:
        case kLogFileUpdated:
        case kLogFileRemoved:
            List(kind).Clear();
            *Counter(kind) = 0;
            break;
        default: break;
    }
}

void CLogBookBase::ClearAll(bool clearWindow) {
    // Walks every kind from title to footer; clearWindow also drops the last built document.
    for (int kind = kLogTitle; kind <= kLogFooter; ++kind) ClearSection(kind);
    if (clearWindow) m_strDocument.clear();
}

// The base log adds nothing; CBackupLog and CRestoreLog append their counts here.
void CLogBookBase::AddSummaryLines(std::vector<std::string>&) {}

std::vector<std::string> CLogBookBase::Entries(int kind) const {
    // Lists are stored at kind - 1, so kinds outside kLogSummary..kLogFileRemoved yield an empty
    // copy here and a count of 0 below.
    if (kind < kLogSummary || kind > kLogFileRemoved) return {};
    return m_lists[static_cast<size_t>(kind - 1)].Copy();
}

size_t CLogBookBase::EntryCount(int kind) const {
    if (kind < kLogSummary || kind > kLogFileRemoved) return 0;
    return m_lists[static_cast<size_t>(kind - 1)].Count();
}

// Reports the worst outcome: system errors win over file errors, which win over warnings, and only
// with none of the three is the run called successful. Errors print bold red, the rest plain blue.
void CLogBookBase::RenderResultLine() {
    if (m_nSystemErrors) {
        m_builder.m_bBold = 1;
        m_builder.SetColor(kRed);
        m_builder.AppendText("RESULT - A Fatal Error occurred!\n");
    } else if (m_nFileErrors) {
        m_builder.m_bBold = 1;
        m_builder.SetColor(kRed);
        m_builder.AppendText("RESULT - Some Critical file errors occurred!\n");
    } else {
        m_builder.m_bBold = 0;
        m_builder.SetColor(kBlue);
        m_builder.AppendText(m_nFileWarnings ? "RESULT - Some non-critical warnings occurred!\n"
                                             : "RESULT - Successful:\n");
    }
}

void CLogBookBase::BuildLog() {
    // Rebuilds the whole document from the stored title, lists and footer on each call, so it can
    // run again after more entries arrive.
    if (!m_switches[kSwitchCreateLog]) return;
    // The switch that governs each of the ten sections, in kSections order; -1 marks system
    // errors, which are never disabled.
    static constexpr int kSectionSwitch[] = {kSwitchSummary, -1, kSwitchErrors, kSwitchErrors, kSwitchAdded,
                                             kSwitchUpdated, kSwitchNotUpdated, kSwitchExcluded, kSwitchSkipped,
                                             kSwitchRemoved};
    // Room for the whole document at once: a log of many files would
    // otherwise hold it two and three times over while it grows.
    constexpr size_t kRunOverhead = 64;  // the attributes before a run, the line end in it
    // Example: a 200-byte title, a 100-byte footer and 1,000 lines of 80,000 bytes in all reserve
    // 200 + 100 + 4,096 + 80,000 + 1,000 × 64 = 148,396 bytes.
    size_t expected = m_strTitle.size() + m_strFooter.size() + 4096;
    for (const auto& list : m_lists) expected += list.Bytes() + list.Count() * kRunOverhead;
    m_builder.m_strBody.reserve(expected);
    for (int section = kLogTitle; section <= kLogFooter; ++section) {
        m_builder.Reset();
        // Each section starts from a reset builder with bold on, which is how every heading comes
        // out bold.
        m_builder.m_bBold = 1;
        if (section == kLogTitle) {
            m_builder.SetText(m_strTitle);
            RenderResultLine();
            continue;
        }
        if (section == kLogFooter) {
            m_builder.AppendText("\n" + m_strFooter);
            continue;
        }
        const SectionLook& look = kSections[section - 1];
        m_builder.AppendText(look.heading);
        // The stored lists stay as collected, so a log built twice (shown,
        // then saved) neither repeats its summary nor keeps a placeholder
        // in front of later entries.
        const EntryList& list = List(section);
        std::vector<std::string> summary;
        if (section == kLogSummary) {
            summary = list.Copy();
            // Only the copy gets the derived log's count lines, so they never enter the stored
            // list.
            AddSummaryLines(summary);
        }
        const size_t count = section == kLogSummary ? summary.size() : list.Count();
        const int sw = kSectionSwitch[section - 1];
        // A section without a switch is always on. A disabled section shows "(Section Disabled!)"
        // even when it holds lines, and an empty enabled one shows "(none)"; both are plain grey.
        const bool on = sw < 0 || m_switches[static_cast<size_t>(sw)];
        if (!on || count == 0) {
            m_builder.SetColor(kGrey);
            m_builder.m_bBold = 0;
            m_builder.m_bItalic = 0;
            m_builder.AppendText(on ? "(none)\n" : "(Section Disabled!)\n");
            continue;
        }
        m_builder.SetColor(look.color);
        m_builder.m_bBold = look.bold;
        m_builder.m_bItalic = 0;
        for (size_t i = 0; i < count; ++i)
            m_builder.AppendText(section == kLogSummary ? std::string_view(summary[i]) : list[i]);
    }
    // The built text becomes m_strDocument, which SaveLogFile writes and ClearAll can drop.
    m_strDocument = m_builder.FlushTo();
}

int CLogBookBase::SaveLogFile(const std::string& path) {
    // Always builds afresh, so the file matches the current entries.
    BuildLog();
    // A run killed while it saved its log left the temporary behind.
    if (int err = platform::RewriteFileAlone(path, m_strDocument)) {
        // The user sees the path and the system's text for the errno, and the 0 tells the caller
        // that no log was written.
        platform::Messages().Show("Unable to create the log file " + path + ".\n" + platform::GetSystemErrorText(err),
                                  "Vellora", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    return 1;
}

}  // namespace logbook
