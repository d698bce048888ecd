#include "commands.h"

#include "generator_values.h"

#include "db/errors.h"
#include "db/text.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"

#include <algorithm>

namespace cli {

namespace {

// A row for each entry of the list that has a generator, in list order.
std::vector<GeneratorRow> generatorRows() {
    std::vector<GeneratorRow> rows;
    for (std::size_t i = 0; i < resync::GeneratorList.size(); ++i) {
        const resync::GeneratorEntry& entry = resync::GeneratorList[i];
        if (entry.generator.empty()) continue;
        GeneratorRow row;
        row.entry = static_cast<int>(i + 1);
        row.table = entry.table;
        row.generator = entry.generator;
        rows.push_back(row);
    }
    return rows;
}

// True when the command is to stop before the next table; else tells the progress.
bool stopBefore(const Hooks& hooks, const std::vector<GeneratorRow>& rows, std::size_t index) {
    if (hooks.stopRequested && hooks.stopRequested()) return true;
    if (hooks.progress && index < rows.size())
        hooks.progress(static_cast<int>(index + 1), static_cast<int>(rows.size()),
                       rows[index].table);
    return false;
}

// Leaves the window's run from its pump, between two tables, when the user interrupts.
struct StopRequested {};

// A read for the report only: its failure goes on the row, never into the run.
std::optional<std::int64_t> readForReport(db::Transaction& transaction, GeneratorRow& row) {
    try {
        return readGenerator(transaction, row.generator);
    } catch (const db::Error& error) {
        if (row.error.empty()) row.error = displayMessage(error.what());
        return std::nullopt;
    }
}

// The window's own run, so that the CLI changes exactly what "Düzenle" changes and stops
// with its message. The run tells nothing per table but the pump after each generator it
// set, which is enough to know where it is.
CommandResult runWindowRun(db::Database& database, db::Transaction& transaction,
                           const Hooks& hooks) {
    std::vector<GeneratorRow> rows = generatorRows();
    for (GeneratorRow& row : rows) row.current = readForReport(transaction, row);

    std::size_t done = 0;
    CommandResult result;
    const auto pump = [&] {
        if (stopBefore(hooks, rows, ++done) && done < rows.size()) throw StopRequested{};
    };
    try {
        if (stopBefore(hooks, rows, done)) throw StopRequested{};
        resync::runResync(database, transaction, {pump, {}});
    } catch (const db::Error& error) {
        result.failure = displayMessage(error.what());
    } catch (const StopRequested&) {
        result.failure = interruptedMessage;
        result.interrupted = true;
    }

    const bool failedAtNext = !result.failure.empty() && !result.interrupted;
    rows.resize(std::min(rows.size(), done + (failedAtNext ? 1 : 0)));
    for (std::size_t i = 0; i < done && i < rows.size(); ++i) {
        // The run has just set it to the table's largest ID, so what it reads now is both.
        rows[i].newValue = readForReport(transaction, rows[i]);
        rows[i].largestId = rows[i].newValue;
    }
    if (failedAtNext) rows.back().error = result.failure;
    result.rows = std::move(rows);
    return result;
}

// Reads the table and the generator, and sets the generator where the options allow.
void fixOne(db::Transaction& transaction, GeneratorRow& row, const FixOptions& options) {
    row.largestId = readLargestId(transaction, row.table);
    row.current = readGenerator(transaction, row.generator);
    std::optional<std::int64_t> target = row.largestId;  // no row: the run sets nothing either
    if (options.onlyBehind && target && *row.current >= *target) target.reset();
    if (target && !options.dryRun) setGenerator(transaction, row.generator, *target);
    row.newValue = target.value_or(*row.current);
}

// Reads a generator and its table for the check; a failure goes on the row.
void checkOne(db::Transaction& transaction, GeneratorRow& row) {
    try {
        row.largestId = readLargestId(transaction, row.table);
        if (!row.largestId) row.error = "select max(id) returned no row.";
        row.current = readGenerator(transaction, row.generator);
    } catch (const db::Error& error) {
        row.error = displayMessage(error.what());
    }
}

}  // namespace

Status statusOf(const GeneratorRow& row) {
    if (!row.error.empty() || !row.current || !row.largestId) return Status::Failed;
    if (*row.current < *row.largestId) return Status::Behind;
    if (*row.current > *row.largestId) return Status::Ahead;
    return Status::Ok;
}

CommandResult checkGenerators(db::Transaction& transaction, const Hooks& hooks) {
    CommandResult result;
    const std::vector<GeneratorRow> rows = generatorRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stopBefore(hooks, rows, i)) {
            result.failure = interruptedMessage;
            result.interrupted = true;
            break;
        }
        result.rows.push_back(rows[i]);
        checkOne(transaction, result.rows.back());
    }
    return result;
}

CommandResult fixGenerators(db::Database& database, db::Transaction& transaction,
                            const FixOptions& options, const Hooks& hooks) {
    if (!options.dryRun && !options.onlyBehind) return runWindowRun(database, transaction, hooks);

    CommandResult result;
    const std::vector<GeneratorRow> rows = generatorRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stopBefore(hooks, rows, i)) {
            result.failure = interruptedMessage;
            result.interrupted = true;
            break;
        }
        GeneratorRow row = rows[i];
        try {
            fixOne(transaction, row, options);
        } catch (const db::Error& error) {
            row.error = result.failure = displayMessage(error.what());
        }
        result.rows.push_back(row);
        if (!result.failure.empty()) break;
    }
    return result;
}

std::size_t generatorCount() {
    return static_cast<std::size_t>(std::count_if(
        resync::GeneratorList.begin(), resync::GeneratorList.end(),
        [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); }));
}

std::string displayMessage(const std::string& message) {
    std::string text = db::toDisplayText(message);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace cli
