/*
 * Switches and restores the process's TZ and compares zones by sampling UTC offsets;
 * ScopedTimeZone puts back the earlier TZ, or its absence, and reruns tzset when destroyed.
 */
#include "platform/TimeZone.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kMachineZone = ":/etc/localtime";

// The zone's offsets from UTC every six hours of the coming year.
std::vector<long> OffsetsOfTheComingYear() {
    std::vector<long> offsets;
    const time_t now = std::time(nullptr);
    // 366 days at four samples a day gives 1464 offsets, enough to catch a differing summer-time
    // rule.
    for (time_t t = now; t < now + 366 * 86400; t += 6 * 3600) {
        std::tm local{};
        localtime_r(&t, &local);
        offsets.push_back(local.tm_gmtoff);
    }
    return offsets;
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    if (zone.empty()) return;
    const char* was = std::getenv("TZ");
    m_hadZone = was != nullptr;
    if (was) m_saved = was;
    setenv("TZ", zone.c_str(), 1);
    tzset();
    m_changed = true;
}

ScopedTimeZone::~ScopedTimeZone() {
    if (!m_changed) return;
    if (m_hadZone) setenv("TZ", m_saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

std::string ZoneOtherThanMachine() {
    const char* tz = std::getenv("TZ");
    // Unset, empty, or already naming the machine's zone file: there is nothing to compare.
    if (!tz || !*tz || std::string(tz) == kMachineZone) return "";
    const std::string user = tz;
    const std::vector<long> userOffsets = OffsetsOfTheComingYear();
    std::vector<long> machineOffsets;
    {
        // The user's offsets were taken under the current TZ; the machine's are taken only inside
        // this scope, after which TZ is restored.
        ScopedTimeZone machine(kMachineZone);
        machineOffsets = OffsetsOfTheComingYear();
    }
    return userOffsets == machineOffsets ? "" : user;
}

void PinLocalTimeZone() {
    if (std::getenv("TZ") || ::access("/etc/localtime", R_OK) != 0) return;
    setenv("TZ", kMachineZone, 0);
    tzset();
}

}  // namespace platform
