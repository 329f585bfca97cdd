#include "zipcomponent/ArchiveUpdate.h"

#include "platform/FileSystem.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/EntryNames.h"

namespace zipcomponent {

// The files come in the order the backup stored them, unless they changed:
// each is looked for from where the last one was found.
zip_int64_t CXceedZip::ArchiveUpdate::Locate(const Candidate& c) {
    if (!m_quick) return zip_name_locate(m_za, c.Name().c_str(), ZIP_FL_ENC_RAW);
    // A file's name is its path without the leading "/": no copy to look it up.
    const std::string folderName = c.isFolder ? c.Name() : std::string();
    const int64_t found =
        m_stored->FirstOf(c.isFolder ? std::string_view(folderName) : EntryNameStem(c.path), m_expected);
    if (found >= 0) m_expected = static_cast<size_t>(found) + 1;
    return found;
}

time_t CXceedZip::ArchiveUpdate::StoredTime(zip_int64_t index) const {
    return m_quick ? m_stored->Directory().entries[static_cast<size_t>(index)].modified
                   : GetEntryTime(m_za, static_cast<zip_uint64_t>(index));
}

CXceedZip::ArchiveUpdate::Planned CXceedZip::ArchiveUpdate::PlanEntry(const Candidate& c) {
    const zip_int64_t existing = Locate(c);
    const bool stored = existing >= 0;
    auto skip = [&](int reason) { return Planned{&c, existing, true, reason}; };
    if (platform::SamePath(c.path, m_zip.m_strArchivePath)) return skip(kSkipArchiveItself);
    if (c.special) return skip(kSkipSpecialFile);
    if (m_zip.IsExcluded(c.path)) return skip(kSkipExcluded);
    if (c.isFolder && stored) return skip(kSkipUnchanged);
    // A copy found damaged is written again whatever the times say.
    const bool newer = stored && (StorableTime(c.mtime) > StoredTime(existing) ||
                                  (!m_zip.m_storeAgain.empty() && m_zip.m_storeAgain.count(c.Name())));
    if (const auto reason = SkipUnder(m_zip.Overwriting(), stored, newer, kSkipNotNewer)) return skip(*reason);
    return {&c, existing, false, kSkipNotNewer};
}

void CXceedZip::ArchiveUpdate::Plan() {
    m_plan.reserve(m_candidates.size());
    for (const auto& c : m_candidates) {
        const Planned p = PlanEntry(c);
        if (!p.skipped && !c.isFolder) {
            m_totalBytes += c.size;
            ++m_totalFiles;
        }
        m_plan.push_back(p);
    }
    m_zip.m_events->OperationTotals(m_totalFiles, m_totalBytes);
}

}  // namespace zipcomponent
