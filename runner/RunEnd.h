#pragma once

#include "engine/RunOutcome.h"

#include <string>

namespace runner {

// How a run ended, and whether its removable disk was missing then.
struct RunEnd {
    engine::RunOutcome outcome = engine::RunOutcome::NotEnded;
    bool destinationMissing = false;

    std::string Status() const { return engine::FinalStatusText(outcome); }
    bool Clean() const { return engine::IsClean(outcome); }
};

}  // namespace runner
