#include "platform/LockKeys.h"

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"

#include <dirent.h>

namespace platform {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

LockKeys ReadLockKeys(const std::string& ledsFolder) {
    LockKeys keys;
    std::vector<FolderEntry> leds;
    ListFolder(ledsFolder, leds);
    for (const auto& led : leds) {
        const std::string& name = led.name;
        bool* light = EndsWith(name, "::capslock")     ? &keys.caps
                      : EndsWith(name, "::numlock")    ? &keys.num
                      : EndsWith(name, "::scrolllock") ? &keys.scroll
                                                       : nullptr;
        std::string brightness;
        if (light && ReadWholeFile(ledsFolder + "/" + name + "/brightness", brightness) == 0 && !brightness.empty() &&
            brightness[0] != '0')
            *light = true;
    }
    return keys;
}

}  // namespace platform
