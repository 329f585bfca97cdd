/*
 * Decides whether a write is skipped by checking the switches in order, so an existing target
 * under skipExistingTargets gives kSkipTargetExists even where skipNotNewer also applies.
 */
#include "zipcomponent/OverwriteRule.h"

namespace zipcomponent {

std::optional<SkipReason> SkipUnder(const OverwriteRule& rule, bool targetExists, bool newer, SkipReason notNewer) {
    if (rule.skipExistingTargets && targetExists) return kSkipTargetExists;
    if (rule.skipMissingTargets && !targetExists) return kSkipTargetMissing;
    if (rule.skipNotNewer && targetExists && !newer) return notNewer;
    return std::nullopt;
}

}  // namespace zipcomponent
