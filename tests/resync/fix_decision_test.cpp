// What a fix decides for one generator from what it read, its options and who is attached: a
// table of cases, without a database.
#include "resync/fix_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using resync::FixAction;
using resync::FixReading;
using resync::FixRules;
using resync::OtherAttachments;
using resync::SetPolicy;

// Runs decideFix over a table of readings and compares the action, target, reason and write flag
// with what each row expects. A row combines what was read, one of the shared rule sets and a kind
// of attachment, which others() turns into the structure decideFix takes. The rows cover a
// generator behind, at and ahead of its data, and past its key's limit, each under the options
// that change the outcome. The single test goes through every row twice, as a real run and as a
// dry run.
constexpr std::int64_t kInteger = 2147483647;  // an INTEGER key column's limit

enum class Others { None, Attached, Unseen };

// Unseen differs from None only in the visible flag: the list is empty in both, but an empty list
// that could not be read in full does not prove that nobody else is attached.
OtherAttachments others(Others who) {
    OtherAttachments attachments;
    if (who == Others::Attached) attachments.attachments.push_back({"SYSDBA", "127.0.0.1", "", ""});
    if (who == Others::Unseen) attachments.visible = false;
    return attachments;
}

struct Case {
    const char* name;
    FixReading reading;
    FixRules rules;
    Others who;
    FixAction action;
    // Empty for Nothing and LeaveAhead; for the other actions it is the largest key read, the
    // value the generator should end at.
    std::optional<std::int64_t> target;
    // Compared as exact text, so a change of wording in decideFix has to be made here too.
    std::string why;
};

// These rule sets must stay above the table, which copies them: objects in one file are
// initialised in the order of their definition. The second value is force, the last marks a
// generator outside the list.
const FixRules fix{};
const FixRules forced{SetPolicy::Always, true, false, false};
const FixRules onlyBehind{SetPolicy::OnlyBehind, false, false, false};
// Force changes nothing here: the generator behind is still raised by increment, not set.
const FixRules onlyBehindForced{SetPolicy::OnlyBehind, true, false, false};
const FixRules outside{SetPolicy::Always, false, false, true};
// Force turns the raise of a generator behind into a set, but does not let one ahead be lowered.
const FixRules outsideForced{SetPolicy::Always, true, false, true};
const FixRules check{SetPolicy::Never, false, false, false};

