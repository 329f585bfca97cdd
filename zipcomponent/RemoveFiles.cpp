/*
 * Removes entries from an archive, and copies an archive with a chosen set of its entries, both
 * through a libzip rewrite. Any pending part replacement is completed first. A split archive is
 * first joined into one file in the scratch folder. Removal rewrites that joined file into a whole
 * archive there, and PlaceLinearArchive then puts it back in parts; a copy only reads the joined
 * file. CloseRewrite is the shared close, which lets an abort request cancel libzip's write.
 */
#include "zipcomponent/XceedZip.h"

#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "platform/PathAccess.h"
#include "zipcomponent/ActiveScope.h"
#include "zipcomponent/ArchiveOpening.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/EntryPatterns.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/Progress.h"
#include "zipcomponent/ScratchFolder.h"
#include "zipcomponent/SplitArchive.h"

#include <zip.h>

#include <unordered_set>

namespace zipcomponent {

// libzip polls the callback during zip_close. A set abort flag or a cancelled error code maps to
// kResultAborted, and any other failure maps to kResultCannotWrite.
int CXceedZip::CloseRewrite(::zip* za) {
    zip_register_cancel_callback_with_state(
        za, [](zip_t*, void* self) { return static_cast<CXceedZip*>(self)->CheckAbort() ? 1 : 0; }, nullptr, this);
    if (zip_close(za) == 0) return kResultSuccess;
    const int code = zip_error_code_zip(zip_get_error(za));
    zip_discard(za);
    return m_bAbortRequest || code == ZIP_ER_CANCELLED ? kResultAborted : kResultCannotWrite;
}

int CXceedZip::RemoveFiles() {
    ActiveScope active(m_nActiveOperation, kRemoving);
    CompletePartReplacement(m_strArchivePath);
    if (!platform::PathExists(m_strArchivePath)) return kResultCannotOpen;
    // A split backup is rewritten whole off the destination, then in parts.
    const bool split = CountDisks(m_strArchivePath) > 1;
    if (split && Spanning()) return kResultSplitNotUpdatable;
    JoinedArchiveCopy joined;
    const std::string tempFolder = ScratchFolder(m_strArchivePath);
    const std::string wholePath = platform::WholeArchivePath(tempFolder, m_strArchivePath);
    if (split)
        if (int result = joined.Make(m_strArchivePath, tempFolder)) return result;
    int result = kResultSuccess;
    // Reading the joined copy and writing to wholePath leaves the existing parts alone until the
    // rewrite has succeeded.
    zip_t* za = split ? OpenForRewrite({joined.Path(), wholePath, ""}, result)
                      : OpenForRewrite({m_strArchivePath, m_strArchivePath, ""}, result);
    if (!za) return result;
    std::vector<std::pair<std::string, std::string>> removed;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za, index, NameFlags(za, index));
        // A null name becomes empty so that names stays indexed like the entries; empty names are
        // never matched below.
        names.push_back(raw ? raw : "");
    }
    // A specification that is an entry's exact name names that entry (and
    // every duplicate of it) only: names may hold "*", "?", a leading "/"
    // or control characters, and must still be removed exactly.
    const std::unordered_set<std::string> literal(names.begin(), names.end());
    const std::unordered_set<std::string> named(m_filePatterns.begin(), m_filePatterns.end());
    // A specification is first taken as an exact name, and only those that are no entry's name are
    // also tried as patterns. For example, with an entry called "a*", the specification "a*"
    // removes that entry only, not "ab".
    std::vector<std::string> patterns;
    for (const auto& pattern : m_filePatterns)
        if (!literal.count(pattern)) patterns.push_back(pattern);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const std::string& name = names[static_cast<size_t>(i)];
        if (name.empty()) continue;
        bool match = named.count(name) != 0;
        for (const auto& pattern : patterns) match = match || MatchEntryPattern(pattern, name);
        if (!match) continue;
        // The name and base are kept before zip_delete so that FileRemoved can be reported once
        // the rewrite has succeeded.
        std::string base = GetBasePath(za, index);
        if (base.empty()) base = "/";
        // An entry whose delete fails stays in the archive and is not reported.
        if (zip_delete(za, index) == 0) removed.emplace_back(name, base);
    }
    // When nothing matched, the archive is left exactly as it was.
    if (removed.empty()) {
        zip_discard(za);
        return kResultNothingToDo;
    }
    if (int result = CloseRewrite(za)) return result;
    if (split)
        if (int result = PlaceLinearArchive(wholePath)) return result;
    // Events are sent only after the archive is written and, for a split archive, placed in parts
    // again.
    for (const auto& [name, base] : removed) m_events->FileRemoved(name, base);
    return kResultSuccess;
}

int CXceedZip::CopyToArchive(const std::string& targetPath) {
    ActiveScope active(m_nActiveOperation, kCopying);
    // The copy must go to a different path that does not exist yet.
    if (targetPath.empty() || platform::SamePath(targetPath, m_strArchivePath)) return kResultCannotOpen;
    if (platform::PathExists(targetPath)) return kResultTargetExists;
    CompletePartReplacement(m_strArchivePath);
    if (!platform::PathExists(m_strArchivePath)) return kResultCannotOpen;
    JoinedArchiveCopy joined;
    if (CountDisks(m_strArchivePath) > 1)
        if (int result = joined.Make(m_strArchivePath, ScratchFolder(m_strArchivePath))) return result;
    const std::string& readPath = joined.Path().empty() ? m_strArchivePath : joined.Path();
    int result = kResultSuccess;
    zip_t* za = OpenForRewrite({readPath, targetPath, ""}, result);
    if (!za) return result;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    zip_int64_t kept = 0;
    Throttle throttle;
    for (zip_int64_t i = 0; i < count; ++i) {
        // Abort is checked only when the throttle says it is due, not on every entry.
        if (throttle.Due() && CheckAbort()) {
            zip_discard(za);
            return kResultAborted;
        }
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za, index, NameFlags(za, index));
        if (!raw) continue;
        std::string base = GetBasePath(za, index);
        if (base.empty()) base = "/";
        // Folder names get kFolderAttribute and all other names get 32; the handler's skip decides
        // whether the entry is deleted from the copy.
        SelectFileForCopyArgs args{raw, base, IsFolderName(raw) ? kFolderAttribute : 32u, true};
        m_events->SelectFileForCopy(args);
        if (args.skip)
            zip_delete(za, index);
        else
            ++kept;
    }
    // When every entry is skipped, no target is written.
    if (kept == 0) {
        zip_discard(za);
        return kResultNothingToDo;
    }
    if (kept == count) {
        // libzip writes nothing for an unchanged archive: every entry is
        // wanted, so the copy is the file itself.
        zip_discard(za);
        return platform::CopyFileAtomically(readPath, targetPath) == 0 ? kResultSuccess : kResultCannotWrite;
    }
    return CloseRewrite(za);
}

}  // namespace zipcomponent
