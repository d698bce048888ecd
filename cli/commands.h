#pragma once

#include "resync/largest_key.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resync {
class CompanyDatabase;
}  // namespace resync

namespace cli {

/// Where a generator stands against its table's data.
enum class Status { Ok, Behind, Ahead, Failed };

/// One generator of the list, as a command found it and left it.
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
};

/// Failed when the row carries an error or a value is missing; else the generator against
/// the table's largest ID: equal, below (the next insert collides) or above it.
[[nodiscard]] Status statusOf(const GeneratorRow& row);

/// Told before each generator is worked on: its position among the generators of the list
/// (from 1), how many there are, and its table.
using Progress = std::function<void(int position, int count, std::string_view table)>;

/// What a command asks of its caller between two tables.
struct Hooks {
    Progress progress;
    /// True when the command should stop before the next table (the user interrupted it).
    std::function<bool()> stopRequested;
};

struct FixOptions {
    bool dryRun = false;      ///< read and report only: no set, no commit
    bool onlyBehind = false;  ///< set only generators below their data; never lower one
};

/// What a command did: one row per generator it reached, and what stopped it, if anything.
struct CommandResult {
    std::vector<GeneratorRow> rows;
    std::string failure;                ///< display text; empty when it went through the whole list
    bool interrupted = false;           ///< stopped between two tables on request
    bool discovered = false;            ///< the generators outside the list were looked for
    std::vector<GeneratorRow> outside;  ///< one row per generator found outside the list
    std::vector<std::string> warnings;  ///< what the metadata says against the list
};

/// The failure text of a command stopped on request.
inline constexpr std::string_view interruptedMessage = "Interrupted.";

/// Reads every generator and its table's largest ID and changes nothing. A table that fails
/// is reported on its row and the check goes on with the next one.
[[nodiscard]] CommandResult checkGenerators(resync::CompanyDatabase& company, const Hooks& hooks,
                                            bool discover = false,
                                            resync::KeyRead keyRead = resync::KeyRead::Index);

/// The window's run ("Düzenle"), each generator read before it is set; with options limited
/// as they say. Stops at the first failure, whose text is the run's. Stopped on request, it
/// stops between two tables, each table before committed. With discover, after a whole run of
/// the list, raises the generators outside the list that are behind (never lowers one).
[[nodiscard]] CommandResult fixGenerators(resync::CompanyDatabase& company,
                                          const FixOptions& options, const Hooks& hooks,
                                          bool discover = false,
                                          resync::KeyRead keyRead = resync::KeyRead::Index);

/// A failure's text for a terminal or a report: UTF-8, "\n" between lines, no final line end.
[[nodiscard]] std::string displayMessage(const std::string& message);

}  // namespace cli
