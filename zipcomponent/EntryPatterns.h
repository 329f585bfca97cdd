#pragma once

#include <string>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zipcomponent {

// Glob match of a "/"-separated path: "*" and "?" never cross a "/", so
// "docs/*" means the folder's own entries. Case-sensitive, as Linux names are.
bool MatchPathPattern(std::string_view pattern, std::string_view path);

// Entry specifications (extraction, listing, removal) are patterns in which
// a backslash takes the character after it as itself: names may hold "*",
// "?" and "[", and a name picked in a restore must match that one entry.
std::string EscapeEntryName(std::string_view name);
std::string UnescapeEntryPattern(std::string_view pattern);
// Whether a specification holds a "*" or "?" that is not escaped.
bool HasEntryWildcards(std::string_view pattern);

// An entry name ("home/ann/a.txt", folders ending in "/") against a file
// specification. Absolute specifications name entries relative to "/"; a
// pattern ending in a star also takes the folders it reaches.
bool MatchEntryPattern(std::string_view pattern, std::string_view entryName);

// A file name against a file-type pattern of a job ("*.tmp"): "*" and "?",
// letter case ignored, and "*.*", "*" and "." match every name. The backup
// and its archive step both decide with this, so they never disagree.
bool MatchNamePattern(std::string_view pattern, std::string_view name);

// The folder a listing of one folder names: "" for "*" and "*/", "a/b/"
// (still escaped) for "a/b/*"; false for any other specification.
bool OneFolderPattern(std::string_view pattern, std::string_view& folder);

// An exclusion: a name pattern without "/" looks at the file name only (as
// MatchNamePattern does); one with "/" at the whole absolute path.
bool MatchExclusion(std::string_view pattern, std::string_view absolutePath);

bool HasWildcards(std::string_view s);

// A list of entry specifications matched against entry names as
// MatchEntryPattern does, in constant time for the literal names and
// "folder/*" forms that a restore passes by the thousand.
class EntryPatternSet {
public:
    // With `namePatterns`, a wildcard specification without "/" looks at the
    // entry's file name alone, as an exclusion does.
    EntryPatternSet(const std::vector<std::string>& patterns, bool namePatterns);
    bool Empty() const { return m_empty; }
    bool Matches(std::string_view entryName) const;

    // Looks a name up without copying it: a restore asks for every name of
    // a directory of millions.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

private:
    bool m_empty = true;
    bool m_all = false;
    NameSet m_names;
    NameSet m_nameFolders;     // the folders the literal names lie in
    NameSet m_folderContents;  // "a/b/" for "a/b/*", "" for "*"
    // The folder asked about last and what the lists say of it: names come
    // folder by folder, so most questions need no lookup.
    mutable std::string m_lastFolder;
    mutable bool m_lastFolderKnown = false, m_lastFolderContents = false, m_lastFolderHasNames = false;
    std::vector<std::string> m_patterns;
    std::vector<std::string> m_namePatterns;
};

}  // namespace zipcomponent
