/*
 * Keeps the specification lists as lines, options by number, abort polling, exclusion matching and
 * the file survey. SurveyFiles saves its candidates and failures along with the file-specification
 * list they were made for. A later write can then reuse them while that list is unchanged.
 */
#include "zipcomponent/XceedZip.h"

#include "platform/MessagePump.h"
#include "zipcomponent/ActiveScope.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/EntryPatterns.h"

#include <sstream>

namespace zipcomponent {

namespace {

// getline splits on '\n' and empty lines are dropped, so "a\n\nb\n" gives {"a", "b"}.
std::vector<std::string> SplitLines(const std::string& list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

// Lines are joined with no trailing newline. For the non-empty lines the setters keep, SplitLines
// gives the same list back.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

}  // namespace

std::string CXceedZip::Candidate::Name() const { return EntryNameFor(path, isFolder); }

std::string CXceedZip::GetFileSpecList() const { return JoinLines(m_filePatterns); }
void CXceedZip::SetFileSpecList(const std::string& list) {
    // Replacing the list also forgets which specifications were not to be followed as links.
    m_filePatterns = SplitLines(list);
    m_linkPatterns.clear();
}
void CXceedZip::SetExcludeSpecList(const std::string& list) { m_excludePatterns = SplitLines(list); }
void CXceedZip::AddFileSpec(const std::string& pattern, bool followLink) {
    if (pattern.empty()) return;
    m_filePatterns.push_back(pattern);
    if (!followLink) m_linkPatterns.insert(pattern);
}
void CXceedZip::AddExcludeSpec(const std::string& pattern) {
    if (!pattern.empty()) m_excludePatterns.push_back(pattern);
}

int64_t CXceedZip::GetOption(int id) const {
    auto it = m_options.find(id);
    // An option never set reads as 0.
    return it == m_options.end() ? 0 : it->second;
}

bool CXceedZip::CheckAbort() {
    platform::PumpMessages();
    return m_bAbortRequest;
}

bool CXceedZip::IsExcluded(const std::string& absolutePath) const {
    for (const auto& pattern : m_excludePatterns)
        if (MatchExclusion(pattern, absolutePath)) return true;
    return false;
}


int CXceedZip::SurveyFiles(bool) {
    ActiveScope active(m_nActiveOperation, kSurveying);
    // Both are cleared first, so nothing from an earlier survey is left behind.
    m_survey.clear();
    m_surveyFailures.clear();
    std::vector<Candidate>& candidates = m_survey;
    CollectCandidates(candidates, m_surveyFailures, m_pKnownFiles, m_pKnownListings);
    m_surveyPatterns = GetFileSpecList();
    uint64_t bytes = 0;
    uint32_t files = 0;
    for (const auto& c : candidates) {
        // The totals leave out folders, special files and excluded paths. The result still depends
        // on the whole candidate list.
        if (c.isFolder || c.special || IsExcluded(c.path)) continue;
        bytes += c.size;
        ++files;
    }
    m_events->OperationTotals(files, bytes);
    return candidates.empty() ? kResultNothingToDo : kResultSuccess;
}

}  // namespace zipcomponent