// A reading holds the generator's value, the largest key and the key column's limit. 30 against 50
// is behind and raised to 50; 70 against 50 is ahead and lowered only when nobody else is
// attached. 3000000000 is above 2147483647, so no row can hold such a key and it is lowered
// whoever is attached. The comparison is strict: the limit itself still counts as an ordinary
// generator ahead, the limit plus one does not. Only-behind and outside-the-list come before the
// limit, and the limit's reason comes before that of force.
const Case cases[] = {
    {"behind data already past the limit: left as it is",
     {30, 5000000000, kInteger},
     fix,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "its data is past its key's limit"},
    {"behind, alone: raised by increment",
     {30, 50, kInteger},
     fix,
     Others::None,
     FixAction::Raise,
     50,
     "behind its data"},
    {"behind, others attached: raised by increment",
     {30, 50, kInteger},
     fix,
     Others::Attached,
     FixAction::Raise,
     50,
     "behind its data"},
    {"behind, not read: raised by increment",
     {std::nullopt, 50, kInteger},
     fix,
     Others::None,
     FixAction::Raise,
     50,
     "behind its data"},
    {"behind, forced: set as the window does",
     {30, 50, kInteger},
     forced,
     Others::Attached,
     FixAction::Set,
     50,
     "behind its data, --force"},
    {"behind, only behind and forced: still by increment",
     {30, 50, kInteger},
     onlyBehindForced,
     Others::Attached,
     FixAction::Raise,
     50,
     "behind its data"},
    {"behind, outside the list: raised by increment",
     {30, 50, {}},
     outside,
     Others::None,
     FixAction::Raise,
     50,
     "behind its data"},
    {"behind, outside the list, forced: set",
     {30, 50, {}},
     outsideForced,
     Others::None,
     FixAction::Set,
     50,
     "behind its data, --force"},
    {"right, alone: not written",
     {50, 50, kInteger},
     fix,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "already at its data"},
    {"right, forced: set again as the window does",
     {50, 50, kInteger},
     forced,
     Others::None,
     FixAction::Set,
     50,
     "--force"},
    {"ahead, alone: lowered after a fresh look and read",
     {70, 50, kInteger},
     fix,
     Others::None,
     FixAction::Lower,
     50,
     "nobody else is attached"},
    {"ahead, others attached: left ahead",
     {70, 50, kInteger},
     fix,
     Others::Attached,
     FixAction::LeaveAhead,
     std::nullopt,
     "others are attached"},
    {"ahead, others unseen: left ahead",
     {70, 50, kInteger},
     fix,
     Others::Unseen,
     FixAction::LeaveAhead,
     std::nullopt,
     "others cannot be seen by this user"},
    {"ahead, forced: set",
     {70, 50, kInteger},
     forced,
     Others::Attached,
     FixAction::Set,
     50,
     "--force"},
    {"ahead, only behind: never lowered",
     {70, 50, kInteger},
     onlyBehind,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "only those behind are raised"},
    {"ahead, outside the list: never lowered",
     {70, 50, kInteger},
     outside,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "outside the list: never lowered"},
    {"ahead, outside the list, forced: never lowered",
     {70, 50, kInteger},
     outsideForced,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "outside the list: never lowered"},
    {"past the limit, others attached: lowered all the same",
     {3000000000, 50, kInteger},
     fix,
     Others::Attached,
     FixAction::LowerSpent,
     50,
     resync::spentReason},
    {"past the limit, others unseen: lowered all the same",
     {3000000000, 50, kInteger},
     fix,
     Others::Unseen,
     FixAction::LowerSpent,
     50,
     resync::spentReason},
    {"past the limit, alone: lowered without a look",
     {kInteger + 1, 50, kInteger},
     fix,
     Others::None,
     FixAction::LowerSpent,
     50,
     resync::spentReason},
    {"past the limit, forced: set, saying why",
     {3000000000, 50, kInteger},
     forced,
     Others::Attached,
     FixAction::Set,
     50,
     resync::spentReason},
    {"past the limit, only behind: never lowered",
     {3000000000, 50, kInteger},
     onlyBehind,
     Others::Attached,
     FixAction::Nothing,
     std::nullopt,
     "only those behind are raised"},
    {"past the limit, outside the list: never lowered",
     {3000000000, 50, kInteger},
     outside,
     Others::Attached,
     FixAction::Nothing,
     std::nullopt,
     "outside the list: never lowered"},
    // Its last key, the limit itself, may be in an insert not yet committed.
    {"at the limit, others attached: left ahead",
     {kInteger, 50, kInteger},
     fix,
     Others::Attached,
     FixAction::LeaveAhead,
     std::nullopt,
     "others are attached"},
    {"past a limit unknown: as any ahead",
     {3000000000, 50, std::nullopt},
     fix,
     Others::Attached,
     FixAction::LeaveAhead,
     std::nullopt,
     "others are attached"},
    {"largest key at the limit, right: nothing to do",
     {kInteger, kInteger, kInteger},
     fix,
     Others::Attached,
     FixAction::Nothing,
     std::nullopt,
     "already at its data"},
    {"no largest key read: nothing",
     {30, std::nullopt, kInteger},
     fix,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "no largest key was read"},
    {"a check: nothing",
     {30, 50, kInteger},
     check,
     Others::None,
     FixAction::Nothing,
     std::nullopt,
     "a check writes nothing"},
};

TEST(FixDecision, EachGeneratorIsDecidedFromWhatWasReadTheOptionsAndWhoIsAttached) {
    for (const Case& c : cases) {
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dryRun ? ", dry run" : ""));
            // A copy, because the rows are const and the dry-run flag has to differ between the
            // two passes.
            FixRules rules = c.rules;
            rules.dryRun = dryRun;
            const resync::FixDecision decision = resync::decideFix(c.reading, rules, others(c.who));
            EXPECT_EQ(decision.action, c.action);
            // Also checked in a dry run, which must still report the value it would have written.
            EXPECT_EQ(decision.target, c.target);
            EXPECT_EQ(decision.why, c.why);
            // A dry run decides the same and writes nothing.
            const bool writes = c.action != FixAction::Nothing && c.action != FixAction::LeaveAhead;
            // Expected true only in the real pass, and only for Raise, Set, Lower and LowerSpent.
            // An action added to FixAction counts as writing here unless it is excluded above.
            EXPECT_EQ(decision.write, writes && !dryRun);
        }
    }
}

}  // namespace
