/*
 * Turns absolute paths into entry names and checks names read from an archive: slashes are trimmed
 * from both ends, a folder gets one "/" back, and an empty or absolute name, or one holding a ".."
 * element, is refused.
 */
#include "zipcomponent/EntryNames.h"

namespace zipcomponent {

std::string_view EntryNameStem(std::string_view absolutePath) {
    while (!absolutePath.empty() && absolutePath.front() == '/') absolutePath.remove_prefix(1);
    while (!absolutePath.empty() && absolutePath.back() == '/') absolutePath.remove_suffix(1);
    return absolutePath;
}

std::string EntryNameFor(std::string_view absolutePath, bool isFolder) {
    std::string name(EntryNameStem(absolutePath));
    // The root "/" has an empty stem and stays empty rather than becoming "/".
    if (isFolder && !name.empty()) name += '/';
    return name;
}

bool IsUnsafeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return true;
    size_t start = 0;
    // The loop runs once past the last "/", so the final element is checked too.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end - start == 2 && name.substr(start, 2) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::string LastComponent(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace zipcomponent
