#include "company_run.h"

#include "batch_read.h"
#include "batch_write.h"
#include "company_database.h"
#include "discovery.h"
#include "fix_decision.h"
#include "generator_list.h"
#include "key_limits.h"

#include "db/errors.h"
#include "db/statement.h"
#include "db/text.h"

#include <string>

namespace resync {

namespace {

bool isCheck(const CompanyRunOptions& options) {
    return options.set == SetPolicy::Never;
}

// Every generator is read before anything is set, so that its row shows where it stood.
StepOptions stepOptions(const CompanyRunOptions& options, SetGuard* guard) {
    return {true, options.set, options.dryRun, options.keyRead, guard};
}

// What a step saw, and for a fix what it left the generator at: the value it set or would
// set, else the value it found.
void fillIn(GeneratorRow& row, const StepResult& step, const CompanyRunOptions& options) {
    row.current = step.current;
    row.largestId = step.largestId;
    if (step.largestId) row.keyRead = keyReadName(step.readBy);
    if (!isCheck(options)) row.newValue = step.newValue ? step.newValue : step.current;
    row.setBy = setByName(step.setBy);
    row.leftAheadBecause = step.leftAheadBecause;
    row.loweredBecause = step.loweredBecause;
}

// A row of the list, before anything is filled in.
GeneratorRow rowFor(std::size_t index, const GeneratorEntry& entry) {
    GeneratorRow row;
    row.entry = static_cast<int>(index + 1);
    row.table = entry.table;
    row.generator = entry.generator;
    return row;
}

// "trigger", "name", ...; with the key column where it is not ID and how an identity column
// is generated, and per table when the generator serves several.
std::string foundBy(const DiscoveredGenerator& discovered) {
    std::string text;
    for (const PairedTable& paired : discovered.tables) {
        if (!text.empty()) text += "; ";
        if (discovered.tables.size() > 1) text.append(paired.table).append(": ");
        for (std::size_t i = 0; i < paired.sources.size(); ++i) {
            if (i > 0) text += "+";
            text += sourceName(paired.sources[i]);
        }
        std::string detail;
        if (!paired.keyColumn.empty() && paired.keyColumn != "ID")
            detail = "key " + paired.keyColumn;
        if (!paired.identity.empty()) detail += (detail.empty() ? "" : ", ") + paired.identity;
        if (!detail.empty()) text.append(" (").append(detail).append(")");
    }
    return text;
}

// The row of a discovered generator before it is read: its names as the report shows them.
GeneratorRow rowFor(const DiscoveredGenerator& discovered, int entry) {
    GeneratorRow row;
    row.entry = entry;
    row.generator = db::toDisplayText(discovered.generator);
    for (const PairedTable& paired : discovered.tables) {
        if (!row.table.empty()) row.table += ", ";
        row.table += db::toDisplayText(paired.table);
        row.tables.push_back(db::toDisplayText(paired.table));
        row.keyColumns.push_back(db::toDisplayText(paired.keyColumn));
    }
    row.foundBy = db::toDisplayText(foundBy(discovered));
    return row;
}

// The list's run, a row per table it went through: every generator and its table's largest
// key read first, together (readGenerators), then each generator in list order told to the
// progress, and for a fix decided and written: the raises together, each other write with its
// own commit. A check reports a table that failed on its row and goes on; a fix stops there,
// every generator before it written.
CompanyRunResult runTheList(CompanyDatabase& company, const CompanyRunOptions& options,
                            const CompanyRunHooks& hooks, SetGuard* guard) {
    CompanyRunResult result;
    if (!company.connected()) return result;
    const auto stopRequested = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };
    const auto interrupted = [&result] {
        result.failure = interruptedMessage;
        result.interrupted = true;
    };
    if (stopRequested()) {
        interrupted();
        return result;
    }

    std::vector<std::size_t> indexes;
    std::vector<GeneratorToRead> list;
    for (std::size_t index = 0; index < GeneratorList.size(); ++index) {
        const GeneratorEntry& entry = GeneratorList[index];
        if (entry.generator.empty()) continue;
        indexes.push_back(index);
        list.push_back({std::string(entry.generator), {{std::string(entry.table), "id"}}});
    }
    std::vector<GeneratorReading> readings;
    try {
        readings = readGenerators(company.transaction(), list, options.keyRead);
    } catch (const db::Error& error) {
        result.failure = displayMessage(error.what());
        return result;
    }

