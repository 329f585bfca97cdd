/*
 * Matches entry names, file names and paths against glob patterns. MatchGlob lies beneath every
 * matcher here: "*" and "?" stop at "/", and in entry specifications a backslash makes the next
 * character literal. EntryPatternSet sorts its specifications once into literal names,
 * whole-folder forms, name patterns and general patterns, so most names are settled by hash
 * lookups. Its Matches caches the last folder asked about, and even const calls change that cache.
 */
#include "zipcomponent/EntryPatterns.h"

#include <cctype>
#include <string>
#include <utility>

namespace zipcomponent {

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

namespace {

// A backslash before the last character of a pattern escapes it.
bool EscapeAt(std::string_view p, size_t i, bool escapes) { return escapes && p[i] == '\\' && i + 1 < p.size(); }

// Only the last "*" is backtracked to. On a mismatch that star takes one more character and the
// pattern resumes after it, but a star never takes a "/". For "a*c" against "abc", the star first
// takes nothing and "c" fails on "b"; the star then takes "b", and "c" matches.
bool MatchGlob(std::string_view p, std::string_view s, bool escapes) {
    size_t pi = 0, si = 0;
    size_t starP = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        const bool escaped = pi < p.size() && EscapeAt(p, pi, escapes);
        const size_t literal = escaped ? pi + 1 : pi;
        if (pi < p.size() && !escaped && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && ((!escaped && p[pi] == '?' && s[si] != '/') || p[literal] == s[si])) {
            pi = literal + 1;
            ++si;
        } else if (starP != std::string_view::npos && s[starS] != '/') {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// Whether the character at i is a "*" or "?" that no backslash escapes.
bool WildcardAt(std::string_view pattern, size_t i) {
    if (pattern[i] != '*' && pattern[i] != '?') return false;
    size_t backslashes = 0;
    while (backslashes < i && pattern[i - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 0;
}

}  // namespace

bool MatchPathPattern(std::string_view p, std::string_view s) { return MatchGlob(p, s, false); }

std::string EscapeEntryName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (const char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string UnescapeEntryPattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    // A backslash with a character after it is dropped and that character is kept; a backslash at
    // the very end stays.
    for (size_t i = 0; i < pattern.size(); ++i) out += pattern[EscapeAt(pattern, i, true) ? ++i : i];
    return out;
}

bool HasEntryWildcards(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i)
        if (WildcardAt(pattern, i)) return true;
    return false;
}

bool MatchEntryPattern(std::string_view pattern, std::string_view entryName) {
    while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
    if (pattern.empty()) return true;
    // "docs/*" takes the folders inside docs, not docs itself.
    if (entryName.size() > 1 && entryName.back() == '/' && WildcardAt(pattern, pattern.size() - 1))
        return MatchGlob(pattern, entryName.substr(0, entryName.size() - 1), true);
    return MatchGlob(pattern, entryName, true);
}

namespace {

constexpr size_t kMaxNamePatternLength = 259;

std::string Lower(std::string_view s) {
    // Characters past kMaxNamePatternLength are cut from the pattern and the name alike before
    // they are compared.
    std::string out(s.substr(0, kMaxNamePatternLength));
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool MatchNamePattern(std::string_view pattern, std::string_view name) {
    // No letters in these, and they match every name: nothing to lower.
    if (pattern == "*.*" || pattern == "*" || pattern == ".") return true;
    return MatchPathPattern(Lower(pattern), Lower(name));
}

bool MatchExclusion(std::string_view pattern, std::string_view absolutePath) {
    if (pattern.empty()) return false;
    // A pattern without "/" is matched against the part after the path's last "/", or against the
    // whole path when it holds no "/".
    if (pattern.find('/') == std::string_view::npos) {
        const size_t slash = absolutePath.rfind('/');
        return MatchNamePattern(pattern, slash == std::string_view::npos ? absolutePath : absolutePath.substr(slash + 1));
    }
    if (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
    return MatchPathPattern(pattern, absolutePath);
}

bool OneFolderPattern(std::string_view pattern, std::string_view& folder) {
    while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
    if (pattern == "*" || pattern == "*/") {
        folder = {};
        return true;
    }
    if (pattern.size() < 3 || pattern.substr(pattern.size() - 2) != "/*" || HasEntryWildcards(pattern.substr(0, pattern.size() - 1)))
        return false;
    folder = pattern.substr(0, pattern.size() - 1);
    return true;
}

namespace {

// The folder an entry lies in ("a/b/", "" at the top) and its own name, a
// folder entry's without its trailing "/".
std::pair<std::string_view, std::string_view> SplitEntryName(std::string_view name) {
    // The size check leaves a name of just "/" whole. For example, "a/b/c.txt" splits into "a/b/"
    // and "c.txt", and "a/b/" into "a/" and "b".
    if (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), name};
    return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

}  // namespace

EntryPatternSet::EntryPatternSet(const std::vector<std::string>& patterns, bool namePatterns) {
    for (std::string_view pattern : patterns) {
        m_empty = false;
        while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
        if (pattern.empty()) {
            m_all = true;
        } else if (!HasEntryWildcards(pattern)) {
            const std::string& literal = *m_names.emplace(UnescapeEntryPattern(pattern)).first;
            // The folder is recorded so that Matches can skip the name lookup in folders that hold
            // no literal name.
            m_nameFolders.emplace(SplitEntryName(literal).first);
        } else if (namePatterns && pattern.find('/') == std::string_view::npos) {
            m_namePatterns.emplace_back(pattern);
        } else if (std::string_view folder; pattern != "*/" && OneFolderPattern(pattern, folder)) {
            m_folderContents.emplace(UnescapeEntryPattern(folder));
        } else {
            m_patterns.emplace_back(pattern);
        }
    }
}

bool EntryPatternSet::Matches(std::string_view name) const {
    if (m_all) return true;
    const auto [folder, file] = SplitEntryName(name);
    // The flag tells the empty top folder apart from the cache's unset start, where m_lastFolder
    // is also empty.
    if (!m_lastFolderKnown || folder != m_lastFolder) {
        m_lastFolder.assign(folder);
        m_lastFolderKnown = true;
        m_lastFolderContents = m_folderContents.find(folder) != m_folderContents.end();
        m_lastFolderHasNames = m_nameFolders.find(folder) != m_nameFolders.end();
    }
    if (m_lastFolderContents) return true;
    if (m_lastFolderHasNames && m_names.find(name) != m_names.end()) return true;
    for (const auto& p : m_patterns)
        if (MatchEntryPattern(p, name)) return true;
    for (const auto& p : m_namePatterns)
        if (p == "*.*" || p == "*" || MatchGlob(Lower(p), Lower(file), true)) return true;
    return false;
}

}  // namespace zipcomponent
