// Zips made by other programs restore exactly as 7-Zip extracts them: each
// kind of entry those programs write, with and without a password.

#include "tests/support/Bytes.h"
#include "tests/support/IsolatedUser.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::WriteFile;

constexpr const char* kPassword = "opensesame";

// Every file below a folder, by its path inside it, with its bytes; folders
// with a trailing "/".
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string relative = e.path().string().substr(root.size() + 1);
        tree[e.is_directory() ? relative + "/" : relative] = e.is_directory() ? "" : ReadFile(e.path().string());
    }
    return tree;
}

// A zip with one folder entry that only its MS-DOS folder attribute marks
// (no trailing "/"), a file inside it, and an empty folder marked the same
// way, as some Windows tools write them.
std::string FolderByAttributeZip() {
    struct Entry {
        std::string name, data;
        uint32_t crc;
        uint32_t external;
        uint32_t offset = 0;
    };
    std::vector<Entry> entries = {{"folder", "", 0, 0x10}, {"folder/inside.txt", "inside\n", 0xfe618ff4, 0x20},
                                  {"emptydir", "", 0, 0x10}};
    testsupport::Bytes zip;
    for (auto& e : entries) {
        e.offset = static_cast<uint32_t>(zip.data().size());
        zip.u32(0x04034b50).u16(20).u16(0).u16(0).u16(0).u16(0x5a21).u32(e.crc);
        zip.u32(static_cast<uint32_t>(e.data.size())).u32(static_cast<uint32_t>(e.data.size()));
        zip.u16(static_cast<uint16_t>(e.name.size())).u16(0).raw(e.name).raw(e.data);
    }
    const auto directoryStart = static_cast<uint32_t>(zip.data().size());
    for (const auto& e : entries) {
        zip.u32(0x02014b50).u16(20).u16(20).u16(0).u16(0).u16(0).u16(0x5a21).u32(e.crc);
        zip.u32(static_cast<uint32_t>(e.data.size())).u32(static_cast<uint32_t>(e.data.size()));
        zip.u16(static_cast<uint16_t>(e.name.size())).u16(0).u16(0).u16(0).u16(0).u32(e.external).u32(e.offset);
        zip.raw(e.name);
    }
    const auto directorySize = static_cast<uint32_t>(zip.data().size()) - directoryStart;
    zip.u32(0x06054b50).u16(0).u16(0).u16(3).u16(3).u32(directorySize).u32(directoryStart).u16(0);
    return zip.data();
}

class PeerZips : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    std::string src, work;

    void SetUp() override {
        work = user.Root() + "/peers";
        src = work + "/src";
        WriteFile(src + "/tiny.txt", "hi\n");  // below 20 bytes: AE-2 has no CRC
        std::string numbers;
        for (int i = 0; i < 20000; ++i) numbers += std::to_string(i) + "\n";
        WriteFile(src + "/sub/numbers.txt", numbers);
        WriteFile(src + "/sub/noise.bin", testsupport::Noise(70000));
        fs::create_directories(src + "/empty");
        WriteFile(work + "/password", std::string(kPassword) + "\n");
    }
    // Runs a shell command in the work folder; fails the test when it fails.
    void Shell(const std::string& command) {
        const auto r = RunProgram("/bin/sh", {"-c", "cd '" + work + "' && " + command});
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.out << r.err;
    }
};

TEST_F(PeerZips, RestoreAsSevenZipExtractsThem) {
    const std::string p = kPassword;
    // Each zip and the command that makes it.
    const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"stored.zip", "zip -qr0 stored.zip src"},
        {"deflated.zip", "zip -qr9 deflated.zip src"},
        {"bzip2.zip", "zip -qr -Z bzip2 bzip2.zip src"},
        {"pkware.zip", "zip -qr -P " + p + " pkware.zip src"},
        // Written to a pipe: traditional encryption with a data descriptor.
        {"pkware-streamed.zip", "cd src && zip -q -P " + p + " - sub/numbers.txt > ../pkware-streamed.zip"},
        {"7zip-aes.zip", "7z a -tzip -p" + p + " -mem=AES256 -bso0 7zip-aes.zip src"},
        {"7zip-aes128-stored.zip", "7z a -tzip -p" + p + " -mem=AES128 -mx0 -bso0 7zip-aes128-stored.zip src"},
        {"7zip-deflate.zip", "7z a -tzip -bso0 7zip-deflate.zip src"},
        {"bsdtar.zip", "bsdtar --format zip -cf bsdtar.zip src"},
        {"bsdtar-stored.zip", "bsdtar --format zip --options zip:compression=store -cf bsdtar-stored.zip src"},
        // AE-1 for the larger files, AE-2 for the small one.
        {"bsdtar-aes.zip",
         "bsdtar --format zip --options zip:encryption=aes256 --passphrase " + p + " -cf bsdtar-aes.zip src"},
        {"bsdtar-zipcrypt.zip",
         "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase " + p + " -cf bsdtar-zipcrypt.zip src"},
        // Partly encrypted: one entry added with a password to a plain zip.
        {"partial.zip", "zip -qr partial.zip src/sub && zip -q -P " + p + " partial.zip src/tiny.txt"},
    };
    for (const auto& [name, command] : fixtures) Shell(command);
    WriteFile(work + "/folder-attribute.zip", FolderByAttributeZip());

    std::vector<std::string> names;
    for (const auto& f : fixtures) names.push_back(f.first);
    names.push_back("folder-attribute.zip");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string zip = work + "/" + name, expected = work + "/7z-" + name, restored = work + "/vr-" + name;
        const auto peer = RunProgram("7z", {"x", "-y", "-p" + p, "-o" + expected, zip});
        ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
        const auto ours = RunProgram(VELLORA_RESTORE_PROGRAM, {zip, "--to", restored, "--password-file", work + "/password"});
        EXPECT_EQ(ours.exitCode, 0) << ours.out << ours.err;
        const auto wanted = Tree(expected);
        EXPECT_FALSE(wanted.empty());
        EXPECT_EQ(Tree(restored), wanted);
    }
}

// An AE-2 entry carries no CRC: a changed byte must still be caught, by its
// authentication code, and must not replace anything.
TEST_F(PeerZips, AChangedByteOfAnAesEntryIsCaught) {
    Shell(std::string("7z a -tzip -p") + kPassword + " -mem=AES256 -mx0 -bso0 aes.zip src/sub/noise.bin");
    std::string bytes = ReadFile(work + "/aes.zip");
    bytes[bytes.size() / 2] ^= 0x01;  // inside the encrypted data of the one entry
    WriteFile(work + "/aes.zip", bytes);
    const std::string out = work + "/out";
    WriteFile(out + "/src/sub/noise.bin", "mine");
    const auto r =
        RunProgram(VELLORA_RESTORE_PROGRAM, {work + "/aes.zip", "--to", out, "--password-file", work + "/password"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("integrity"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out + "/src/sub/noise.bin"), "mine");
}

}  // namespace
