#include "zipcomponent/XceedZip.h"
#include "zipcomponent/PartReplacement.h"

#include "platform/MessagePump.h"
#include "platform/TargetFolders.h"
#include "zipcomponent/ActiveScope.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/EntryPatterns.h"
#include "zipcomponent/EntryReading.h"
#include "zipcomponent/Progress.h"
#include "zipcomponent/StraightEntries.h"
#include "zipcomponent/WinZipAes.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zipcomponent {

namespace {

// A chosen entry: what the directory says of it. A folder's name ends in
// "/", even one that only its MS-DOS attribute marks.
using Selected = StraightEntry;

bool IsFolder(const Selected& s) { return IsFolderName(s.name); }

// Where an entry goes: the folder below the extraction folder, the name in
// it, and the whole path as events and logs name it.
struct Target {
    std::string folder;
    std::string leaf;
    std::string path;
};

// A folder whose stored mode and time wait until everything inside it is
// written: a read-only folder must still receive its files.
struct PendingFolder {
    std::string relative;
    bool hasMode;
    uint32_t mode;
    time_t modified;
};

size_t Depth(const std::string& relative) { return static_cast<size_t>(std::count(relative.begin(), relative.end(), '/')); }

}  // namespace

// One ExtractFiles call: picks the entries, then places each one beside its
// target and renames it into place, then gives folders their modes.
class CXceedZip::Extraction {
public:
    explicit Extraction(CXceedZip& zip)
        : m_zip(zip),
          m_root(zip.m_strExtractFolder.empty() ? "." : zip.m_strExtractFolder),
          // Into the original folders the system's own links (a /home that
          // is a link) are the user's paths; below any other folder a link
          // on the way could lead out of it.
          m_folders(m_root, m_root == "/"),
          m_asRoot(::geteuid() == 0) {}

    ~Extraction() {
        if (m_archiveFd >= 0) ::close(m_archiveFd);
        if (m_za) zip_discard(m_za);
    }
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;

    int Run() {
        // The directory is read straight where it can be, keeping only the
        // entries chosen; libzip reads the rest.
        if (!SelectStraight()) {
            int result = kResultSuccess;
            if (!Libzip(result)) return result;
            SelectThroughLibzip();
        }
        if (m_selected.empty()) return kResultNothingToDo;
        m_zip.m_events->OperationTotals(static_cast<uint32_t>(m_selected.size()), m_total);
        for (size_t k = 0; k < m_selected.size(); ++k) {
            if (!Extract(m_selected[k], k)) return kResultAborted;
        }
        SetFolderModes();
        m_zip.m_events->OverallProgress({m_total, m_total, 100, static_cast<uint32_t>(m_selected.size()),
                                         static_cast<uint32_t>(m_selected.size()), 100});
        if (m_fileErrors) return m_fileErrors == m_passwordFailures ? kResultWrongPassword : kResultFileErrors;
        return m_warnings ? kResultWarnings : kResultSuccess;
    }

private:
    bool Wanted(std::string_view name) const {
        return (m_included.Empty() || m_included.Matches(name)) && !m_excluded.Matches(name);
    }

    bool SelectStraight() {
        std::vector<StraightEntry> entries;
        if (!ReadStraightEntries(m_zip.m_strArchivePath, [this](std::string_view n) { return Wanted(n); }, entries))
            return false;
        m_archiveFd = ::open(m_zip.m_strArchivePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_archiveFd < 0) return false;
        for (const auto& e : entries) m_total += e.size;
        m_selected = std::move(entries);
        return true;
    }

    // libzip, opened once it is needed; false with `result` when it cannot.
    bool Libzip(int& result) {
        if (!m_za) m_za = m_zip.OpenArchive(result);
        return m_za != nullptr;
    }

    void SelectThroughLibzip() {
        const zip_int64_t count = zip_get_num_entries(m_za, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            const auto index = static_cast<zip_uint64_t>(i);
            if (zip_stat_index(m_za, index, NameFlags(m_za, index), &st) != 0 || !st.name) continue;
            StraightEntry e;
            e.name = st.name;
            if (!IsFolderName(e.name) && st.size == 0 && HasFolderAttribute(m_za, index)) e.name += '/';
            if (!Wanted(e.name)) continue;
            e.position = index;
            e.size = st.size;
            e.compressedSize = st.comp_size;
            e.crc = st.crc;
            e.method = st.comp_method;
            e.encrypted = EntryEncrypted(st);
            e.unixMode = GetUnixMode(m_za, index);
            e.modified = GetEntryTime(m_za, index);
            e.hasOwner = GetOwner(m_za, index, e.owner, e.group);
            m_total += st.size;
            m_selected.push_back(std::move(e));
        }
    }

