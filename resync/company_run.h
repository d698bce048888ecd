#pragma once

// What a check and a fix do to one company database: the list's run, a row for each of its
// generators, then, when asked, the generators outside the list (discovery.h), a row each.

#include "attachments.h"
#include "resync_run.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Transaction;
}  // namespace db

namespace resync {

class CompanyDatabase;
struct DiscoveredGenerator;

/// How a check or a fix works on the company database.
struct CompanyRunOptions {
    /// Never is a check: it reads only, and a table that fails is reported on its row while
    /// the check goes on. Always and OnlyBehind are a fix: it stops at the first failure, as
    /// the window's run does. A discovered generator is never lowered (syncDiscovered).
    SetPolicy set = SetPolicy::Never;
    bool dryRun = false;    ///< a fix that reports what it would set; sets and commits nothing
    bool discover = false;  ///< then the generators outside the list
    KeyRead keyRead = KeyRead::Index;  ///< FullScan: every largest key by max() (--full-scan)
    /// A fix sets as when nobody else is attached, lowering included, whoever is (SetGuard).
    bool force = false;
};

/// Where a generator stands against its table's data.
enum class GeneratorStatus { Ok, Behind, Ahead, Failed };

/// One generator as a check or a fix found it and left it.
struct GeneratorRow {
    int entry = 0;      ///< position in GeneratorList, from 1; outside the list, in its section
    std::string table;  ///< outside the list: each table the generator serves, ", " between
    std::string generator;
    std::optional<std::int64_t> current;    ///< the generator before anything was set
    std::optional<std::int64_t> largestId;  ///< the table's max(id), as the run converts it
    std::optional<std::int64_t> newValue;   ///< fix: the generator afterwards (dry run: would be)
    std::string error;                      ///< what failed on this table; empty when nothing
    std::string foundBy;  ///< outside the list: how the pair was found ("trigger", "name", ...)
    std::vector<std::string> tables;      ///< outside the list: each table it serves
    std::vector<std::string> keyColumns;  ///< outside the list: each table's key column
    std::string keyRead;  ///< how largestId was read: "index" or "full scan"; empty when not
    /// The key column's type as SQL names it ("INTEGER", "NUMERIC(9,0)", "VARCHAR(10)", ...);
    /// empty when unknown (key_limits.h).
    std::string keyType;
    std::optional<std::int64_t> keyLimit;  ///< the largest key it holds; none when not whole
    std::optional<std::int64_t> keysLeft;  ///< keyLimit - max(generator, largestId)
    std::optional<double> usedPercent;     ///< of the key's positive range
    std::string setBy;  ///< fix: "set generator" or "increment" (dry run: would); empty when not
    std::string leftAheadBecause;  ///< fix: why a generator above its data was left there
    std::string loweredBecause;    ///< fix: why it was lowered whoever is attached
};

/// Failed when the row carries an error or a value is missing; else the generator against
/// the table's largest ID: equal, below (the next insert collides) or above it.
[[nodiscard]] GeneratorStatus statusOf(const GeneratorRow& row);

/// Told before each generator is worked on: its position among the generators (from 1), how
/// many there are, and its table.
using Progress = std::function<void(int position, int count, std::string_view table)>;

/// What a check or a fix asks of its caller between two tables.
struct CompanyRunHooks {
    Progress progress;
    /// True when the run should stop before the next table (the user interrupted it).
    std::function<bool()> stopRequested;
    /// A fix: told each generator after it and its table were read, before it is set.
    SetGuard::BeforeSet beforeSet;
    /// A fix: told each generator at each moment of its work (SetGuard::AtMoment).
    SetGuard::AtMoment atMoment;
};

/// What a check or a fix did: one row per generator it reached, and what stopped it, if
/// anything. Every text is ready for display (displayMessage).
struct CompanyRunResult {
    std::vector<GeneratorRow> rows;
    std::string failure;                ///< empty when it went through the whole list
    bool interrupted = false;           ///< stopped between two tables on request
    bool discovered = false;            ///< the generators outside the list were looked for
    std::vector<GeneratorRow> outside;  ///< one row per generator found outside the list
    std::vector<std::string> warnings;  ///< what the metadata says against the list
    /// Who else was attached at the start (readOtherAttachments).
    std::vector<Attachment> otherAttachments;
    bool otherAttachmentsVisible = true;  ///< false: this user sees only attachments of its own
};

/// The failure text of a run stopped on request.
inline constexpr std::string_view interruptedMessage = "Interrupted.";

/// The list's run (runResync), each generator read before anything is set, with the options'
/// policy; first, the other attachments are read, and a fix sets through a SetGuard over them.
/// Stopped on request, it stops between two tables, each table before committed. With discover,
/// after the list (for a fix, only after a whole run of it; for a check, unless it was
/// interrupted), the generators outside the list, each with its own commit. Nothing is raised: a
/// failure is the result's.
[[nodiscard]] CompanyRunResult runCompany(CompanyDatabase& company,
                                          const CompanyRunOptions& options,
                                          const CompanyRunHooks& hooks);

/// One generator outside the list, read and set as the options say (syncDiscovered, which
/// never lowers one), its values filled into row; a failure is the row's error. keys is the
/// run's reader of largest keys; guard, when given, sets it (SetGuard).
void runDiscovered(db::Transaction& transaction, const DiscoveredGenerator& discovered,
                   const CompanyRunOptions& options, LargestKeyReader& keys, GeneratorRow& row,
                   SetGuard* guard = nullptr);

/// A failure's text for a terminal or a report: UTF-8, "\n" between lines, no final line end.
[[nodiscard]] std::string displayMessage(const std::string& message);

}  // namespace resync
