#include "zipcomponent/EntryPatterns.h"
#include "zipcomponent/ListingScope.h"

#include <gtest/gtest.h>

using namespace zipcomponent;

TEST(EntryPatterns, StarsAndQuestionMarksStayInsideOneFolder) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {"home/ann/*", "home/ann/a.txt", true},     {"home/ann/*", "home/ann/sub/a.txt", false},
        {"*.txt", "a.txt", true},                   {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},                       {"a?c", "a/c", false},
        {"*", "", true},                            {"*/", "home/", true},
        {"*/", "a.txt", false},                     {"*a*b", "xxaybb", true},
        {"*.TXT", "a.txt", false},                  {"home/*/b", "home/ann/b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchPathPattern(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(EntryPatterns, EntryPatternsAndExclusions) {
    EXPECT_TRUE(MatchEntryPattern("/home/ann/*", "home/ann/a.txt"));
    EXPECT_TRUE(MatchEntryPattern("/home/ann/*", "home/ann/sub/"));
    EXPECT_FALSE(MatchEntryPattern("/home/ann/*", "home/ann/sub/x"));
    EXPECT_FALSE(MatchEntryPattern("/home/ann/*", "home/ann/"));
    EXPECT_TRUE(MatchEntryPattern("/home/ann/", "home/ann/"));
    EXPECT_TRUE(MatchEntryPattern("", "anything/at/all"));
    EXPECT_TRUE(MatchEntryPattern("home/ann/a.txt", "home/ann/a.txt"));
    EXPECT_TRUE(MatchExclusion("*.tmp", "/home/ann/x.tmp"));
    EXPECT_FALSE(MatchExclusion("*.tmp", "/home/ann.tmp/x"));
    EXPECT_TRUE(MatchExclusion("/home/ann/secret.txt", "/home/ann/secret.txt"));
    EXPECT_FALSE(MatchExclusion("/home/ann/secret.txt", "/home/ann/secret.txt2"));
    EXPECT_FALSE(MatchExclusion("", "/x"));
}

// Escaped specifications name entries literally; only unescaped stars and
// question marks match more than one name.
TEST(EntryPatterns, EscapedNamesMatchThemselvesAlone) {
    struct Case {
        std::string pattern;
        const char* name;
        bool match;
    } cases[] = {
        {EscapeEntryName("d/a*b"), "d/a*b", true},       {EscapeEntryName("d/a*b"), "d/aXb", false},
        {EscapeEntryName("d/t*"), "d/t*", true},         {EscapeEntryName("d/t*"), "d/t", false},
        {EscapeEntryName("d/q?"), "d/qq", false},        {EscapeEntryName("d/back\\slash"), "d/back\\slash", true},
        {EscapeEntryName("f*") + "/*", "f*/in.txt", true}, {EscapeEntryName("f*") + "/*", "fX/in.txt", false},
        {EscapeEntryName("f*") + "/*", "f*/sub/", true},   {"d/*", "d/t*", true},
        {"d/a\\*", "d/a*", true},                          {"d/a\\*", "d/ab", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchEntryPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
        // The set decides as the single match does, names in any order.
        EntryPatternSet set({c.pattern}, false);
        EXPECT_EQ(set.Matches("elsewhere/x"), MatchEntryPattern(c.pattern, "elsewhere/x")) << c.pattern;
        EXPECT_EQ(set.Matches(c.name), c.match) << c.pattern << " " << c.name;
    }
    EXPECT_EQ(UnescapeEntryPattern(EscapeEntryName("a*b?[c]\\d")), "a*b?[c]\\d");
    EXPECT_FALSE(HasEntryWildcards(EscapeEntryName("a*b?")));
    EXPECT_TRUE(HasEntryWildcards(EscapeEntryName("a") + "/*"));
}

// A listing limited to a path keeps everything below it, each folder's own
// entries on the way, and one entry to name every other folder on the way.
TEST(ListingScope, KeepsThePathsWayAndWhatLiesBelow) {
    ListingScope scope({"/home/ann/Docs"});
    const std::vector<std::pair<const char*, bool>> names = {
        {"home/", true},                      // on the way, right inside the top
        {"home/ann/", true},                  // on the way
        {"home/ann/notes.txt", true},         // a file right inside a folder on the way
        {"home/ann/Docs/", true},             // the path itself
        {"home/ann/Docs/a/b/c.txt", true},    // below it
        {"home/ann/Music/x.mp3", true},       // first below Music: it names Music
        {"home/ann/Music/y.mp3", false},      // Music is named already
        {"home/bob/z.txt", true},             // names bob
        {"home/bob/w.txt", false},
        {"home/ann/Documents/d.txt", true},   // a longer name is not the path
        {"home/ann/Documents/e.txt", false},
        {"etc/passwd", true},                 // names etc, right inside the top
        {"etc/group", false},
    };
    for (const auto& [name, kept] : names) EXPECT_EQ(scope.Keep(name), kept) << name;
}