    const int dialect = company.database().sqlDialect();
    LargestKeyReader keys(options.keyRead);  // a lowering's fresh reads
    std::optional<db::Statement> statement;  // a fix's writes, one for them all

    // A fix's raises, decided in list order and sent together (raiseTogether): before any
    // other write, before the run stops, and at the end. When one fails, its row carries the
    // failure and the rows after it go: nothing after it was written, as when it fails alone.
    struct PendingRaise {
        std::size_t position;  // in indexes, and in result.rows
        RaiseTo raise;
    };
    std::vector<PendingRaise> pending;
    const auto sendRaises = [&]() -> bool {
        if (pending.empty()) return true;
        std::vector<RaiseTo> raises;
        for (const PendingRaise& raise : pending) raises.push_back(raise.raise);
        if (!statement) statement.emplace(company.transaction());
        const RaisesSent sent =
            raiseTogether(company.transaction(), *statement, raises, dialect, BatchLimits{}.text);
        for (std::size_t k = 0; k < sent.values.size(); ++k)
            result.rows.at(pending[k].position).newValue = sent.values[k];
        if (sent.failure) {
            const std::size_t position = pending[sent.values.size()].position;
            GeneratorRow row = rowFor(indexes[position], GeneratorList[indexes[position]]);
            row.error = displayMessage(*sent.failure);
            result.failure = row.error;
            result.rows.resize(position);
            result.rows.push_back(std::move(row));
        }
        pending.clear();
        return !sent.failure;
    };

    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (stopRequested()) {
            if (sendRaises()) interrupted();
            return result;
        }
        const GeneratorEntry& entry = GeneratorList[indexes[i]];
        if (hooks.progress)
            hooks.progress(static_cast<int>(i + 1), static_cast<int>(GeneratorCount), entry.table);
        GeneratorRow row = rowFor(indexes[i], entry);
        const GeneratorReading& reading = readings[i];
        std::optional<std::string> failure = reading.failure;
        StepResult step;
        step.current = reading.current;
        step.largestId = reading.largestId;
        step.readBy = reading.readBy;
        if (!failure && !isCheck(options)) {
            try {
                if (guard != nullptr) guard->tableRead(entry.generator);
                if (!statement) statement.emplace(company.transaction());
                StepOptions writing = stepOptions(options, guard);
                writing.raiseLater = guard != nullptr;
                // Any other write follows the raises decided before it, in list order.
                if (guard != nullptr && !pending.empty()) {
                    const FixDecision next = guard->decide(entry.generator, writing, step);
                    if (next.write && next.action != FixAction::Raise && !sendRaises())
                        return result;
                }
                const std::vector<KeyColumn> columns{{std::string(entry.table), "id"}};
                setAndCommit(company.transaction(), *statement, entry.generator, writing, step,
                             [&columns, &keys, dialect](db::Statement& again) {
                                 return readLargestOf(again, columns, keys, dialect).value;
                             });
            } catch (const db::Error& error) {
                failure = error.what();
            }
        }
        if (failure) {
            if (!isCheck(options) && !sendRaises()) return result;
            row.error = displayMessage(*failure);
            result.rows.push_back(std::move(row));
            if (isCheck(options)) continue;
            result.failure = result.rows.back().error;
            return result;
        }
        fillIn(row, step, options);
        if (isCheck(options) && !row.largestId) row.error = "select max(id) returned no row.";
        if (step.raisePending)
            pending.push_back({i, {std::string(entry.generator), *step.newValue}});
        result.rows.push_back(std::move(row));
    }
    sendRaises();
    return result;
}

// The key limits of the discovered generators, by their names as they go into a statement.
SetGuard::KeyLimits discoveredKeyLimits(CompanyDatabase& company, const Discovery& discovery,
                                        const KeyColumnTypes& types) {
    const int dialect = company.database().sqlDialect();
    SetGuard::KeyLimits limits;
    for (const DiscoveredGenerator& discovered : discovery.generators) {
        std::vector<std::pair<std::string, std::string>> columns;
        for (const PairedTable& paired : discovered.tables)
            columns.emplace_back(db::toDisplayText(paired.table),
                                 db::toDisplayText(paired.keyColumn));
        const std::optional<std::int64_t> limit = tightestKeyLimit(types, columns, dialect);
        if (!limit) continue;
        try {
            limits.emplace(statementName(discovered.generator, dialect), *limit);
        } catch (const db::Error&) {
            // a name dialect 1 cannot carry: its own row fails on it
        }
    }
    return limits;
}

