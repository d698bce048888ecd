#include "commands.h"

#include "db/errors.h"
#include "db/text.h"
#include "resync/discovery.h"
#include "resync/resync_run.h"

#include <string>

namespace cli {

namespace {

// Hears the run: tells the progress and asks whether to stop before each table, and keeps a
// row for each table it went through.
class CommandObserver final : public resync::RunObserver {
public:
    CommandObserver(const Hooks& hooks, const FixOptions* fix, bool goOnAfterFailure)
        : m_hooks(hooks), m_fix(fix), m_goOnAfterFailure(goOnAfterFailure) {}

    bool beforeEntry(std::size_t, const resync::GeneratorEntry& entry) override {
        if (m_hooks.stopRequested && m_hooks.stopRequested()) return false;
        ++m_position;
        if (m_hooks.progress)
            m_hooks.progress(m_position, static_cast<int>(resync::GeneratorCount), entry.table);
        return true;
    }

    void afterEntry(std::size_t index, const resync::GeneratorEntry& entry,
                    const resync::StepResult& result) override {
        GeneratorRow row = rowFor(index, entry);
        row.current = result.current;
        row.largestId = result.largestId;
        if (m_fix == nullptr) {
            if (!row.largestId) row.error = "select max(id) returned no row.";
        } else {
            row.newValue = result.valueSet ? result.valueSet : wouldSet(row);
        }
        m_result.rows.push_back(std::move(row));
    }

    bool entryFailed(std::size_t index, const resync::GeneratorEntry& entry,
                     const db::Error& failure) override {
        GeneratorRow row = rowFor(index, entry);
        row.error = displayMessage(failure.what());
        m_result.rows.push_back(std::move(row));
        return m_goOnAfterFailure;
    }

    CommandResult take() { return std::move(m_result); }

private:
    static GeneratorRow rowFor(std::size_t index, const resync::GeneratorEntry& entry) {
        GeneratorRow row;
        row.entry = static_cast<int>(index + 1);
        row.table = entry.table;
        row.generator = entry.generator;
        return row;
    }

    // A generator that was not set: a dry run reports what fix would have set it to, else it
    // stays at its value.
    std::optional<std::int64_t> wouldSet(const GeneratorRow& row) const {
        if (!m_fix->dryRun || !row.largestId) return row.current;
        if (m_fix->onlyBehind && row.current && *row.current >= *row.largestId) return row.current;
        return row.largestId;
    }

    const Hooks& m_hooks;
    const FixOptions* m_fix;
    bool m_goOnAfterFailure;
    int m_position = 0;
    CommandResult m_result;
};

// "trigger", "name", ...; with the key column where it is not ID and how an identity column
// is generated, and per table when the generator serves several.
std::string foundBy(const resync::DiscoveredGenerator& discovered) {
    std::string text;
    for (const resync::PairedTable& paired : discovered.tables) {
        if (!text.empty()) text += "; ";
        if (discovered.tables.size() > 1) text.append(paired.table).append(": ");
        for (std::size_t i = 0; i < paired.sources.size(); ++i) {
            if (i > 0) text += "+";
            text += resync::sourceName(paired.sources[i]);
        }
        std::string detail;
        if (!paired.keyColumn.empty() && paired.keyColumn != "ID")
            detail = "key " + paired.keyColumn;
        if (!paired.identity.empty()) detail += (detail.empty() ? "" : ", ") + paired.identity;
        if (!detail.empty()) text.append(" (").append(detail).append(")");
    }
    return text;
}

// The generators outside the list, after the list: read each one and, for a fix that sets,
// raise it when it is behind. A generator that fails is reported on its row and the next one
// follows: none of them was set by a failing one, and each one set was committed.
void runOutsideTheList(resync::CompanyDatabase& company, const FixOptions* fix, const Hooks& hooks,
                       CommandResult& result) {
    result.discovered = true;
    resync::Discovery discovery;
    try {
        discovery = resync::discoverGenerators(company.transaction());
    } catch (const db::Error& error) {
        result.failure = displayMessage(error.what());
        return;
    }
    for (std::string& warning : discovery.warnings)
        result.warnings.push_back(displayMessage(warning));
    const bool raise = fix != nullptr && !fix->dryRun;
    const int count = static_cast<int>(resync::GeneratorCount + discovery.generators.size());
    int position = static_cast<int>(resync::GeneratorCount);
    for (const resync::DiscoveredGenerator& discovered : discovery.generators) {
        if (hooks.stopRequested && hooks.stopRequested()) {
            result.failure = interruptedMessage;
            result.interrupted = true;
            return;
        }
        GeneratorRow row;
        row.entry = static_cast<int>(result.outside.size() + 1);
        row.generator = db::toDisplayText(discovered.generator);
        for (const resync::PairedTable& paired : discovered.tables) {
            if (!row.table.empty()) row.table += ", ";
            row.table += db::toDisplayText(paired.table);
            row.tables.push_back(db::toDisplayText(paired.table));
            row.keyColumns.push_back(db::toDisplayText(paired.keyColumn));
        }
        row.foundBy = db::toDisplayText(foundBy(discovered));
        if (hooks.progress) hooks.progress(++position, count, row.table);
        try {
            const resync::StepResult step =
                resync::syncDiscovered(company.transaction(), discovered, raise);
            row.current = step.current;
            row.largestId = step.largestId;
            if (fix != nullptr) {
                row.newValue = step.valueSet ? step.valueSet : step.current;
                // A dry run tells what fix would set: only a raise.
                if (fix->dryRun && step.current && step.largestId &&
                    *step.current < *step.largestId)
                    row.newValue = step.largestId;
            }
        } catch (const db::Error& error) {
            row.error = displayMessage(error.what());
        }
        result.outside.push_back(std::move(row));
    }
}

CommandResult runCommand(resync::CompanyDatabase& company, const resync::StepOptions& options,
                         CommandObserver observer) {
    std::string failure;
    resync::RunEnd end = resync::RunEnd::Completed;
    try {
        end = resync::runResync(company, observer, options);
    } catch (const db::Error& error) {
        failure = displayMessage(error.what());
    }
    CommandResult result = observer.take();
    result.failure = std::move(failure);
    if (end == resync::RunEnd::Stopped) {
        result.failure = interruptedMessage;
        result.interrupted = true;
    }
    return result;
}

}  // namespace

Status statusOf(const GeneratorRow& row) {
    if (!row.error.empty() || !row.current || !row.largestId) return Status::Failed;
    if (*row.current < *row.largestId) return Status::Behind;
    if (*row.current > *row.largestId) return Status::Ahead;
    return Status::Ok;
}

CommandResult checkGenerators(resync::CompanyDatabase& company, const Hooks& hooks, bool discover) {
    const resync::StepOptions readOnly{true, resync::SetPolicy::Never};
    CommandResult result = runCommand(company, readOnly, CommandObserver(hooks, nullptr, true));
    if (discover && !result.interrupted) runOutsideTheList(company, nullptr, hooks, result);
    return result;
}

CommandResult fixGenerators(resync::CompanyDatabase& company, const FixOptions& options,
                            const Hooks& hooks, bool discover) {
    resync::StepOptions step{true, resync::SetPolicy::Always};
    if (options.onlyBehind) step.set = resync::SetPolicy::OnlyBehind;
    if (options.dryRun) step.set = resync::SetPolicy::Never;
    CommandResult result = runCommand(company, step, CommandObserver(hooks, &options, false));
    // The list's run first, unchanged; the generators outside it only after a whole run.
    if (discover && result.failure.empty()) runOutsideTheList(company, &options, hooks, result);
    return result;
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
