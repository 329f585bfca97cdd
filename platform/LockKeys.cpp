/*
 * Reads the lock keys' lights from the kernel's LED folder, one brightness file per LED.
 */
#include "platform/LockKeys.h"

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"

#include <dirent.h>

namespace platform {

LockKeys ReadLockKeys(const std::string& ledsFolder) {
    LockKeys keys;
    std::vector<FolderEntry> leds;
    ListFolder(ledsFolder, leds);
    for (const auto& led : leds) {
        const std::string& name = led.name;
        // Other names are ignored. A light is only ever set, never cleared, so one lit keyboard is
        // enough; a brightness such as "1" lights it, while "0" or an unreadable file does not.
        bool* light = name.ends_with("::capslock")     ? &keys.caps
                      : name.ends_with("::numlock")    ? &keys.num
                      : name.ends_with("::scrolllock") ? &keys.scroll
                                                       : nullptr;
        std::string brightness;
        if (light && ReadWholeFile(ledsFolder + "/" + name + "/brightness", brightness) == 0 && !brightness.empty() &&
            brightness[0] != '0')
            *light = true;
    }
    return keys;
}

}  // namespace platform