// The generators outside the list, after the list, read together (readGenerators) and, for a
// fix, raised together. A generator that fails is reported on its row and the next one follows:
// none of them was set by a failing one, and each one set was committed.
void runOutsideTheList(CompanyDatabase& company, const CompanyRunOptions& options,
                       const CompanyRunHooks& hooks, SetGuard* guard, const KeyColumnTypes& types,
                       CompanyRunResult& result) {
    result.discovered = true;
    Discovery discovery;
    try {
        discovery = discoverGenerators(company.transaction());
    } catch (const db::Error& error) {
        result.failure = displayMessage(error.what());
        return;
    }
    for (std::string& warning : discovery.warnings)
        result.warnings.push_back(displayMessage(warning));
    if (guard != nullptr) guard->addKeyLimits(discoveredKeyLimits(company, discovery, types));

    // Every generator whose names go into a statement, read at once; the others alone, where
    // their rows fail on what kept them out.
    const int dialect = company.database().sqlDialect();
    std::vector<GeneratorToRead> toRead;
    std::vector<std::optional<std::size_t>> readAt(discovery.generators.size());
    for (std::size_t i = 0; i < discovery.generators.size(); ++i) {
        try {
            toRead.push_back(discoveredToRead(discovery.generators[i], dialect));
            readAt[i] = toRead.size() - 1;
        } catch (const db::Error&) {
            // read alone: its row carries the failure
        }
    }
    std::vector<GeneratorReading> readings;
    if (!toRead.empty()) {
        try {
            readings = readGenerators(company.transaction(), toRead, options.keyRead);
        } catch (const db::Error&) {
            readAt.assign(readAt.size(), std::nullopt);  // each alone, with its own failure
        }
    }

    // The raises decided, sent together; one that fails leaves its row failed and the next
    // ones are sent after it.
    struct PendingRaise {
        std::size_t row;  // in result.outside
        std::size_t discovered;
        RaiseTo raise;
    };
    std::vector<PendingRaise> pending;
    std::optional<db::Statement> statement;
    const auto sendRaises = [&] {
        std::size_t first = 0;
        while (first < pending.size()) {
            std::vector<RaiseTo> raises;
            for (std::size_t k = first; k < pending.size(); ++k) raises.push_back(pending[k].raise);
            if (!statement) statement.emplace(company.transaction());
            const RaisesSent sent = raiseTogether(company.transaction(), *statement, raises,
                                                  dialect, BatchLimits{}.text);
            for (std::size_t k = 0; k < sent.values.size(); ++k)
                result.outside.at(pending[first + k].row).newValue = sent.values[k];
            first += sent.values.size();
            if (!sent.failure) break;
            const PendingRaise& failed = pending[first++];
            GeneratorRow row =
                rowFor(discovery.generators[failed.discovered], static_cast<int>(failed.row + 1));
            row.error = displayMessage(*sent.failure);
            result.outside.at(failed.row) = std::move(row);
        }
        pending.clear();
    };

    const int count = static_cast<int>(GeneratorCount + discovery.generators.size());
    int position = static_cast<int>(GeneratorCount);
    LargestKeyReader keys(options.keyRead);
    for (std::size_t i = 0; i < discovery.generators.size(); ++i) {
        const DiscoveredGenerator& discovered = discovery.generators[i];
        if (hooks.stopRequested && hooks.stopRequested()) {
            sendRaises();
            result.failure = interruptedMessage;
            result.interrupted = true;
            return;
        }
        GeneratorRow row = rowFor(discovered, static_cast<int>(result.outside.size() + 1));
        if (hooks.progress) hooks.progress(++position, count, row.table);
        if (!readAt[i]) {
            runDiscovered(company.transaction(), discovered, options, keys, row, guard);
            result.outside.push_back(std::move(row));
            continue;
        }
        const GeneratorReading& reading = readings[*readAt[i]];
        StepResult step;
        step.current = reading.current;
        step.largestId = reading.largestId;
        step.readBy = reading.readBy;
        std::optional<std::string> failure = reading.failure;
        if (!failure) {
            try {
                if (guard != nullptr) guard->tableRead(toRead[*readAt[i]].generator);
                if (!statement) statement.emplace(company.transaction());
                StepOptions writing = stepOptions(options, guard);
                writing.raiseLater = guard != nullptr;
                setDiscovered(company.transaction(), *statement, discovered, writing, step, keys);
            } catch (const db::Error& error) {
                failure = error.what();
            }
        }
        if (failure) {
            row.error = displayMessage(*failure);
        } else {
            fillIn(row, step, options);
            if (step.raisePending)
                pending.push_back(
                    {result.outside.size(), i, {toRead[*readAt[i]].generator, *step.newValue}});
        }
        result.outside.push_back(std::move(row));
    }
    sendRaises();
}

