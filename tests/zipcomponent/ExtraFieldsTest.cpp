#include "tests/zipcomponent/ZipFixture.h"
#include "zipcomponent/ExtraFields.h"
#include "zipcomponent/StoredTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

using namespace zipcomponent;
using namespace testsupport;

namespace {

// Each field read back as it was written, at the ends of its range.
TEST(ExtraFields, EachFieldReadsBackWhatItWrote) {
    for (const time_t t : {time_t{0}, time_t{1700000001}, time_t{2147483647}, time_t{2209000000}}) {
        uint32_t field = 0;
        ASSERT_TRUE(extra::DecodeTime(extra::EncodeTime(t), field)) << t;
        EXPECT_EQ(TimeFromField(field, 2041), t) << t;
    }
    // What the field cannot hold is stored as its nearest end.
    uint32_t field = 0;
    ASSERT_TRUE(extra::DecodeTime(extra::EncodeTime(-5000000000), field));
    EXPECT_EQ(static_cast<int32_t>(field), INT32_MIN);
    EXPECT_FALSE(extra::DecodeTime(std::string("\2\1\2\3\4", 5), field)) << "an access time only";

    for (const auto& [owner, group] : {std::pair{0u, 0u}, std::pair{1000u, 100u}, std::pair{4294967294u, 65534u}}) {
        uint32_t o = 1, g = 1;
        ASSERT_TRUE(extra::DecodeOwner(extra::EncodeOwner(owner, group), o, g));
        EXPECT_EQ(std::pair(o, g), std::pair(owner, group));
    }
    uint32_t o = 0, g = 0;
    // Other tools write the numbers in two bytes; a version 2 field is not ours to read.
    ASSERT_TRUE(extra::DecodeOwner(std::string("\1\2\xe8\3\2\x64\0", 7), o, g));
    EXPECT_EQ(std::pair(o, g), std::pair(1000u, 100u));
    EXPECT_FALSE(extra::DecodeOwner(std::string("\2\4\0\0\0\0\4\0\0\0\0", 11), o, g));
    EXPECT_FALSE(extra::DecodeOwner(std::string("\1\4\0\0", 4), o, g)) << "cut short";

    // Zip64: only the figures too large for their header fields travel.
    const extra::Zip64Figures small{10, 5, 1000, 0};
    EXPECT_EQ(extra::EncodeZip64(small), "");
    const extra::Zip64Figures large{5000000000ull, 4294967295ull, 7, 70000};
    const std::string encoded = extra::EncodeZip64(large);
    EXPECT_EQ(encoded.size(), 8u + 8u + 4u);
    extra::Zip64Figures read{extra::kFull32, extra::kFull32, 7, extra::kFull16};
    extra::DecodeZip64(encoded, read);
    EXPECT_EQ(read.uncompressed, large.uncompressed);
    EXPECT_EQ(read.compressed, large.compressed);
    EXPECT_EQ(read.offset, 7u);
    EXPECT_EQ(read.disk, 70000u);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (const unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : " ", c);
        out += b;
    }
    return out;
}

// Our own writer and libzip's path (a password) write the same fields, as
// zipinfo reads them, and the component's readers read them back.
TEST_F(ZipTest, BothWritersStoreTheFieldsZipinfoReads) {
    const std::string path = data + "/sub/b.txt";
    SetTime(path, 2209000000);  // past 2038: the field's unsigned range
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    for (const char* password : {"", "s3cret"}) {
        std::filesystem::remove(archive);
        CXceedZip writer(&events);
        writer.m_strArchivePath = archive;
        writer.m_strArchivePassword = password;
        writer.AddFileSpec(path);
        ASSERT_EQ(writer.WriteArchive(), kResultSuccess) << password;
        const std::string info = Peer("zipinfo", {"-v", archive}).out;
        EXPECT_NE(info.find("(UT extra field modtime): 2040 Jan 1 03:06:40 UTC"), std::string::npos)
            << password << info;
        const std::string owner = extra::EncodeOwner(st.st_uid, st.st_gid);
        EXPECT_NE(info.find("(Unix UID/GID (any size)) and 11 data bytes:\n    " + Hex(owner) + "."), std::string::npos)
            << password << info;
        EXPECT_NE(info.find("subfield with ID 0x6c76"), std::string::npos) << password << info;
        ZipContents contents;
        ASSERT_EQ(writer.ListContents(contents, 0), kResultSuccess);
        ASSERT_EQ(contents.GetCount(), 1);
        EXPECT_EQ(contents.Item(1).modified, 2209000000) << password;
        EXPECT_EQ(contents.Item(1).basePath, "/") << password;
    }
}

}  // namespace