    // Whether an entry can be read at all; libzip is asked for an entry the
    // straight reader does not read.
    bool Readable(const Selected& s) {
        if (m_archiveFd >= 0 && s.Straight()) return true;
        int result = kResultSuccess;
        zip_stat_t st;
        return Libzip(result) && zip_stat_index(m_za, s.position, 0, &st) == 0 && EntryReadable(st);
    }

    Target TargetOf(const Selected& s) const {
        Target t;
        const std::string relative =
            m_zip.m_bKeepEntryPaths ? std::string(EntryNameStem(s.name)) : LastComponent(s.name);
        const size_t slash = relative.rfind('/');
        t.folder = slash == std::string::npos ? "" : relative.substr(0, slash);
        t.leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
        t.path = (m_root == "/" ? "" : m_root) + "/" + relative;
        return t;
    }

    void Fail(const Selected& s, const Target& t, int reason, int systemError = 0) {
        m_zip.m_events->FileFailed({s.name, t.path, reason, systemError});
        ++m_fileErrors;
        if (reason == kFailPassword) ++m_passwordFailures;
    }

    void Warn(const Target& t, int code) {
        ++m_warnings;
        m_zip.m_events->WarningRaised(t.path, code);
    }

    // The checks that need no writing; false when the entry goes no further.
    bool Acceptable(const Selected& s, const Target& t) {
        if (IsUnsafeName(s.name)) {
            Fail(s, t, kFailUnsafeName);
            return false;
        }
        // Without paths there is nowhere to put a folder; "./" is the
        // extraction folder itself, which is the user's.
        if ((!m_zip.m_bKeepEntryPaths && IsFolder(s)) || t.leaf.empty() || t.leaf == ".") return false;
        if (t.leaf.size() > NAME_MAX) {
            Fail(s, t, kFailCannotWrite, ENAMETOOLONG);
            return false;
        }
        // Into one folder, the first of two files of one name is kept.
        if (!m_zip.m_bKeepEntryPaths && !m_flatNames.insert(t.leaf).second) {
            Fail(s, t, kFailSameTarget);
            return false;
        }
        if (m_root == "/" && BelowPlacedLink(t.path)) {
            Fail(s, t, kFailUnsafeName);
            return false;
        }
        return true;
    }

