#include "fix_decision.h"

namespace resync {

namespace {

FixDecision decided(FixAction action, std::optional<std::int64_t> target, std::string why,
                    const FixRules& rules) {
    const bool write = action != FixAction::Nothing && action != FixAction::LeaveAhead;
    return {action, target, std::move(why), write && !rules.dryRun};
}

}  // namespace

FixDecision decideFix(const FixReading& reading, const FixRules& rules,
                      const OtherAttachments& others) {
    if (rules.set == SetPolicy::Never)
        return decided(FixAction::Nothing, std::nullopt, "a check writes nothing", rules);
    if (!reading.largestId)
        return decided(FixAction::Nothing, std::nullopt, "no largest key was read", rules);
    const std::int64_t largest = *reading.largestId;
    // A generator not read counts as behind: the increment adds only what is missing.
    const bool behind = !reading.current || *reading.current < largest;
    // Every key it hands out overflows the column: no insert can store one, so nobody's key is
    // lost when it goes back to the data, whoever is drawing.
    const bool spent = !behind && reading.keyLimit && *reading.current > *reading.keyLimit;
    if (rules.force && rules.set == SetPolicy::Always) {
        // As the window's run: every generator of the list set, only raised outside it.
        if (behind) return decided(FixAction::Set, largest, "behind its data, --force", rules);
        if (rules.neverLower)
            return decided(FixAction::Nothing, std::nullopt, "outside the list: never lowered",
                           rules);
        return decided(FixAction::Set, largest, spent ? spentReason : "--force", rules);
    }
    // Data already past the key column's limit: a generator raised to it would hand out only
    // keys that cannot be stored (in dialect 1, ones that wrap), so it is left as it is.
    if (behind && reading.keyLimit && largest > *reading.keyLimit)
        return decided(FixAction::Nothing, std::nullopt, "its data is past its key's limit", rules);
    if (behind) return decided(FixAction::Raise, largest, "behind its data", rules);
    const std::int64_t current = *reading.current;
    if (current == largest)
        return decided(FixAction::Nothing, std::nullopt, "already at its data", rules);
    if (rules.neverLower)
        return decided(FixAction::Nothing, std::nullopt, "outside the list: never lowered", rules);
    if (rules.set == SetPolicy::OnlyBehind)
        return decided(FixAction::Nothing, std::nullopt, "only those behind are raised", rules);
    if (spent) return decided(FixAction::LowerSpent, largest, spentReason, rules);
    if (others.alone()) return decided(FixAction::Lower, largest, "nobody else is attached", rules);
    return decided(FixAction::LeaveAhead, std::nullopt, leftAheadReason(others), rules);
}

}  // namespace resync