// The key limits of the list's generators, by their names.
SetGuard::KeyLimits listKeyLimits(CompanyDatabase& company, const KeyColumnTypes& types) {
    const int dialect = company.database().sqlDialect();
    SetGuard::KeyLimits limits;
    for (const GeneratorEntry& entry : GeneratorList) {
        if (entry.generator.empty()) continue;
        const auto found = types.find(std::make_pair(std::string(entry.table), std::string("ID")));
        if (found == types.end()) continue;
        if (const std::optional<std::int64_t> limit = keyLimit(found->second, dialect))
            limits.emplace(std::string(entry.generator), *limit);
    }
    return limits;
}

}  // namespace

void runDiscovered(db::Transaction& transaction, const DiscoveredGenerator& discovered,
                   const CompanyRunOptions& options, LargestKeyReader& keys, GeneratorRow& row,
                   SetGuard* guard) {
    try {
        fillIn(row, syncDiscovered(transaction, discovered, stepOptions(options, guard), keys),
               options);
    } catch (const db::Error& error) {
        row.error = displayMessage(error.what());
    }
}

GeneratorStatus statusOf(const GeneratorRow& row) {
    if (!row.error.empty() || !row.current || !row.largestId) return GeneratorStatus::Failed;
    if (*row.current < *row.largestId) return GeneratorStatus::Behind;
    if (*row.current > *row.largestId) return GeneratorStatus::Ahead;
    return GeneratorStatus::Ok;
}

CompanyRunResult runCompany(CompanyDatabase& company, const CompanyRunOptions& options,
                            const CompanyRunHooks& hooks) {
    // Who else is there, once, before anything is read. A server that will not tell counts as
    // one where others may be unseen.
    OtherAttachments others;
    if (company.connected()) {
        try {
            others = readOtherAttachments(company.transaction());
        } catch (const db::Error&) {
            others.visible = false;
        }
    }
    // A fix reads its key columns' types first: a generator past its column's limit is
    // lowered whoever is attached. The same types give every row its keys left at the end.
    std::optional<KeyColumnTypes> types;
    if (!isCheck(options) && company.connected()) {
        try {
            types = readKeyColumnTypes(company.transaction(), options.discover);
        } catch (const db::Error&) {
            types = KeyColumnTypes{};  // the limits stay unknown; the run's own rules stand
        }
    }
    SetGuard guard(others, options.force, options.set == SetPolicy::OnlyBehind,
                   company.connected() ? &company.database() : nullptr, hooks.atMoment,
                   hooks.beforeSet);
    if (types) guard.addKeyLimits(listKeyLimits(company, *types));
    SetGuard* fixGuard = isCheck(options) ? nullptr : &guard;

    CompanyRunResult result = runTheList(company, options, hooks, fixGuard);
    result.otherAttachments = std::move(others.attachments);
    result.otherAttachmentsVisible = others.visible;
    // The list's run first, unchanged; the generators outside it only after it: a check that
    // was not interrupted, a fix that went through the whole list.
    const bool listDone = isCheck(options) ? !result.interrupted : result.failure.empty();
    if (options.discover && listDone)
        runOutsideTheList(company, options, hooks, fixGuard, types.value_or(KeyColumnTypes{}),
                          result);
    // The keys left: one more catalogue select for a check, spared a run that was asked to stop.
    if (!result.interrupted) {
        if (types) {
            addKeyLimits(*types, company.database().sqlDialect(), result, true);
        } else {
            addKeyLimits(company.transaction(), result, !isCheck(options));
        }
    }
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

}  // namespace resync