    // Whether the target exists, and its status; nothing is made.
    bool Look(const Target& t, struct stat& st) {
        const auto folder = m_folders.Open(t.folder, false);
        return folder.fd >= 0 && ::fstatat(folder.fd, t.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // The folder a target goes in, made where missing, with what killed
    // restores left there removed; -1 after the entry's failure.
    int OpenFolder(const Selected& s, const Target& t) {
        const auto folder = m_folders.Open(t.folder, true);
        if (folder.fd < 0) {
            Fail(s, t, folder.throughLink ? kFailUnsafeName : kFailCannotWrite, folder.error);
            return -1;
        }
        if (t.folder != m_lastFolder && m_cleaned.insert(t.folder).second && !folder.made)
            platform::RemoveLeftTemporaries(folder.fd);
        m_lastFolder = t.folder;
        return folder.fd;
    }

    bool AbortDue() { return (m_throttle.Due() && m_zip.CheckAbort()) || m_zip.m_bAbortRequest; }

    // False when the extraction was aborted.
    bool Extract(const Selected& s, size_t k) {
        const Target t = TargetOf(s);
        if (!Acceptable(s, t)) return true;
        struct stat existing {};
        const bool exists = Look(t, existing);
        const time_t entryTime = s.modified;
        PrepareExtractArgs args{s.name, t.path, IsFolder(s) ? kFolderAttribute : 32u, false, kSkipNotNewer, exists,
                                entryTime};
        if (!Readable(s)) {
            args.skipped = true;
            args.skipReason = kFailUnsupported;
        } else if (const auto reason =
                       SkipUnder(m_zip.Overwriting(), exists, entryTime > existing.st_mtime, kSkipTargetNewer)) {
            args.skipped = true;
            args.skipReason = *reason;
        }
        m_zip.m_events->PrepareExtract(args);
        if (args.skipped) {
            if (args.skipReason > 15) ++m_fileErrors;
            return true;
        }
        if (AbortDue()) return false;
        const uint32_t stored = s.unixMode;
        if (S_ISLNK(stored) && !IsFolder(s)) return PlaceLink(s, t, entryTime);
        if (IsFolder(s)) return PlaceFolder(s, t, stored, entryTime);
        return PlaceFile(s, t, k, stored, entryTime);
    }

    // The stored permissions as this user may give them: set-user-ID and
    // set-group-ID only for root, as unzip does.
    uint32_t Permissions(uint32_t stored) const { return stored & (m_asRoot ? 07777u : 01777u); }
    static bool HasMode(uint32_t stored) { return (stored & S_IFMT) != 0; }

    void GiveOwner(const Selected& s, const Target& t, int fd, int folderFd) {
        if (!m_zip.m_bRestoreOwners || !s.hasOwner) return;
        const uint32_t owner = s.owner, group = s.group;
        const int changed = fd >= 0 ? ::fchown(fd, owner, group)
                                    : ::fchownat(folderFd, t.leaf.c_str(), owner, group, AT_SYMLINK_NOFOLLOW);
        if (changed != 0) Warn(t, kWarnPermissionsNotRestored);
    }

    // Renames a finished temporary over its target; false after the
    // entry's failure, with the temporary gone.
    bool PutInPlace(const Selected& s, const Target& t, int folder, const std::string& temp) {
        if (::renameat(folder, temp.c_str(), folder, t.leaf.c_str()) == 0) return true;
        const int err = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        Fail(s, t, kFailCannotWrite, err);
        return false;
    }

    bool PlaceLink(const Selected& s, const Target& t, time_t entryTime) {
        std::string linkTarget;
        const int reason = ReadContents(s, [&](const char* data, size_t n) {
            linkTarget.append(data, n);
            return true;
        });
        if (m_zip.m_bAbortRequest) return false;
        if (reason) {
            Fail(s, t, reason);
            return true;
        }
        const int folder = OpenFolder(s, t);
        if (folder < 0) return true;
        const std::string temp = platform::TemporaryName(m_serial++);
        if (::symlinkat(linkTarget.c_str(), folder, temp.c_str()) != 0) {
            Fail(s, t, kFailCannotWrite, errno);
            return true;
        }
        if (!PutInPlace(s, t, folder, temp)) return true;
        m_placedLinks.insert(t.path);
        GiveOwner(s, t, -1, folder);
        const struct timespec times[2] = {{entryTime, 0}, {entryTime, 0}};
        if (::utimensat(folder, t.leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) Warn(t, kWarnTimesNotRestored);
        return true;
    }

    bool PlaceFolder(const Selected& s, const Target& t, uint32_t stored, time_t entryTime) {
        const std::string relative = t.folder.empty() ? t.leaf : t.folder + "/" + t.leaf;
        const auto opened = m_folders.Open(relative, true);
        if (opened.fd < 0) {
            Fail(s, t, opened.throughLink ? kFailUnsafeName : kFailCannotWrite, opened.error);
            return true;
        }
        const bool hasMode = HasMode(stored);
        if (!opened.made && hasMode) {
            // Its stored mode comes back at the end; until then its files
            // must be able to go in.
            struct stat st {};
            if (::fstat(opened.fd, &st) == 0 && (st.st_mode & 0700) != 0700 && st.st_uid == ::geteuid()) {
                const auto parent = m_folders.Open(t.folder, false);
                if (parent.fd >= 0) ::fchmodat(parent.fd, t.leaf.c_str(), (st.st_mode | 0700) & 07777, 0);
            }
        }
        if (m_zip.m_bRestoreOwners) {
            const auto parent = m_folders.Open(t.folder, false);
            if (parent.fd >= 0) GiveOwner(s, t, -1, parent.fd);
        }
        m_pendingFolders.push_back({relative, hasMode, Permissions(stored), entryTime});
        return true;
    }

    // Reads an entry to its end: straight, through our own AES reader, or
    // through libzip, which asks for the password. 0, -1 when the sink
    // stopped, or the reason it failed.
    int ReadContents(const Selected& s, const std::function<bool(const char*, size_t)>& sink) {
        if (m_archiveFd >= 0 && s.Straight()) return ReadStraight(m_archiveFd, s, sink);
        int result = kResultSuccess;
        if (!Libzip(result)) return kFailCorrupt;
        int reason = 0;
        zip_file_t* zf = m_zip.OpenEntry(m_za, s.position, s.name, reason);
        if (!zf) return m_zip.m_bAbortRequest ? -1 : reason;
        zip_stat_t st;
        if (zip_stat_index(m_za, s.position, 0, &st) == 0 && NeedsOwnAesRead(st)) {
            // libzip checked the password when it opened the entry.
            zip_fclose(zf);
            return ReadAesEntry(m_za, s.position, st, m_zip.m_strArchivePassword, sink);
        }
        const int read = ReadEntry(zf, sink);
        zip_fclose(zf);
        return read;
    }

    bool PlaceFile(const Selected& s, const Target& t, size_t k, uint32_t stored, time_t entryTime) {
        const int folder = OpenFolder(s, t);
        if (folder < 0) return true;
        // The target is replaced only once the entry has read to its end
        // and passed its checks.
        const std::string temp = platform::TemporaryName(m_serial++);
        const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            Fail(s, t, kFailCannotWrite, errno);
            return true;
        }
        platform::SparseWriter writer(fd);
        uint64_t entryDone = 0;
        int writeError = 0;
        const int read = ReadContents(s, [&](const char* data, size_t n) {
            if ((writeError = writer.Write(data, n)) != 0) return false;
            entryDone += n;
            m_done += n;
            if (!m_throttle.Due()) return true;
            m_zip.m_events->FileProgress(s.name, Percent(entryDone, s.size));
            m_zip.m_events->OverallProgress({m_total, m_done, Percent(m_done, m_total),
                                             static_cast<uint32_t>(m_selected.size()), static_cast<uint32_t>(k),
                                             Percent(m_done, m_total)});
            return !m_zip.CheckAbort();
        });
        if (read == 0 && !writeError) writeError = writer.Finish();
        if (read != 0 || writeError) {
            ::close(fd);
            ::unlinkat(folder, temp.c_str(), 0);
            if (read < 0 && !writeError) return false;
            Fail(s, t, writeError ? kFailCannotWrite : read, writeError);
            return true;
        }
        // Before the mode: a change of owner clears set-user-ID bits.
        GiveOwner(s, t, fd, folder);
        if (::fchmod(fd, HasMode(stored) ? Permissions(stored) : 0644) != 0) Warn(t, kWarnPermissionsNotRestored);
        const struct timespec times[2] = {{entryTime, 0}, {entryTime, 0}};
        if (::futimens(fd, times) != 0) Warn(t, kWarnTimesNotRestored);
        ::close(fd);
        if (PutInPlace(s, t, folder, temp)) m_zip.m_events->FileProgress(s.name, 100);
        return true;
    }

    // Deepest first: a folder that is no longer writable or searchable once
    // it has its mode must hold nothing still to be done.
    void SetFolderModes() {
        std::stable_sort(m_pendingFolders.begin(), m_pendingFolders.end(),
                         [](const PendingFolder& a, const PendingFolder& b) { return Depth(a.relative) > Depth(b.relative); });
        for (const auto& f : m_pendingFolders) {
            const size_t slash = f.relative.rfind('/');
            const std::string leaf = slash == std::string::npos ? f.relative : f.relative.substr(slash + 1);
            const auto parent = m_folders.Open(slash == std::string::npos ? "" : f.relative.substr(0, slash), false);
            const Target t{"", leaf, (m_root == "/" ? "" : m_root) + "/" + f.relative};
            if (parent.fd < 0) continue;
            const struct timespec times[2] = {{f.modified, 0}, {f.modified, 0}};
            ::utimensat(parent.fd, leaf.c_str(), times, 0);
            if (f.hasMode && ::fchmodat(parent.fd, leaf.c_str(), f.mode, 0) != 0) Warn(t, kWarnPermissionsNotRestored);
        }
    }

    bool BelowPlacedLink(const std::string& target) const {
        for (size_t slash = target.find('/', 1); slash != std::string::npos; slash = target.find('/', slash + 1))
            if (m_placedLinks.count(target.substr(0, slash))) return true;
        return false;
    }

    CXceedZip& m_zip;
    const EntryPatternSet m_included{m_zip.m_filePatterns, false};
    const EntryPatternSet m_excluded{m_zip.m_excludePatterns, true};
    zip_t* m_za = nullptr;
    int m_archiveFd = -1;
    const std::string m_root;
    platform::FolderOpener m_folders;
    const bool m_asRoot;
    std::vector<Selected> m_selected;
    uint64_t m_total = 0, m_done = 0;
    int m_fileErrors = 0, m_passwordFailures = 0, m_warnings = 0;
    Throttle m_throttle;
    unsigned m_serial = 0;
    std::vector<PendingFolder> m_pendingFolders;
    std::unordered_set<std::string> m_placedLinks;
    std::unordered_set<std::string> m_flatNames;
    std::unordered_set<std::string> m_cleaned;
    std::string m_lastFolder = "\n";
};

int CXceedZip::ExtractFiles() {
    ActiveScope active(m_nActiveOperation, kExtracting, [this] { ForgetGatheredParts(); });
    CompletePartReplacement(m_strArchivePath);
    return Extraction(*this).Run();
}

}  // namespace zipcomponent
