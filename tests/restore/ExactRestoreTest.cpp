// A restore gives back what the backup stores, and touches only what was
// ticked: odd names, modes, holes, long names and paths, leftovers of a
// killed restore, and what the results say.

#include "platform/PathAccess.h"
#include "platform/TargetFolders.h"
#include "tests/restore/RestoreFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Unprivileged.h"

#include <cstring>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace restoretest;

namespace {

// Each command test runs the built restore program as a separate process with these arguments.
testsupport::ProcessResult Command(const std::vector<std::string>& args) {
    return testsupport::RunProgram(VELLORA_RESTORE_PROGRAM, args);
}

mode_t Permissions(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // lstat gives a link's own mode. The 07777 mask keeps the permission, set-ID and sticky bits
    // and drops the file type.
    return st.st_mode & 07777;
}

// A process number that no process has: a child that has ended.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class OddNames : public RestoreRun {
protected:
    // Pairs of a name that looks like a pattern and a name it would match.
    const std::vector<std::string> names = {"a*b", "aXb", "t*", "t", "q?", "qq", "br[1]", "br1", "back\\slash",
                                            "f*/in.txt", "fX/in.txt"};
    // The odd folder under data that holds every name in names.
    std::string odd;

    void SetUp() override {
        RestoreRun::SetUp();
        odd = data + "/odd";
        // Each file holds "stored " followed by its name, so after an edit only a restored file
        // matches its own stored text again.
        for (const auto& n : names) WriteFile(odd + "/" + n, "stored " + n);
        BackUp();
    }
    // A local edit of every file, which a restore must not touch unless
    // the file was ticked.
    void EditAll() {
        for (const auto& n : names) WriteFile(odd + "/" + n, "edited");
    }
    // This lists the names whose content is their stored text, in the order of names. The expected
    // vectors in the tests follow that order.
    std::vector<std::string> Restored() const {
        std::vector<std::string> restored;
        for (const auto& n : names)
            if (ReadFile(odd + "/" + n) == "stored " + n) restored.push_back(n);
        return restored;
    }
};

TEST_F(OddNames, ATickedNameRestoresThatNameAlone) {
    struct Case {
        std::string ticked;
        std::vector<std::string> restored;
    } cases[] = {
        {"a*b", {"a*b"}},          {"t*", {"t*"}},
        {"q?", {"q?"}},            {"br[1]", {"br[1]"}},
        {"back\\slash", {"back\\slash"}}, {"f*", {"f*/in.txt"}},
        {"aXb", {"aXb"}},
    };
    for (const auto& c : cases) {
        // Editing every file before each case keeps a file restored in an earlier case from
        // counting as restored by this one.
        EditAll();
        auto page = Page(job);
        // Ticking "f*" ticks a folder, so its in.txt comes back while fX/in.txt, which the pattern
        // would match, stays edited.
        SelectionNode& node = Node(*page, odd + "/" + c.ticked);
        page->Tree().Click(node);
        EXPECT_EQ(page->RunRestore(), "Restore Successful") << c.ticked;
        EXPECT_EQ(Restored(), c.restored) << c.ticked;
    }
}

