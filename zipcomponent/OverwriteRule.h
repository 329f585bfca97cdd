#pragma once

#include "zipcomponent/ZipCodes.h"

#include <optional>

namespace zipcomponent {

// The component's three overwrite switches (SkipExistingTargets,
// SkipMissingTargets, SkipNotNewer) as one value: what a backup update and
// an extraction leave alone.
struct OverwriteRule {
    bool skipExistingTargets = false;
    bool skipMissingTargets = false;
    bool skipNotNewer = false;
};

// Whether something goes over its target under the rule: none when it is
// written, else why it is skipped. `newer` tells whether what would be
// written is newer than the target (asked only where the target exists);
// `notNewer` is the reason a not-newer skip is logged with.
std::optional<SkipReason> SkipUnder(const OverwriteRule& rule, bool targetExists, bool newer, SkipReason notNewer);

}  // namespace zipcomponent
