/*
 * Writes and replays the journal that moves a split archive's temporary parts into place.
 * ReplaceParts writes the temporaries' file names after a fixed header, atomically, and then calls
 * CompletePartReplacement, which later runs also call. That function reads the journal back,
 * renames each part, removes old surplus parts and unlinks the journal last, so a run cut at any
 * step is resumed from the journal.
 */
#include "zipcomponent/PartReplacement.h"

#include "platform/FileSystem.h"
#include "zipcomponent/SplitArchive.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace zipcomponent {

namespace {

constexpr std::string_view kJournalHeader = "vellora-parts\n";

// The temporary names a journal lists, NUL-terminated, in part order;
// false for a journal that is not ours or names anything outside the folder.
bool ReadJournal(const std::string& bytes, std::vector<std::string>& temps) {
    if (!bytes.starts_with(kJournalHeader)) return false;
    size_t at = kJournalHeader.size();
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return false;
        std::string name = bytes.substr(at, end - at);
        // Each name must be a hidden file name of at least two characters with no slash, so every
        // rename stays inside the archive's folder.
        if (name.size() < 2 || name[0] != '.' || name.find('/') != std::string::npos) return false;
        temps.push_back(std::move(name));
        at = end + 1;
    }
    return !temps.empty();
}

}  // namespace

std::string PartJournalPath(const std::string& archivePath) {
    return platform::FolderPart(archivePath) + "/." + platform::FileNamePart(archivePath) + ".parts";
}

int ReplaceParts(const std::string& archivePath, const std::vector<std::string>& temps) {
    std::string journal(kJournalHeader);
    for (const auto& temp : temps) {
        journal += platform::FileNamePart(temp);
        journal += '\0';
    }
    if (int err = platform::WriteFileAtomically(PartJournalPath(archivePath), journal)) return err;
    return CompletePartReplacement(archivePath);
}

int CompletePartReplacement(const std::string& archivePath) {
    const std::string journalPath = PartJournalPath(archivePath);
    std::string bytes;
    // No journal means no replacement is pending, and that counts as success.
    if (int err = platform::ReadWholeFile(journalPath, bytes)) return err == ENOENT ? 0 : err;
    std::vector<std::string> temps;
    if (!ReadJournal(bytes, temps)) return EINVAL;
    const int total = static_cast<int>(temps.size());
    const std::string folder = platform::FolderPart(archivePath);
    // A rename done before the cut finds its temporary gone.
    auto place = [&](int number) {
        const std::string temp = folder + "/" + temps[static_cast<size_t>(number - 1)];
        if (::rename(temp.c_str(), PartPath(archivePath, number, total).c_str()) == 0 || errno == ENOENT) return 0;
        return errno;
    };
    // Parts 1 to total-1 go first. The last part carries the archive's own name, so it is renamed
    // only after all the others are in place.
    for (int number = total - 1; number >= 1; --number)
        if (int err = place(number)) return err;
    if (int err = place(total)) return err;
    // Parts left from an earlier, longer split of the same name.
    for (int number = total; ::unlink(PartPath(archivePath, number, number + 1).c_str()) == 0; ++number) {
    }
    platform::SyncFolder(folder);
    // The journal is removed only after the folder sync, so the renames are durable before nothing
    // is left to resume them.
    if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT) return errno;
    platform::SyncFolder(folder);
    return 0;
}

}  // namespace zipcomponent
