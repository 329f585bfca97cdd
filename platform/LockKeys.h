#pragma once

#include <string>

namespace platform {

struct LockKeys {
    bool caps = false, num = false, scroll = false;
};

// The lock keys' lights as the kernel keeps them ("<device>::capslock",
// "::numlock" and "::scrolllock" below `ledsFolder`, lit when any keyboard's
// is): the only state every desktop, X11 or Wayland, shares. All off where
// none can be read.
LockKeys ReadLockKeys(const std::string& ledsFolder = "/sys/class/leds");

}  // namespace platform
