// vellora-restore: lists a backup and restores from it, for servers and
// scripts, through the same restore as the editor's Restore tab.

#include "jobmodel/AppDoc.h"
#include "jobmodel/SettingsRegistry.h"
#include "logbook/LogBookBase.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "restore/RestorePage.h"
#include "restore/Versions.h"
#include "zipcomponent/EntryPatterns.h"
#include "zipcomponent/StraightEntries.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unordered_set>
#include <unistd.h>
#include <vector>

namespace {

// Status 2 covers more than bad arguments. It is also returned when the backup is missing, its
// directory cannot be read, the password file cannot be read, or there is nothing to restore.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
    std::fputs(
        "usage: vellora-restore BACKUP --list [FOLDER...]\n"
        "       vellora-restore BACKUP --test [--password-file FILE]\n"
        "       vellora-restore BACKUP --versions PATH\n"
        "       vellora-restore BACKUP [--from ARCHIVE] [--to DIR | --flat DIR]\n"
        "                       [--only-existing | --only-missing | --only-newer] [--exclude PATH]...\n"
        "                       [--password-file FILE] [--dry-run] [PATH...]\n",
        stderr);
    return kExitUsage;
}

// Questions are put only when both stdin and stderr are terminals. The prompt goes to stderr and
// the answer is read from stdin.
bool Interactive() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

// Messages on the terminal: questions are asked there when a person is at
// it; otherwise they get the safe answer.
class TerminalMessages : public platform::IMessageService {
public:
    // Every message is printed to stderr. An OK-only box, or no terminal, gets SafeAnswer for its
    // style without reading anything. Yes/no boxes treat y or Y as yes and anything else, empty
    // included, as no. Other boxes treat an empty line as OK and any typed text as cancel. End of
    // input gets the safe answer.
    int Show(const std::string& text, const std::string&, unsigned style) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        const unsigned buttons = style & platform::MB_TYPEMASK;
        if (buttons == platform::MB_OK || !Interactive()) return platform::SafeAnswer(style);
        const bool yesNo = buttons == platform::MB_YESNO || buttons == platform::MB_YESNOCANCEL;
        std::fputs(yesNo ? "[y/N] " : "Press Enter to continue, or type c to cancel: ", stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) return platform::SafeAnswer(style);
        if (yesNo) return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? platform::IDYES : platform::IDNO;
        return answer.empty() ? platform::IDOK : platform::IDCANCEL;
    }
};

std::optional<std::string> AskPasswordOnTerminal() {
    if (!Interactive()) return std::nullopt;
    std::fputs("Password: ", stderr);
    termios old {};
    // If the terminal settings cannot be read, the password is read with echo left on.
    const bool quiet = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string password;
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    // The old settings come back whether or not a line was read.
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fputs("\n", stderr);
    if (!read) return std::nullopt;
    return password;
}

// Defaults are the original folders and restore everything. Text options stay empty when not
// given.
struct Options {
    std::string backup;
    bool list = false;
    bool test = false;
    bool dryRun = false;
    std::string versionsOf;
    std::string from;
    int destMode = restore::kOriginalFolders;
    std::string destination;
    int overwrite = restore::kRestoreAll;
    std::vector<std::string> excludes;
    std::string passwordFile;
    std::vector<std::string> paths;
};

// argv[1] is always the backup. Options and paths may follow in any order after it.
bool Parse(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.backup = argv[1];
    int overwriteChoices = 0, destChoices = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it. Fails when the option is the last word.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == "--list") {
            o.list = true;
        } else if (a == "--test") {
            o.test = true;
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--versions") {
            if (!value(o.versionsOf)) return false;
        } else if (a == "--from") {
            if (!value(o.from)) return false;
        } else if (a == "--to" || a == "--flat") {
            o.destMode = a == "--to" ? restore::kAlternateFolder : restore::kSpecificFolder;
            ++destChoices;
            if (!value(o.destination)) return false;
        } else if (a == "--only-existing" || a == "--only-missing" || a == "--only-newer") {
            o.overwrite = a == "--only-existing" ? restore::kOnlyExisting
                          : a == "--only-missing" ? restore::kOnlyMissing
                                                  : restore::kOnlyNewer;
            ++overwriteChoices;
        } else if (a == "--exclude") {
            if (!value(o.excludes.emplace_back())) return false;
        } else if (a == "--password-file") {
            if (!value(o.passwordFile)) return false;
        } else if (a.size() > 1 && a.compare(0, 2, "--") == 0) {
            return false;
        } else {
            o.paths.push_back(a);
        }
    }
    if (overwriteChoices > 1 || destChoices > 1) return false;
    // restoring is true when any option that only a restore uses is present.
    const bool restoring = destChoices || overwriteChoices || !o.excludes.empty() || o.dryRun || !o.from.empty();
    // --test and --versions stand alone, taking no list, paths or restore options, and
    // --password-file is the only addition allowed. --list refuses restore options but takes
    // folders, so "B --list --to d" fails and "B --list docs" passes.
    if (o.test) return !o.list && !restoring && o.paths.empty() && o.versionsOf.empty();
    if (!o.versionsOf.empty()) return !o.list && !restoring && o.paths.empty();
    return !o.list || !restoring;
}

