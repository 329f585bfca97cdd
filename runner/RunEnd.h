#pragma once

#include <string>

namespace runner {

// How a run ended: its final status text, and whether it was clean (no
// failure, abort, file error or warning), which decides the exit status.
struct RunEnd {
    std::string status;
    bool clean = false;
    bool destinationMissing = false;  // its removable disk was not there
};

}  // namespace runner