TEST_F(OddNames, TheCommandTakesPathsAndExclusionsAsNames) {
    const std::string out = user.Root() + "/out";
    // The output goes under out with the full original path appended. The excluded "a*b" and "f*"
    // must leave out only those entries, not "aXb" or "fX".
    auto r = Command({backup, "--to", out, odd, "--exclude", odd + "/a*b", "--exclude", odd + "/f*"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(platform::PathExists(out + odd + "/a*b"));
    EXPECT_EQ(ReadFile(out + odd + "/aXb"), "stored aXb");
    EXPECT_FALSE(platform::PathExists(out + odd + "/f*"));
    EXPECT_EQ(ReadFile(out + odd + "/fX/in.txt"), "stored fX/in.txt");

    // Listing "f*" prints exactly one line, the file inside that folder, and nothing from "fX".
    EXPECT_EQ(Split(Command({backup, "--list", odd + "/f*"}).out), std::vector<std::string>{odd + "/f*/in.txt"});
    // A path that is not in the backup gives exit code 1 and is named on the error output.
    r = Command({backup, "--list", odd + "/nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, odd + "/nothing"));
}

// A name ending in "*" in a password backup: the mark the tree shows for
// the password is never taken for the name's own star.
TEST_F(RestoreRun, TheEncryptedMarkIsNotPartOfTheName) {
    WriteFile(data + "/star*", "stored star");
    WriteFile(data + "/star", "stored plain");
    jobmodel::CAppDoc run = NewJob({{6, data}});
    run.m_JobOptions.m_bUsePassword = 1;
    run.m_JobOptions.m_strPassword = "s3cret";
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    ASSERT_TRUE(job.OnOpenDocument(jobPath));
    WriteFile(data + "/star", "edited");
    fs::remove(data + "/star*");
    auto page = Page(job);
    page->m_askPassword = [] { return std::optional<std::string>("s3cret"); };
    SelectionNode& node = Node(*page, data + "/star*");
    // The tree adds "*" to mark an encrypted entry, so "star*" shows as "star**" and "star" shows
    // as "star*". Clicking the first node must restore only "star*".
    EXPECT_EQ(node.Text(), "star**");
    EXPECT_EQ(Node(*page, data + "/star").Text(), "star*");
    page->Tree().Click(node);
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    EXPECT_EQ(ReadFile(data + "/star*"), "stored star");
    EXPECT_EQ(ReadFile(data + "/star"), "edited");
}

class StoredModes : public RestoreRun {
protected:
    struct Item {
        const char* path;
        mode_t mode;
        bool folder;
    };
    const std::vector<Item> items = {
        {"locked", 0000, false},     {"private", 0600, false},    {"tool", 04755, false},
        {"shared", 02770, true},     {"readonly", 0555, true},   {"closed", 0000, true},
    };

    void SetUp() override {
        RestoreRun::SetUp();
        for (const auto& i : items) {
            const std::string path = data + "/modes/" + i.path;
            // A folder gets an inside.txt holding "in " and its name. A file holds its own name.
            WriteFile(i.folder ? path + "/inside.txt" : path, i.folder ? std::string("in ") + i.path : i.path);
        }
        // Folders last: their files were made first.
        for (const auto& i : items) ::chmod((data + "/modes/" + i.path).c_str(), i.mode);
        BackUp();
    }
    void TearDown() override {
        // Let the fixture remove what a mode 000 folder holds.
        for (const std::string& root : {data, user.Root() + "/out", user.Root() + "/mine"})
            for (const auto& i : items)
                if (i.folder) ::chmod((root + (root == data ? "" : data) + "/modes/" + i.path).c_str(), 0755);
        RestoreRun::TearDown();
    }
};

TEST_F(StoredModes, ComeBackAsStoredWithTheFoldersContents) {
    if (::geteuid() != 0) GTEST_SKIP() << "set-user-ID bits come back for root only";
    const std::string out = user.Root() + "/out";
    auto r = Command({backup, "--to", out, data + "/modes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& i : items) {
        const std::string path = out + data + "/modes/" + i.path;
        // The set-user-ID file 04755 and the set-group-ID folder 02770 must come back with their
        // exact bits.
        EXPECT_EQ(Permissions(path), i.mode) << i.path;
        const std::string file = i.folder ? path + "/inside.txt" : path;
        EXPECT_EQ(ReadFile(file), i.folder ? std::string("in ") + i.path : std::string(i.path));
    }
}

TEST_F(StoredModes, AnOrdinaryUserGetsReadOnlyFoldersWholeButNoSetUserId) {
    std::string why;
    if (!testsupport::Unprivileged::Available(why)) GTEST_SKIP() << "cannot run unprivileged: " << why;
    const std::string mine = user.Root() + "/mine";
    fs::create_directories(mine);
    testsupport::Unprivileged::Prepare(user.Root());
    auto r = testsupport::Unprivileged::Run(VELLORA_RESTORE_PROGRAM, {backup, "--to", mine, data + "/modes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& i : items) {
        const std::string path = mine + data + "/modes/" + i.path;
        // Masking 06000 clears the set-user-ID and set-group-ID bits, so 04755 is expected as 0755
        // and 02770 as 0770. All other modes stay as stored.
        EXPECT_EQ(Permissions(path), i.mode & ~mode_t{06000}) << i.path;
        if (i.folder) {
            // Even read-only and 0000 folders must hold their contents.
            EXPECT_EQ(ReadFile(path + "/inside.txt"), std::string("in ") + i.path) << i.path;
        }
    }
}

TEST_F(RestoreRun, ASparseFileStaysSparse) {
    const std::string sparse = data + "/disk.img";
    // 64 << 20 is 67108864 bytes.
    constexpr off_t kSize = 64 << 20;
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        // Writing only the first and last 4 bytes leaves a hole of about 64 MiB between them.
        ASSERT_EQ(::pwrite(fd, "tail", 4, kSize - 4), 4);
        ::close(fd);
    }
    BackUp();
    const std::string out = user.Root() + "/out";
    // --flat puts the file into out by its bare name.
    ASSERT_EQ(Command({backup, "--flat", out, sparse}).exitCode, 0);
    struct stat st = Stat(out + "/disk.img");
    EXPECT_EQ(st.st_size, kSize);
    // st_blocks counts 512-byte units. Less than 1 MiB allocated for a 64 MiB file shows that the
    // hole was kept.
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "allocated bytes";
    const std::string bytes = ReadFile(out + "/disk.img");
    EXPECT_EQ(bytes.substr(0, 4), "head");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "tail");
    // The first non-zero byte after offset 4 must be the tail at size - 4, so everything between
    // the two is zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', 4), bytes.size() - 4);
}

// Names of 248 to 255 bytes, and a path longer than the system takes at
// once, in every destination mode.
TEST_F(RestoreRun, LongNamesAndDeepPathsRestoreEverywhere) {
    std::vector<std::string> files;
    for (const size_t length : {248u, 255u}) files.push_back(data + "/long/" + std::string(length, 'n'));
    std::string deep = data + "/deep";
    while (deep.size() < 4300) deep += "/" + std::string(200, 'd');
    files.push_back(deep + "/end.txt");
    platform::FolderOpener folders("/", true);
    for (const auto& f : files) {
        ASSERT_GE(folders.Open(platform::FolderPart(f), true).fd, 0);
        const int fd = platform::OpenAnyLength(f, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GE(fd, 0) << f.size();
        ASSERT_EQ(::write(fd, "long", 4), 4);
        ::close(fd);
    }
    BackUp();
    // This reads up to 8 bytes. A file that cannot be opened reads as "(missing)", so a failed
    // check shows which case it was.
    auto contents = [](const std::string& path) {
        const int fd = platform::OpenAnyLength(path, O_RDONLY);
        char buffer[8] = {};
        const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (fd >= 0) ::close(fd);
        return n < 0 ? std::string("(missing)") : std::string(buffer, static_cast<size_t>(n));
    };
    for (const auto& f : files) ::unlink(f.c_str());
    fs::remove_all(data + "/long");
    // With no destination option, the entries go back to their original paths.
    ASSERT_EQ(Command({backup, data + "/long", data + "/deep"}).exitCode, 0);
    for (const auto& f : files) EXPECT_EQ(contents(f), "long") << "original folders, " << f.size();
    const std::string to = user.Root() + "/to", flat = user.Root() + "/flat";
    // --to keeps the full original path under the given folder, which makes the deep path longer
    // still.
    ASSERT_EQ(Command({backup, "--to", to, data + "/long", data + "/deep"}).exitCode, 0);
    for (const auto& f : files) EXPECT_EQ(contents(to + f), "long") << "another folder, " << f.size();
    const auto r = Command({backup, "--flat", flat, data + "/long", data + "/deep"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // --flat puts every file straight into the folder by its bare name.
    for (const auto& f : files) EXPECT_EQ(contents(flat + "/" + platform::FileNamePart(f)), "long") << "one folder";
}

TEST_F(RestoreRun, TemporariesOfAKilledRestoreAreRemovedByTheNext) {
    BackUp();
    const std::string folder = data + "/letters";
    // The temporary names are built as follows: left carries the number of an ended process,
    // running is the name for 0 in this still-running test process, and users only shares the
    // prefix.
    const std::string left = folder + "/.vellora-tmp-" + std::to_string(DeadProcess()) + "-0";
    const std::string running = folder + "/" + platform::TemporaryName(0);
    const std::string users = folder + "/.vellora-tmp-notes";
    for (const auto& f : {left, running, users}) WriteFile(f, "partial");
    // Restoring one file into letters is what makes the program look at that folder's temporaries.
    ASSERT_EQ(Command({backup, folder + "/ann.txt"}).exitCode, 0);
    EXPECT_FALSE(platform::PathExists(left));
    EXPECT_TRUE(platform::PathExists(running)) << "a restore still running keeps its own";
    EXPECT_TRUE(platform::PathExists(users)) << "not a name of ours";
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_FALSE(platform::IsLeftTemporary(e.path().filename().string())) << e.path();
}

// A restore killed while it writes a large file leaves the old file and its
// own temporary; the next one puts everything right.
TEST_F(RestoreRun, AKillDuringALargeFileLosesNothing) {
    // 96 << 20 is 100663296 bytes.
    const std::string big = testsupport::Noise(96 << 20);
    WriteFile(data + "/big.bin", big);
    BackUp();
    WriteFile(data + "/big.bin", "local");
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(VELLORA_RESTORE_PROGRAM, VELLORA_RESTORE_PROGRAM, backup.c_str(), (data + "/big.bin").c_str(), nullptr);
        ::_exit(127);
    }
    // This returns true once a temporary with data exists, that is, once the child has begun
    // writing.
    auto temporary = [&] {
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().rfind(".vellora-tmp-", 0) == 0 && e.file_size() > 0) return true;
        return false;
    };
    bool seen = false;
    // The loop checks up to 2000 times, 2 ms apart, which is about 4 seconds, and stops as soon as
    // a temporary is seen.
    for (int i = 0; i < 2000 && !(seen = temporary()); ++i) ::usleep(2000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(seen) << "the restore never wrote";
    // The kill came before the replacement, so the local file keeps its edited text.
    EXPECT_EQ(ReadFile(data + "/big.bin"), "local");
    ASSERT_EQ(Command({backup, data + "/big.bin"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(data + "/big.bin") == big);
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_NE(e.path().filename().string().rfind(".vellora-tmp-", 0), 0u) << e.path();
}

TEST_F(RestoreRun, ResultsSayWhatHappened) {
    WriteFile(data + "/other/ann.txt", "the other ann");
    ::symlink("letters/ann.txt", (data + "/link").c_str());
    // Both times of the link are set to 1000000000. AT_SYMLINK_NOFOLLOW sets them on the link
    // itself, not on its target.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (data + "/link").c_str(), old, AT_SYMLINK_NOFOLLOW);
    jobmodel::CAppDoc run = NewJob({{6, data}});
    run.m_JobOptions.m_bUsePassword = 1;
    run.m_JobOptions.m_strPassword = "s3cret";
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    const std::string passwordFile = user.Root() + "/password", wrongFile = user.Root() + "/wrong";
    WriteFile(passwordFile, "s3cret\n");
    WriteFile(wrongFile, "guess\n");
    const std::string out = user.Root() + "/out";

    auto r = Command({backup, "--password-file", wrongFile, "--to", out, data + "/notes.md"});
    EXPECT_EQ(r.exitCode, 1);
    // A wrong password gives exit code 1 and this message, and it is not reported as an abort.
    EXPECT_TRUE(Has(r.err + r.out, "password is missing or wrong")) << r.out << r.err;
    EXPECT_FALSE(Has(r.err + r.out, "Aborted")) << r.out << r.err;

    // A file where a folder must go.
    WriteFile(out + data + "/letters", "in the way");
    // A file stands where the letters folder must go, so the restore gives exit code 1 and reports
    // "Not a directory".
    r = Command({backup, "--password-file", passwordFile, "--to", out, data + "/letters"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "Not a directory")) << r.err;

    // Two files of one name into one folder: the second is an error, the
    // first stays, and a dry run says so beforehand with the same status.
    const std::string flat = user.Root() + "/flat";
    const std::vector<std::string> twoAnns = {backup, "--password-file", passwordFile, "--flat", flat,
                                              data + "/letters/ann.txt", data + "/other/ann.txt"};
    std::vector<std::string> dry = twoAnns;
    dry.push_back("--dry-run");
    // The dry run gives the same exit code 1 as the real run. It counts one file to add and one it
    // cannot restore, and it writes nothing.
    r = Command(dry);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.out, "add 1 file")) << r.out;
    EXPECT_TRUE(Has(r.out, "1 file cannot be restored")) << r.out;
    EXPECT_FALSE(platform::PathExists(flat + "/ann.txt"));
    r = Command(twoAnns);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "same name")) << r.err;
    // The second file is refused, and the first one's stored text remains in flat.
    EXPECT_EQ(ReadFile(flat + "/ann.txt"), "Dear Ann,\n");

    // A link gets its own stored time.
    r = Command({backup, "--password-file", passwordFile, "--to", out, data + "/link"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The restored link carries the stored time of 1000000000.
    EXPECT_EQ(Stat(out + data + "/link").st_mtime, 1000000000);
}

// The test command reads every entry, encrypted or not, and names each
// that does not read as stored.
TEST_F(RestoreRun, TheTestCommandReadsEveryEntry) {
    // One file that is most of the backup: its middle is that file's data.
    WriteFile(data + "/noise.bin", testsupport::Noise(400000));
    jobmodel::CAppDoc run = NewJob({{6, data}});
    run.m_JobOptions.m_bUsePassword = 1;
    run.m_JobOptions.m_strPassword = "s3cret";
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    const std::string passwordFile = user.Root() + "/password";
    WriteFile(passwordFile, "s3cret\n");
    // An intact backup with the right password passes the test command with exit code 0.
    auto r = Command({backup, "--test", "--password-file", passwordFile});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string bytes = ReadFile(backup);
    // Noise makes up most of the backup, so flipping the lowest bit of the middle byte changes
    // that file's stored data.
    bytes[bytes.size() / 2] ^= 1;
    WriteFile(backup, bytes);
    r = Command({backup, "--test", "--password-file", passwordFile});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "integrity check")) << r.err;
    // A missing backup gives exit code 2, and so does --test together with --list. Both differ
    // from the 1 given for a failed check.
    EXPECT_EQ(Command({user.Root() + "/none.velarc", "--test"}).exitCode, 2);
    EXPECT_EQ(Command({backup, "--test", "--list"}).exitCode, 2);
}

}  // namespace

namespace {

// A whole listing names every entry once, and the folders that only the
// names below them imply once too, before what they hold.
TEST(RestoreListing, NamesEveryEntryAndImpliedFolderOnce) {
    testsupport::IsolatedUser user;
    const std::string work = user.Root() + "/w";
    WriteFile(work + "/top/a/one.txt", "1");
    WriteFile(work + "/top/a/two.txt", "2");
    WriteFile(work + "/top/b/c/three.txt", "3");
    WriteFile(work + "/top/four.txt", "4");
    for (const bool folderEntries : {false, true}) {
        const std::string zip = work + (folderEntries ? "/with.zip" : "/without.zip");
        const auto made = testsupport::RunProgram(
            "/bin/sh", {"-c", "cd '" + work + "' && zip -qr " + (folderEntries ? "" : "-D ") + "'" + zip + "' top"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const auto listed = Command({zip, "--list"});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        std::vector<std::string> lines;
        std::istringstream text(listed.out);
        // One listed name per line.
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        for (const std::string folder : {"top/", "top/a/", "top/b/", "top/b/c/"}) {
            const auto at = std::find(lines.begin(), lines.end(), folder);
            ASSERT_NE(at, lines.end()) << folder;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), folder), 1) << folder;
            // A folder must appear before the first line that starts with it and is longer than
            // it.
            EXPECT_LT(at - lines.begin(), std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                                              return l.size() > folder.size() && l.rfind(folder, 0) == 0;
                                          }) - lines.begin())
                << folder << " comes before what it holds";
        }
        std::sort(lines.begin(), lines.end());
        // After sorting, the lines must be exactly these eight names: no name is missing or extra.
        EXPECT_EQ(lines, (std::vector<std::string>{"top/", "top/a/", "top/a/one.txt", "top/a/two.txt", "top/b/",
                                                   "top/b/c/", "top/b/c/three.txt", "top/four.txt"}));
    }
}

}  // namespace