std::string Absolute(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // When no absolute form can be made, the text is returned as given.
    return error ? path : absolute.lexically_normal().string();
}

// Lists folder by folder, as the tree opens them: a folder's line, then
// what it holds. Each folder's listing comes from the component's folder
// index, so a backup of millions of entries lists in seconds.
// The whole backup in the order of its directory, read in pieces: each
// entry, and before it the folders its name implies that have no entry of
// their own. False when the directory cannot be read this way.
bool ListStraight(const std::string& backup) {
    std::string out;
    // Holds every folder line printed, so a folder implied by many entries, or with its own entry
    // after them, prints once.
    std::unordered_set<std::string> folders;  // printed already
    std::string previous;
    // A line is base, then a slash unless base ends in one, then name. An empty base gives the
    // name alone.
    auto print = [&](std::string_view base, std::string_view name) {
        if (!base.empty()) {
            out.append(base);
            if (base.back() != '/') out += '/';
        }
        out.append(name);
        out += '\n';
        // Output is written in pieces of about 1 MiB, so a huge listing never builds up in memory.
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    const bool read = zipcomponent::WalkEntryNames(backup, [&](std::string_view base, std::string_view name) {
        const bool folder = !name.empty() && name.back() == '/';
        // For a folder, the search for the parent's slash starts before the trailing slash.
        // "a/b/c.txt" gives within "a/b/", "a/b/" gives "a/", and "x.txt" gives an empty within.
        const size_t slash = name.rfind('/', folder ? name.size() - 2 : std::string_view::npos);
        const std::string_view within = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
        // Entries come folder by folder: the folders above are looked at
        // only when the folder changes.
        if (within != previous) {
            // Prints each prefix of within not yet seen, outermost first: for "a/b/", that is "a/"
            // then "a/b/".
            for (size_t at = within.find('/'); at != std::string_view::npos; at = within.find('/', at + 1))
                if (folders.emplace(within.substr(0, at + 1)).second) print(base, within.substr(0, at + 1));
            previous.assign(within);
        }
        // Files always print. A folder entry prints only if no earlier line has printed it.
        if (!folder || folders.emplace(name).second) print(base, name);
    });
    if (!read) return false;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return true;
}

int List(restore::CRestorePage& page, const Options& o) {
    // With no folders named, the straight walk is tried first. The component lists only when
    // folders were named or the walk could not read the directory.
    if (o.paths.empty() && ListStraight(o.backup)) return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    auto& zip = page.m_zip;
    zip.m_strArchivePath = o.backup;
    zip.SetExcludeSpecList("");
    zip.SetOption(202, 0);
    zip.SetOption(307, 16);
    std::shared_ptr<const zipcomponent::DirectoryIndex> index;
    // A directory that cannot be read exits 2 with the component's description of the code.
    if (const int result = zip.ReadDirectoryIndex(index)) {
        std::fprintf(stderr, "Error %d: %s\n", result, zipcomponent::CXceedZip::DescribeCode(0, result).c_str());
        return kExitUsage;
    }
    const bool everything = o.paths.empty();
    // pending works as a stack whose back is listed next. Named folders are pushed in reverse so
    // they list in the order given.
    std::vector<std::string> pending;  // folder specifications still to list, last first
    for (auto it = o.paths.rbegin(); it != o.paths.rend(); ++it) {
        std::string folder = *it;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
        // A folder counts if it has its own entry or if some entry starts with it.
        if (!folder.empty() && !index->Find(folder + "/") && index->FirstOf(folder + "/") < 0) {
            std::fprintf(stderr, "Not a folder of the backup: %s\n", it->c_str());
            return kExitFailed;
        }
        // Names are names: a folder called "a*" lists that folder alone.
        pending.push_back(folder.empty() ? "*" : zipcomponent::EscapeEntryName(folder) + "/*");
    }
    if (everything) pending.emplace_back("*");
    std::string out;
    while (!pending.empty()) {
        zip.SetFileSpecList(pending.back());
        pending.pop_back();
        zipcomponent::ZipContents contents;
        const int result = zip.ListContents(contents, 0);
        // Results 0 and 1 count as listed. 2 or more stops with status 2.
        if (result >= 2) {
            std::fprintf(stderr, "Error %d: %s\n", result, zipcomponent::CXceedZip::DescribeCode(0, result).c_str());
            return kExitUsage;
        }
        std::vector<std::string> below;
        for (const auto& item : contents.m_items) {
            out += restore::TreePath(item.basePath, item.name);
            out += '\n';
            // Only a whole-backup listing descends. Named folders list their direct contents
            // alone.
            if (everything && (item.attributes & selection::kFolderAttribute))
                below.push_back(zipcomponent::EscapeEntryName(item.name) + "*");
        }
        // Subfolders are pushed in reverse so the first one found is listed next. The walk is
        // depth first, in entry order.
        pending.insert(pending.end(), below.rbegin(), below.rend());
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

// The archive zip an argument names, by its path or its file name.
std::string ArchiveNamed(const std::string& backup, const std::string& archive) {
    // Matches the absolute form of the argument, or a bare file name. With no match the argument
    // comes back unchanged, for the caller to reject.
    for (const auto& entry : restore::ListBackupFiles(backup))
        if (entry.path == Absolute(archive) || platform::FileNamePart(entry.path) == archive) return entry.path;
    return archive;
}

// One line per copy: its label, modification time, size and zip.
int Versions(const Options& o) {
    restore::CVersionCatalog catalog;
    std::string path = o.versionsOf;
    // A trailing slash is dropped, so "dir/" and "dir" find the same copies.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto versions = catalog.FindVersions(restore::ListBackupFiles(o.backup), path);
    if (versions.empty()) {
        std::fprintf(stderr, "Not in the backup or its archives: %s\n", path.c_str());
        return kExitFailed;
    }
    for (const auto& v : versions) {
        std::tm local {};
        localtime_r(&v.modified, &local);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        // Fields are separated by tabs: label, local time to the second, size in bytes, zip path.
        std::printf("%s\t%s\t%llu\t%s\n", v.label.c_str(), when, static_cast<unsigned long long>(v.size),
                    v.zipPath.c_str());
    }
    return kExitOk;
}

// Marks a path of the backup in the tree; false when it is not there.
bool Mark(restore::CRestoreTree& tree, const std::string& path, bool include) {
    selection::SelectionNode* node = tree.FindPath(path);
    // A path that resolves to the tree's root is refused as well.
    if (!node || node == tree.Root()) {
        std::fprintf(stderr, "Not in the backup: %s\n", path.c_str());
        return false;
    }
    // Including sets a whole folder tree or a single file. Excluding depends on the node's current
    // state: an included item becomes excluded in the tree, and a file included through its folder
    // becomes excluded in that folder. Any other state is left as it is, and true is still
    // returned.
    if (include)
        tree.SetItemState(*node, node->IsFolder() ? selection::kFolderTree : selection::kFileSelected);
    else if (node->state == selection::kIncluded)
        tree.SetItemState(*node, node->IsFolder() ? selection::kExcludedFolder : selection::kFileExcludedInTree);
    else if (node->state == selection::kFileIncluded)
        tree.SetItemState(*node, selection::kFileExcludedInFolder);
    return true;
}

// The password of --password-file, its first line; false after saying why.
bool TakePasswordFile(restore::CRestorePage& page, const Options& o) {
    if (o.passwordFile.empty()) return true;
    std::string password;
    if (int err = platform::ReadWholeFile(o.passwordFile, password)) {
        std::fprintf(stderr, "Cannot read %s: %s\n", o.passwordFile.c_str(), platform::GetSystemErrorText(err).c_str());
        return false;
    }
    // Only the first line counts, without its CR or LF. An empty file gives an empty password.
    if (const size_t end = password.find_first_of("\r\n"); end != std::string::npos) password.resize(end);
    page.m_zip.m_strArchivePassword = password;
    // With a password file, no terminal prompt is set on the page.
    page.m_askPassword = nullptr;
    return true;
}

bool BackupExists(const Options& o) {
    if (platform::PathExists(o.backup)) return true;
    std::fprintf(stderr, "Error: Backup file does not exist\n%s\n", o.backup.c_str());
    return false;
}

// Reads every entry of the backup back, as the runs' verifications do
// over seven runs, and names each one that does not read as stored.
int Test(restore::CRestorePage& page, const Options& o) {
    // A missing backup or an unreadable password file exits 2. Entries that fail print one per
    // line on stderr, and the exit is 1.
    if (!BackupExists(o) || !TakePasswordFile(page, o)) return kExitUsage;
    auto& zip = page.m_zip;
    zip.m_strArchivePath = o.backup;
    const std::vector<std::string> failed = page.TestBackup();
    for (const auto& line : failed) std::fprintf(stderr, "%s\n", line.c_str());
    return failed.empty() ? kExitOk : kExitFailed;
}

int Restore(restore::CRestorePage& page, const Options& o) {
    if (!BackupExists(o) || !TakePasswordFile(page, o)) return kExitUsage;
    // Only the paths asked for are read into the tree: a folder of a huge
    // backup restores in the memory its own entries take.
    if (!o.paths.empty()) {
        // Excluded paths join the scope so that they are in the tree when Mark looks for them.
        std::vector<std::string> scope = o.paths;
        scope.insert(scope.end(), o.excludes.begin(), o.excludes.end());
        page.m_zip.LimitListingsTo(std::move(scope));
    }
    // Without --from, the backup list is refreshed. With it, the named archive is selected, or the
    // command exits 2 when it is not one of this backup's.
    if (o.from.empty()) {
        page.RefreshBackupList();
    } else if (!page.SelectBackupPath(ArchiveNamed(o.backup, o.from))) {
        std::fprintf(stderr, "Not an archive of this backup: %s\n", o.from.c_str());
        return kExitUsage;
    }
    // A tree with no root or no children ends with 2.
    if (!page.Tree().Root() || page.Tree().Root()->children.empty()) return kExitUsage;
    // The original folders can only be used when the backup records drive roots.
    if (o.destMode == restore::kOriginalFolders && !page.m_bHasDriveRoots) {
        std::fputs("This backup holds no original folders (it was made by another program): use --to or --flat.\n",
                   stderr);
        return kExitUsage;
    }
    page.m_nDestMode = o.destMode;
    page.m_strDestination = o.destination;
    // The destination is made absolute when one was given, and stays empty otherwise.
    if (!o.destination.empty()) page.m_strDestination = Absolute(o.destination);
    page.m_nOverwriteMode = o.overwrite;
    auto& tree = page.Tree();
    if (o.paths.empty()) {
        // No paths means everything from the root down. Otherwise each path is marked, and the
        // first one not found stops with 2. Excludes are marked after this, so they cut into what
        // was included.
        tree.SetItemState(*tree.Root(), selection::kFolderTree);
    } else {
        for (const auto& path : o.paths)
            if (!Mark(tree, path, true)) return kExitUsage;
    }
    for (const auto& path : o.excludes)
        if (!Mark(tree, path, false)) return kExitUsage;
    if (o.dryRun) {
        const restore::RestorePreview preview = page.PreviewRestore();
        std::printf("%s\n", restore::PreviewText(preview).c_str());
        // The same status the restore would end with: nothing to restore
        // is a success there too.
        const bool clean = preview.code < 2 || preview.code == zipcomponent::kResultNothingToDo;
        // Exit 0 needs no refusal text, no refused files, and a code below 2 or the nothing-to-do
        // code.
        return preview.refusal.empty() && clean && preview.refused == 0 ? kExitOk : kExitFailed;
    }
    // Only system errors, file errors and file warnings are echoed to stderr.
    page.m_onLogEntry = [](const std::string& text, int kind) {
        if (kind == logbook::kLogSystemError || kind == logbook::kLogFileError || kind == logbook::kLogFileWarning)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    const std::string result = page.RunRestore();
    std::printf("%s\nLog: %s\n", result.c_str(), page.RestoreLogPath().c_str());
    // Success is decided by matching this exact result text.
    return result == "Restore Successful" ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) return Usage();
    o.backup = Absolute(o.backup);
    TerminalMessages messages;
    platform::SetMessageService(&messages);
    // The backup is opened as a fresh editor document whose kind is recognised from the backup's
    // own path.
    jobmodel::CAppDoc doc(jobmodel::DocHost::Editor);
    doc.OnNewDocument();
    doc.m_nDocKind = jobmodel::CAppDoc::RecogniseKind(o.backup);
    doc.m_BackupSettings.m_strBackupFile = o.backup;
    restore::CRestorePage page(doc, jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()));
    // Without a password file, passwords are asked for on the terminal.
    page.m_askPassword = AskPasswordOnTerminal;
    // Modes are tried in order: --versions, --test, --list, otherwise restore. Parse has already
    // refused any mix of them.
    if (!o.versionsOf.empty()) return Versions(o);
    if (o.test) return Test(page, o);
    return o.list ? List(page, o) : Restore(page, o);
}
