#pragma once

#include "company_database.h"
#include "generator_list.h"
#include "largest_key.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Error;
class Statement;
class Transaction;
}  // namespace db

namespace resync {

class SetGuard;

/// Which generators an entry sets.
enum class SetPolicy {
    Always,      ///< every generator to its table's largest ID (the window's "Düzenle")
    OnlyBehind,  ///< only a generator below its table's largest ID; never lowers one
    Never,       ///< none: read and report only
};

/// How an entry works on its table and generator.
struct StepOptions {
    bool readCurrent = false;  ///< read the generator's value before anything is set
    SetPolicy set = SetPolicy::Always;
    bool dryRun = false;  ///< work out the value the policy sets; set and commit nothing
    KeyRead keyRead = KeyRead::Index;  ///< FullScan: max() for every table, as a check or a way out
    /// tornavel-cli's fix: sets each generator as others attached allow (attachments.h); none
    /// (the window's run): SET GENERATOR as the policy says.
    SetGuard* guard = nullptr;
    /// A generator outside the list: never lowered, whatever the policy (syncDiscovered).
    bool neverLower = false;
    /// With a guard: a raise it decides is left to the caller, to be sent with others
    /// (StepResult::raisePending, raiseTogether); every other write is made at once.
    bool raiseLater = false;
};

/// A table a generator's keys go into and its key column, both as they go into a statement.
struct KeyColumn {
    std::string table;
    std::string column;
};

/// Reads the largest key again, in the statement given (a fresh transaction's): how a fix looks
/// once more at the data before it lowers a generator. None when the select yielded no row.
using ReadAgain = std::function<std::optional<std::int64_t>(db::Statement& statement)>;

/// How a generator was set (a dry run: would be).
enum class SetBy {
    Nothing,       ///< not set
    SetGenerator,  ///< "set generator G TO n", committed
    Increment,     ///< "select gen_id(G, ...) from rdb$database", at once
};

/// "set generator" or "increment", as the reports print it; empty for Nothing.
[[nodiscard]] std::string_view setByName(SetBy setBy);

/// What an entry saw and did.
struct StepResult {
    std::optional<std::int64_t> current;    ///< the generator before, when it was read
    std::optional<std::int64_t> largestId;  ///< none when the select yielded no row
    std::optional<std::int64_t> newValue;   ///< what the policy sets it to (a dry run: would)
    std::optional<std::int64_t> valueSet;   ///< newValue when it was set and committed
    KeyRead readBy = KeyRead::FullScan;     ///< how largestId was read
    SetBy setBy = SetBy::Nothing;
    std::string leftAheadBecause;  ///< why a generator above its data was not lowered
    std::string loweredBecause;    ///< why it was lowered whoever is attached (past its limit)
    /// A raise decided and not yet sent (StepOptions::raiseLater): newValue is the value it
    /// raises to at least, until the increment returns the value it left.
    bool raisePending = false;
};

/// The value a policy sets a generator to: its table's largest key; none when the table gave
/// none, under Never, and under OnlyBehind when the generator is not below that key.
[[nodiscard]] std::optional<std::int64_t> valueToSet(SetPolicy policy,
                                                     std::optional<std::int64_t> current,
                                                     std::optional<std::int64_t> largestId);

/// The end of every step, for the list's generators and the discovered ones alike: fills in
/// result.newValue by valueToSet and, unless it is a dry run, sets the generator to it ("set
/// generator <generator> TO <value>", the name as it goes into the statement) and commits
/// retaining. Nothing is sent when there is no value to set. With options.guard, the guard
/// sets it instead (SetGuard::set).
/// readAgain reads the generator's largest key once more (the guard's lowering needs it).
void setAndCommit(db::Transaction& transaction, db::Statement& statement,
                  std::string_view generator, const StepOptions& options, StepResult& result,
                  const ReadAgain& readAgain = {});

/// The largest key over the columns, one read each by keys in statement's transaction; readBy
/// is FullScan when any of them was read by max(). The one place a run reads its keys, for the
/// list's generators and the discovered ones alike.
[[nodiscard]] LargestKey readLargestOf(db::Statement& statement,
                                       const std::vector<KeyColumn>& columns,
                                       LargestKeyReader& keys, int dialect);

/// One entry of the run: reads the table's largest ID ("select max(id) from %s"), sets the
/// generator to it ("set generator %s TO %d") as the options allow, and commits retaining
/// when it set one (setAndCommit). An empty generator name does nothing at all. Every failure is
/// raised, leaving that generator unchanged (a failed commit excepted).
StepResult SyncGenerator(db::Transaction& transaction, std::string_view table,
                         std::string_view generator, const StepOptions& options = {});

/// The same with the run's reader of largest keys, which reads the catalogue once for every
/// table of the run (options.keyRead is then the reader's).
StepResult SyncGenerator(db::Transaction& transaction, std::string_view table,
                         std::string_view generator, const StepOptions& options,
                         LargestKeyReader& keys);

/// A table's largest key as the run reads it ("select max(<column>) from <table>", the names
/// put in as given): the 64-bit value of any numeric column; a text key read as numbers, so
/// that '10' counts above '9'. None when the select yielded no row.
std::optional<std::int64_t> readLargestKey(db::Statement& statement, std::string_view table,
                                           std::string_view column, int dialect);

/// A generator's value, left as it is ("select gen_id(<generator>, 0) from rdb$database").
std::int64_t readGeneratorValue(db::Statement& statement, std::string_view generator);

/// What a caller of the run hears as it goes; every entry is told by its index in
/// GeneratorList. Entries without a generator are passed over unseen.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    /// Before an entry: false stops the run here, between two tables.
    virtual bool beforeEntry(std::size_t index, const GeneratorEntry& entry);
    /// After an entry's work, its commit included (the window's message pump runs here).
    virtual void afterEntry(std::size_t index, const GeneratorEntry& entry,
                            const StepResult& result);
    /// An entry failed: true goes on with the next entry, false (the run's own rule) ends the
    /// run with the failure.
    virtual bool entryFailed(std::size_t index, const GeneratorEntry& entry,
                             const db::Error& failure);
};

/// How a run ended, when it did not fail.
enum class RunEnd {
    NotConnected,  ///< nothing done: no database was open
    Completed,     ///< every entry of the list
    Stopped,       ///< the observer stopped it between two tables
};

/// The run over GeneratorList: nothing while the database is not connected, else every entry
/// in order. A failure ends the run at its entry, every earlier table committed, unless the
/// observer chooses to go on.
RunEnd runResync(CompanyDatabase& company, RunObserver& observer, const StepOptions& options = {});

}  // namespace resync
