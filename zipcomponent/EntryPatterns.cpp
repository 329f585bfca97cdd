#include "zipcomponent/EntryPatterns.h"

#include <cctype>
#include <string>
#include <utility>

namespace zipcomponent {

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

namespace {

// A backslash before the last character of a pattern escapes it.
bool EscapeAt(std::string_view p, size_t i, bool escapes) { return escapes && p[i] == '\\' && i + 1 < p.size(); }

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
bool WildcardAt(std::string_view spec, size_t i) {
    if (spec[i] != '*' && spec[i] != '?') return false;
    size_t backslashes = 0;
    while (backslashes < i && spec[i - 1 - backslashes] == '\\') ++backslashes;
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

std::string UnescapeEntrySpec(std::string_view spec) {
    std::string out;
    out.reserve(spec.size());
    for (size_t i = 0; i < spec.size(); ++i) out += spec[EscapeAt(spec, i, true) ? ++i : i];
    return out;
}

bool HasEntryWildcards(std::string_view spec) {
    for (size_t i = 0; i < spec.size(); ++i)
        if (WildcardAt(spec, i)) return true;
    return false;
}

bool MatchEntrySpec(std::string_view spec, std::string_view entryName) {
    while (!spec.empty() && spec.front() == '/') spec.remove_prefix(1);
    if (spec.empty()) return true;
    // "docs/*" takes the folders inside docs, not docs itself.
    if (entryName.size() > 1 && entryName.back() == '/' && WildcardAt(spec, spec.size() - 1))
        return MatchGlob(spec, entryName.substr(0, entryName.size() - 1), true);
    return MatchGlob(spec, entryName, true);
}

namespace {

constexpr size_t kMaxNamePatternLength = 259;

std::string Lower(std::string_view s) {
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

bool MatchExclusion(std::string_view spec, std::string_view absolutePath) {
    if (spec.empty()) return false;
    if (spec.find('/') == std::string_view::npos) {
        const size_t slash = absolutePath.rfind('/');
        return MatchNamePattern(spec, slash == std::string_view::npos ? absolutePath : absolutePath.substr(slash + 1));
    }
    if (spec.size() > 1 && spec.back() == '/') spec.remove_suffix(1);
    return MatchPathPattern(spec, absolutePath);
}

bool OneFolderSpec(std::string_view spec, std::string_view& folder) {
    while (!spec.empty() && spec.front() == '/') spec.remove_prefix(1);
    if (spec == "*" || spec == "*/") {
        folder = {};
        return true;
    }
    if (spec.size() < 3 || spec.substr(spec.size() - 2) != "/*" || HasEntryWildcards(spec.substr(0, spec.size() - 1)))
        return false;
    folder = spec.substr(0, spec.size() - 1);
    return true;
}

namespace {

// The folder an entry lies in ("a/b/", "" at the top) and its own name, a
// folder entry's without its trailing "/".
std::pair<std::string_view, std::string_view> SplitEntryName(std::string_view name) {
    if (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), name};
    return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

}  // namespace

EntrySpecSet::EntrySpecSet(const std::vector<std::string>& specs, bool namePatterns) {
    for (std::string_view spec : specs) {
        m_empty = false;
        while (!spec.empty() && spec.front() == '/') spec.remove_prefix(1);
        if (spec.empty()) {
            m_all = true;
        } else if (!HasEntryWildcards(spec)) {
            const std::string& literal = *m_names.emplace(UnescapeEntrySpec(spec)).first;
            m_nameFolders.emplace(SplitEntryName(literal).first);
        } else if (namePatterns && spec.find('/') == std::string_view::npos) {
            m_namePatterns.emplace_back(spec);
        } else if (std::string_view folder; spec != "*/" && OneFolderSpec(spec, folder)) {
            m_folderContents.emplace(UnescapeEntrySpec(folder));
        } else {
            m_patterns.emplace_back(spec);
        }
    }
}

bool EntrySpecSet::Matches(std::string_view name) const {
    if (m_all) return true;
    const auto [folder, file] = SplitEntryName(name);
    if (!m_lastFolderKnown || folder != m_lastFolder) {
        m_lastFolder.assign(folder);
        m_lastFolderKnown = true;
        m_lastFolderContents = m_folderContents.find(folder) != m_folderContents.end();
        m_lastFolderHasNames = m_nameFolders.find(folder) != m_nameFolders.end();
    }
    if (m_lastFolderContents) return true;
    if (m_lastFolderHasNames && m_names.find(name) != m_names.end()) return true;
    for (const auto& p : m_patterns)
        if (MatchEntrySpec(p, name)) return true;
    for (const auto& p : m_namePatterns)
        if (p == "*.*" || p == "*" || MatchGlob(Lower(p), Lower(file), true)) return true;
    return false;
}

}  // namespace zipcomponent
