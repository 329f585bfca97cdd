#pragma once

#include <string>

namespace platform {

// Without TZ, the C library looks at /etc/localtime again for every local
// time conversion, and libzip makes one per entry it reads. Naming the zone
// file in TZ (when TZ is unset) gives the same zone, read once. Programs call
// this at start-up.
void PinLocalTimeZone();

// The zone the user's TZ names when its clock differs from the machine's
// (whose zone cron keeps its times in) at some time of the coming year;
// "" when TZ is unset or keeps the machine's time.
std::string ZoneOtherThanMachine();

// Local time conversions of this process in `zone` while it lives; an
// empty zone changes nothing.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_changed = false;
    bool m_hadZone = false;
    std::string m_saved;
};

}  // namespace platform
