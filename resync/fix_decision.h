#pragma once

// What tornavel-cli's fix does to one generator, decided from what was read of it alone: the
// middle of read -> decide -> write. The window's run does not come here (setAndCommit).

#include "attachments.h"
#include "resync_run.h"

#include <cstdint>
#include <optional>
#include <string>

namespace resync {

/// What a fix read of one generator: everything its decision needs.
struct FixReading {
    std::optional<std::int64_t> current;    ///< the generator's value; none when not read
    std::optional<std::int64_t> largestId;  ///< its table's (tables') largest key; none: no row
    /// The largest key its key column holds (the tightest of its tables' columns); none when
    /// unknown or not whole numbers.
    std::optional<std::int64_t> keyLimit;
};

/// How the fix was asked to work on the generator.
struct FixRules {
    SetPolicy set = SetPolicy::Always;  ///< OnlyBehind (--only-behind): raise only
    bool force = false;                 ///< --force: the window's SET GENERATOR, whoever is there
    bool dryRun = false;                ///< --dry-run: decide, write nothing
    bool neverLower = false;            ///< a generator outside the list: its pair is a guess
};

/// What the fix does to the generator.
enum class FixAction {
    Nothing,     ///< no key was read, it is already right, or it is ahead and may not be lowered
    Raise,       ///< one atomic increment to at least target (incrementSql)
    Set,         ///< SET GENERATOR to target, committed (--force)
    Lower,       ///< to the largest key a fresh read finds, if a fresh look finds nobody else
                 ///< (target is the first read's; nothing when the fresh one is not below it)
    LowerSpent,  ///< past its key column's limit: as Lower without the look, whoever is
                 ///< attached (no key it hands out can be stored)
    LeaveAhead,  ///< above its data with others attached or unseen; why says so
};

/// The decision on one generator and why it was made.
struct FixDecision {
    FixAction action = FixAction::Nothing;
    std::optional<std::int64_t> target;  ///< the value it is raised, set or lowered to
    std::string why;                     ///< in the report's words
    bool write = false;                  ///< false under a dry run or when there is nothing to do
};

/// Why a generator past its key column's limit is lowered whoever is attached.
inline constexpr const char* spentReason = "past its key column's limit, no key it hands out fits";

/// The pure rule: from the reading, the rules and who is attached, what to do and why. A
/// generator behind is raised by increment; one already right is left alone; one ahead is
/// lowered only on the list, alone (after a fresh look and read), or whoever is attached when it
/// is past its key column's limit; else left ahead. --force is the window's run: SET GENERATOR
/// for each of the list's generators and for those behind outside it (with --only-behind still
/// the increment).
[[nodiscard]] FixDecision decideFix(const FixReading& reading, const FixRules& rules,
                                    const OtherAttachments& others);

}  // namespace resync
