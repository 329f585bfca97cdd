// Times the restore against Info-ZIP and bsdtar in one run: opening a
// backup of a million entries in the Restore tab, opening its folders,
// listing it whole, restoring one folder of it and all of it, and
// extracting 70,000 small files and 2,000 files of 200 MB.
//   restore_bench [folder] [entries]

#include "bench/BenchSupport.h"
#include "platform/TimeZone.h"
#include "restore/RestoreTab.h"
#include "restore/Versions.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/XceedZip.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;
using bench::Row;
using bench::Seconds;
using bench::Settle;
using bench::Shell;

namespace {

// Folders that the big backup's entries are spread over. Entry i goes to folder i % kFolders, so a
// million entries put 1,000 files in each folder; entries / kFolders is the folder size printed
// later.
constexpr int kFolders = 1000;

// A backup as the runner writes it: names below "/", base path "/", exact
// times, Unix modes; tiny stored files, `entries` of them in kFolders folders.
bool MakeBigBackup(const std::string& path, int entries) {
    int error = 0;
    // ZIP_TRUNCATE empties any file already at `path`. MakeInChild calls this only when no file
    // exists there.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return false;
    // zip_source_buffer below is given 0 for freeing, so libzip reads this buffer until zip_close
    // and never frees it. Being static, it outlives the close, and every entry shares it.
    static const char kData[] = "some text\n";
    for (int i = 0; i < entries; ++i) {
        char name[64];
        // For example, i = 1234 gives "home/bench/d234/file0001234.txt". The stored name has no
        // leading slash; the base path "/" set below places it under the root.
        std::snprintf(name, sizeof name, "home/bench/d%03d/file%07d.txt", i % kFolders, i);
        // sizeof kData - 1 drops the terminating NUL, so each entry holds the 10 bytes "some
        // text\n".
        zip_source_t* source = zip_source_buffer(za, kData, sizeof kData - 1, 0);
        const zip_int64_t index = zip_file_add(za, name, source, ZIP_FL_ENC_UTF_8);
        // A failed add ends the whole write as a failure, which the child reports as exit code 1.
        if (index < 0) return false;
        const auto at = static_cast<zip_uint64_t>(index);
        // The method is set per entry, by the index zip_file_add returned; libzip writes nothing
        // until zip_close.
        zip_set_file_compression(za, at, ZIP_CM_STORE, 0);
        // Each entry gets its own time, one second later than the previous index, so no two
        // entries share a time.
        zipcomponent::SetEntryTime(za, at, 1700000000 + i);
        zipcomponent::SetBasePath(za, at, "/");
        // 0100644 is a regular file with rw-r--r-- permissions.
        zipcomponent::SetUnixAttributes(za, at, 0100644);
    }
    // libzip writes the whole archive only at zip_close, so only this result says the file was
    // made.
    return zip_close(za) == 0;
}

// The versions test uses one current backup plus kArchives archive zips. Each has kArchiveEntries
// entries, written by MakeBigBackup, so every zip holds the same names.
constexpr int kArchives = 50;
constexpr int kArchiveEntries = 100000;

// Writes a backup once, in a child, so that this process stays as small as
// a restore is.
bool MakeInChild(const std::string& path, int entries) {
    // Any existing file at `path` counts as done, so reruns in the same folder skip the slow
    // writing.
    if (fs::exists(path)) return true;
    std::printf("writing a backup of %d entries to %s\n", entries, path.c_str());
    // Flushed so the message appears before the possibly long wait.
    std::fflush(stdout);
    const pid_t maker = fork();
    // The child leaves by _exit, which skips atexit handlers and stdio flushing in the copied
    // process; its exit code carries the result back.
    if (maker == 0) _exit(MakeBigBackup(path, entries) ? 0 : 1);
    int status = 0;
    waitpid(maker, &status, 0);
    // Only a normal exit with code 0 counts; death by a signal counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Peak memory of a child process, with its time.
struct Child {
    double seconds = 0;
    // Taken from ru_maxrss, which Linux gives in kilobytes.
    long peakKilobytes = 0;
    // Stays -1 when the child did not exit normally.
    int exitCode = -1;
};

// Forks, sends the child's stdout to `output`, and execvp runs args[0] looked up in PATH. The
// parent reaps the child with wait4 to get that child's own resource usage. The time runs from
// before the fork to after the reap, so it includes fork and exec.
Child RunChild(const std::vector<std::string>& args, const std::string& output) {
    // What is still buffered would be written again by the child.
    std::fflush(stdout);
    Child result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // A failure to open the output file exits 127, the same code as a failed exec.
        if (FILE* out = std::freopen(output.c_str(), "w", stdout); !out) _exit(127);
        std::vector<char*> argv;
        // execvp takes non-const char pointers but does not change the strings; they stay valid
        // because `args` outlives the call.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKilobytes = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Ours and the peer's, each run `runs` times, alternating, with a fresh
// target before each run: the disk of this machine varies from run to run.
struct Paired {
    bench::Spread ours, peer;
    long oursPeakKilobytes = 0, peerPeakKilobytes = 0;
    bool oursFailed = false;
};
Paired RunPaired(const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                 const std::vector<std::string>& targets, int runs) {
    std::vector<double> oursSeconds, peerSeconds;
    Paired paired;
    for (int run = 0; run < runs; ++run) {
        for (const bool isOurs : {true, false}) {
            // Each tool extracts into empty folders, so neither run overwrites files left by the
            // one before.
            for (const auto& t : targets) fs::remove_all(t);
            bench::Settle();
            const Child child = RunChild(isOurs ? ours : peer, "/dev/null");
            (isOurs ? oursSeconds : peerSeconds).push_back(child.seconds);
            long& peak = isOurs ? paired.oursPeakKilobytes : paired.peerPeakKilobytes;
            peak = std::max(peak, child.peakKilobytes);
            // Only the restore program's exit code is checked; the peer's is ignored.
            if (isOurs && child.exitCode != 0) paired.oursFailed = true;
        }
    }
    // Removes what the last run wrote.
    for (const auto& t : targets) fs::remove_all(t);
    paired.ours = bench::SpreadOf(oursSeconds);
    paired.peer = bench::SpreadOf(peerSeconds);
    return paired;
}

void PairedRows(const char* what, const Paired& p) {
    // Ratios are ours over the peer's, so below 1 means ours was faster. For example, a minimum of
    // 0.40 s against 0.80 s prints ratio 0.50.
    std::printf("%-34s min %6.2f s against %6.2f s (ratio %.2f), median %6.2f s against %6.2f s (ratio %.2f)\n", what,
                p.ours.minimum, p.peer.minimum, p.ours.minimum / p.peer.minimum, p.ours.median, p.peer.median,
                p.ours.median / p.peer.median);
    std::printf("  peak memory: vellora-restore %ld MB, unzip %ld MB\n", p.oursPeakKilobytes / 1024,
                p.peerPeakKilobytes / 1024);
    if (p.oursFailed) std::printf("  vellora-restore failed\n");
}

// A progress sink that drops every status, so the tab can run without a status bar.
class NoProgress : public restore::IStatusProgress {
public:
    void ShowStatusProgress(const std::string&, int) override {}
    void ClearStatusProgress() override {}
};

}  // namespace

int main(int argc, char** argv) {
    platform::PinLocalTimeZone();
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vellora-restore-bench";
    // std::atoi yields 0 for a non-numeric argument.
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1000000;
    fs::create_directories(work);
    // Settings and logs of this run stay in its folder.
    setenv("VELLORA_REGISTRY_DIR", (work / "registry").c_str(), 1);
    setenv("HOME", (work / "home").c_str(), 1);
    // Offscreen lets the tab's widgets exist without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const std::string big = (work / "big.velarc").string();
    if (!MakeInChild(big, entries)) return 1;
    // A backup of kArchiveEntries and its archive zips of as many, for versions.
    const fs::path versionsFolder = work / "versions";
    fs::create_directories(versionsFolder);
    const std::string versioned = (versionsFolder / "Daily.velarc").string();
    if (!MakeInChild(versioned, kArchiveEntries)) return 1;
    for (int n = 1; n <= kArchives; ++n) {
        char name[64];
        // n runs from 1 to kArchives; the names differ only in the two-digit number.
        std::snprintf(name, sizeof name, "Daily_Archived_Dec %02d 2026 18'00.velarc", n);
        if (!MakeInChild((versionsFolder / name).string(), kArchiveEntries)) return 1;
    }
    // 1048576 bytes make one MB.
    std::printf("backup of %d entries, %.0f MB\n\n", entries, fs::file_size(big) / 1048576.0);

    std::printf("%-34s %11s %11s\n", "list everything", "vellora", "peer");
    const std::string devnull = "/dev/null";
    std::fflush(stdout);
    // Each listing's output goes to /dev/null, so only the time and memory of producing it are
    // measured.
    const Child ours = RunChild({VELLORA_RESTORE_PROGRAM, big, "--list"}, devnull);
    const Child unzipList = RunChild({"unzip", "-Z1", big}, devnull);
    const Child bsdtarList = RunChild({"bsdtar", "-tf", big}, devnull);
    Row("  against unzip -Z1 (< 3 s)", ours.seconds, unzipList.seconds);
    Row("  against bsdtar -tf", ours.seconds, bsdtarList.seconds);
    std::printf("  peak memory: vellora-restore %ld MB, unzip %ld MB, bsdtar %ld MB\n", ours.peakKilobytes / 1024,
                unzipList.peakKilobytes / 1024, bsdtarList.peakKilobytes / 1024);
    // unzip -l also prints each entry's size and time, so it is a heavier listing than -Z1, which
    // prints names only.
    const Child unzipLong = RunChild({"unzip", "-l", big}, devnull);
    Row("  against unzip -l (<= 0.5)", ours.seconds, unzipLong.seconds);
    std::printf("\n");

    // One folder of entries / kFolders files out of the whole backup.
    const std::string folderOut = (work / "folder-ours").string(), folderPeer = (work / "folder-peer").string();
    char what[80];
    std::snprintf(what, sizeof what, "restore one folder of %d files", entries / kFolders);
    // The restore program is given the folder as a path with a leading slash. unzip matches the
    // stored name, which has none. d500 holds the entries with i % 1000 == 500, which is 1,000
    // files for a million entries.
    PairedRows(what, RunPaired({VELLORA_RESTORE_PROGRAM, big, "--to", folderOut, "/home/bench/d500"},
                               {"unzip", "-qq", "-o", big, "home/bench/d500/*", "-d", folderPeer},
                               {folderOut, folderPeer}, 3));
    std::printf("  target 0.5 s and 64 MB\n\n");

    // The whole backup, every entry a file to make.
    const std::string allOut = (work / "all-ours").string(), allPeer = (work / "all-peer").string();
    fs::remove_all(allOut);
    fs::remove_all(allPeer);
    Settle();
    std::fflush(stdout);
    // The whole extraction runs once per side, not paired three times like the smaller cases.
    const Child allOurs = RunChild({VELLORA_RESTORE_PROGRAM, big, "--to", allOut}, devnull);
    Settle();
    const Child allUnzip = RunChild({"unzip", "-qq", "-o", big, "-d", allPeer}, devnull);
    std::snprintf(what, sizeof what, "extract all %d entries (<= 1.0)", entries);
    Row(what, allOurs.seconds, allUnzip.seconds);
    std::printf("  peak memory: vellora-restore %ld MB, unzip %ld MB\n\n", allOurs.peakKilobytes / 1024,
                allUnzip.peakKilobytes / 1024);
    // A failure is printed after the row, so its timing still shows.
    if (allOurs.exitCode != 0) std::printf("  vellora-restore failed: exit %d\n", allOurs.exitCode);
    fs::remove_all(allOut);
    fs::remove_all(allPeer);

    // 70,000 small files in 700 folders, as a home folder holds them.
    {
        const fs::path small = work / "small";
        fs::remove_all(small);
        for (int i = 0; i < 70000; ++i) {
            // The folder is d(i / 100), so each holds 100 files and 70,000 files fill 700 folders.
            const fs::path folder = small / ("d" + std::to_string(i / 100));
            // A folder is created only with its first file.
            if (i % 100 == 0) fs::create_directories(folder);
            std::string text;
            // File i gets 1 + i % 40 lines; for example, file 123 gets 4.
            for (int line = 0; line < 1 + i % 40; ++line) text += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
            // The temporary stream closes at the end of the statement, which writes the file.
            std::ofstream(folder / ("f" + std::to_string(i) + ".txt"), std::ios::binary) << text;
        }
        const std::string smallZip = (work / "small.velarc").string();
        fs::remove(smallZip);
        zipcomponent::CXceedZip writer;
        writer.m_strArchivePath = smallZip;
        // One wildcard spec is added per top-level d folder; the archive is written only by
        // WriteArchive.
        for (const auto& e : fs::directory_iterator(small)) writer.AddFileSpec(e.path().string() + "/*");
        if (writer.WriteArchive() != zipcomponent::kResultSuccess) return 1;
        fs::remove_all(small);
        const std::string smallOut = (work / "small-ours").string(), smallPeer = (work / "small-peer").string();
        PairedRows("extract 70,000 small files (<= 1.0)",
                   RunPaired({VELLORA_RESTORE_PROGRAM, smallZip, "--to", smallOut},
                             {"unzip", "-qq", "-o", smallZip, "-d", smallPeer}, {smallOut, smallPeer}, 3));
        std::printf("\n");
    }

    // 2,000 files of 200 MB, written by the component, extracted by both.
    const fs::path tree = work / "tree";
    fs::remove_all(tree);
    const auto files = bench::MakeTree(tree, 200);
    const std::string mixed = (work / "mixed.velarc").string();
    fs::remove(mixed);
    zipcomponent::CXceedZip zip;
    zip.m_strArchivePath = mixed;
    for (const auto& e : fs::recursive_directory_iterator(tree))
        if (e.is_directory()) zip.AddFileSpec(e.path().string() + "/*");
    if (zip.WriteArchive() != zipcomponent::kResultSuccess) return 1;
    fs::remove_all(work / "out-ours");
    fs::remove_all(work / "out-peer");
    Settle();
    std::fflush(stdout);
    const Child restoreOurs =
        RunChild({VELLORA_RESTORE_PROGRAM, mixed, "--to", (work / "out-ours").string()}, devnull);
    Settle();
    // The peer here runs through Shell inside Seconds. Its time includes starting a shell and
    // records no peak memory. The paths are single-quoted for the shell.
    const double restorePeer =
        Seconds([&] { Shell("unzip -qq -o '" + mixed + "' -d '" + (work / "out-peer").string() + "'"); });
    Row("extract 2,000 files, 200 MB", restoreOurs.seconds, restorePeer);
    std::printf("\n");
    if (restoreOurs.exitCode != 0) std::printf("  vellora-restore failed: exit %d\n", restoreOurs.exitCode);
    fs::remove_all(tree);
    fs::remove_all(work / "out-ours");
    fs::remove_all(work / "out-peer");

    // Created only after every forked run above; QT_QPA_PLATFORM was set earlier, so this uses the
    // offscreen platform.
    QApplication app(argc, argv);
    jobmodel::CAppDoc job(jobmodel::DocHost::Editor);
    job.OnNewDocument();
    // A new job whose backup file is the big backup and whose only item is /home/bench.
    job.m_BackupSettings.m_strBackupFile = big;
    job.m_BackupSettings.m_items.AddItem("/home/bench", 6, 16);
    NoProgress progress;
    restore::CRestoreTab tab(job, &progress);
    tab.resize(900, 600);
    const double top = Seconds([&] { tab.RefreshBackupList(); });
    selection::SelectionNode* bench = nullptr;
    const double firstFolder = Seconds([&] {
        // Finding the node and expanding its view item are timed together as one user action.
        bench = tab.Page().Tree().FindPath("/home/bench");
        tab.m_view->expandItem(tab.m_view->ItemFor(bench));
    });
    double slowest = 0;
    // The first, middle and last folders, each holding entries / kFolders files; the slowest of
    // the three is reported.
    for (const char* folder : {"/home/bench/d000", "/home/bench/d500", "/home/bench/d999"}) {
        const double s = Seconds([&] {
            selection::SelectionNode* node = tab.Page().Tree().FindPath(folder);
            tab.m_view->expandItem(tab.m_view->ItemFor(node));
        });
        slowest = std::max(slowest, s);
    }
    rusage usage {};
    // ru_maxrss of RUSAGE_SELF is this process's peak so far. It is read before the second tab
    // exists.
    getrusage(RUSAGE_SELF, &usage);
    double openedTop = 0;
    {
        jobmodel::CAppDoc zipDoc(jobmodel::DocHost::Editor);
        // The tab is built on the backup file opened directly, not on a job.
        zipDoc.OnOpenDocument(big);
        restore::CRestoreTab opened(zipDoc, &progress);
        openedTop = Seconds([&] { opened.RefreshBackupList(); });
    }

    std::printf("Restore tab (target)                        seconds\n");
    std::printf("  top level of a job's backup (< 1 s)      %7.3f\n", top);
    std::printf("  top level of the backup opened (< 1 s)   %7.3f\n", openedTop);
    std::printf("  open /home/bench, %d folders (< 0.2 s) %7.3f\n", kFolders, firstFolder);
    std::printf("  open a folder of %d files (< 0.2 s)    %7.3f\n", entries / kFolders, slowest);
    std::printf("  peak memory with the tab (< 400 MB)      %7ld MB\n", usage.ru_maxrss / 1024);

    size_t found = 0;
    // `?` matches one character, so this covers entries 999990 to 999999 of a million-entry
    // backup. `found` is filled by the call.
    const double searchFew = Seconds([&] { tab.Page().Search("file099999?.txt", 1000, found); });
    // Copied because the next search overwrites `found`.
    const size_t few = found;
    const double searchAll = Seconds([&] { tab.Page().Search("*.TXT", 1000, found); });
    std::printf("  search, %7zu found (< 0.5 s)            %7.3f\n", few, searchFew);
    std::printf("  search, %7zu found (< 0.5 s)            %7.3f\n\n", found, searchAll);

    const auto zips = restore::ListBackupFiles(versioned);
    restore::CVersionCatalog catalog;
    std::vector<restore::FileVersion> versions;
    // The first lookup reads the zips. i = 7 gives d007/file0000007.txt, which exists in every
    // zip.
    const double cold = Seconds([&] { versions = catalog.FindVersions(zips, "/home/bench/d007/file0000007.txt"); });
    // A different file, i = 54042 in d042, so the second lookup is not the same query repeated.
    const double cached = Seconds([&] { versions = catalog.FindVersions(zips, "/home/bench/d042/file0054042.txt"); });
    // ru_maxrss never falls, so this peak also includes the tab built above.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("Versions of one file in %zu zips of %d entries\n", zips.size(), kArchiveEntries);
    std::printf("  first look, zips read (< 3 s)            %7.3f  (%zu copies)\n", cold, versions.size());
    std::printf("  next look, zips kept (< 1 s)             %7.3f\n", cached);
    std::printf("  peak memory                              %7ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
