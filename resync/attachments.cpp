#include "attachments.h"

#include "fix_decision.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/statement.h"

#include <string>
#include <utility>

namespace resync {

namespace {

// Every attachment the user may see but the engine's own (MON$SYSTEM_FLAG 1: the cache writer,
// the garbage collector), the run's own marked, and whether this user may see those of others.
// The texts come as their octets, which the monitoring tables hold in UTF-8, so that a client
// program's name that the connection's character set cannot carry still reads.
constexpr const char* attachmentsSql =
    "select iif(a.mon$attachment_id = current_connection, 1, 0), "
    "cast(a.mon$user as varchar(252) character set octets), "
    "cast(a.mon$remote_address as varchar(255) character set octets), "
    "cast(a.mon$remote_process as varchar(1020) character set octets), "
    "cast(cast(a.mon$timestamp as timestamp) as varchar(24)), "
    "iif(current_user = 'SYSDBA' or current_role = 'RDB$ADMIN' or exists(select 1 from "
    "rdb$relations r where r.rdb$relation_name = 'RDB$DATABASE' and trim(r.rdb$owner_name) = "
    "current_user), 1, 0) "
    "from mon$attachments a where coalesce(a.mon$system_flag, 0) = 0 "
    "order by a.mon$attachment_id";

std::string text(const db::ColumnValue& value) {
    std::string result = db::columnAsText(value);
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

}  // namespace

OtherAttachments readOtherAttachments(db::Transaction& transaction) {
    db::Statement statement(transaction);
    statement.setSql(attachmentsSql);
    OtherAttachments others;
    bool privileged = false;
    for (const std::vector<db::ColumnValue>& row : statement.selectRows()) {
        if (row.size() < 6) continue;
        privileged = db::columnAsInteger(row[5]) != 0;
        if (db::columnAsInteger(row[0]) != 0) continue;
        others.attachments.push_back({text(row[1]), text(row[2]), text(row[3]), text(row[4])});
    }
    // Any other attachment seen is proof enough (a role granting the monitoring, since
    // Firebird 4); the own one is always there to tell the privilege.
    others.visible = privileged || !others.attachments.empty();
    return others;
}

OtherAttachments readOtherAttachmentsNow(db::Database& database) {
    // A transaction of its own: the run's keeps the first snapshot until it ends.
    db::Transaction look("Tornavel.AttachmentsTransaction", database,
                         {"read", "read_committed", "rec_version", "nowait"});
    look.start();
    OtherAttachments others = readOtherAttachments(look);
    look.stop();
    return others;
}

std::string leftAheadReason(const OtherAttachments& others) {
    if (!others.visible) return "others cannot be seen by this user";
    if (!others.attachments.empty()) return "others are attached";
    return {};
}

std::string incrementSql(std::string_view generator, std::int64_t value) {
    const std::string name(generator);
    return "select gen_id(" + name + ", maxvalue(" + std::to_string(value) + " - gen_id(" + name +
           ", 0), 0)) from rdb$database";
}

SetGuard::SetGuard(OtherAttachments atStart, bool force, bool onlyBehind, db::Database* database,
                   AtMoment atMoment, BeforeSet beforeSet)
    : m_others(std::move(atStart)),
      m_force(force),
      m_onlyBehind(onlyBehind),
      m_database(database),
      m_atMoment(std::move(atMoment)),
      m_beforeSet(std::move(beforeSet)) {}

void SetGuard::addKeyLimits(const KeyLimits& limits) {
    for (const auto& [generator, limit] : limits) m_keyLimits.insert_or_assign(generator, limit);
}

void SetGuard::tell(std::string_view generator, FixMoment moment) const {
    if (m_atMoment) m_atMoment(generator, moment);
}

void SetGuard::tableRead(std::string_view generator) const {
    tell(generator, FixMoment::TableRead);
}

std::optional<std::int64_t> SetGuard::lookAndReadAgain(std::string_view generator, bool look,
                                                       const ReadAgain& readAgain) {
    // Its own transaction: the run's keeps its first snapshot of the monitoring tables, and a
    // read-committed one of its own sees every row committed up to now. The look comes first:
    // a client that left before it has committed its row, which the read then sees.
    db::Transaction fresh("Tornavel.AttachmentsTransaction", *m_database,
                          {"read", "read_committed", "rec_version", "nowait"});
    fresh.start();
    if (look) {
        OtherAttachments now = readOtherAttachments(fresh);
        if (!now.alone()) {
            fresh.stop();
            m_others = std::move(now);  // from here on the run acts as with others attached
            return std::nullopt;
        }
        tell(generator, FixMoment::FreshLook);
    }
    std::optional<std::int64_t> largest;
    {
        db::Statement statement(fresh);
        largest = readAgain(statement);
    }
    fresh.stop();
    tell(generator, FixMoment::FreshRead);
    return largest.value_or(0);
}

FixDecision SetGuard::decide(std::string_view generator, const StepOptions& options,
                             const StepResult& result, bool canReadAgain) const {
    FixReading reading{result.current, result.largestId, std::nullopt};
    if (const auto limit = m_keyLimits.find(generator); limit != m_keyLimits.end())
        reading.keyLimit = limit->second;
    const FixRules rules{m_onlyBehind ? SetPolicy::OnlyBehind : options.set, m_force,
                         options.dryRun, options.neverLower};
    // Without a fresh look and read there is no safe lowering.
    OtherAttachments others = m_others;
    if (!m_database || !canReadAgain) others.visible = false;
    return decideFix(reading, rules, others);
}

void SetGuard::set(db::Transaction& transaction, db::Statement& statement,
                   std::string_view generator, const StepOptions& options, StepResult& result,
                   const ReadAgain& readAgain) {
    tell(generator, FixMoment::GeneratorRead);
    if (m_beforeSet) m_beforeSet(generator);
    const FixDecision decision = decide(generator, options, result, static_cast<bool>(readAgain));

    result.newValue = decision.target;
    switch (decision.action) {
        case FixAction::Nothing:
            return;
        case FixAction::LeaveAhead:
            result.newValue = result.current;
            result.leftAheadBecause = decision.why;
            return;
        case FixAction::Raise: {
            result.setBy = SetBy::Increment;
            if (!decision.write) return;
            if (options.raiseLater) {
                result.raisePending = true;
                return;
            }
            statement.setSql(incrementSql(generator, *decision.target));
            statement.execQuery();
            if (statement.rowCount() > 0)
                result.newValue = db::columnAsInteger(statement.firstColumn());
            statement.close();
            result.valueSet = result.newValue;
            return;
        }
        case FixAction::Set:
        case FixAction::Lower:
        case FixAction::LowerSpent:
            break;
    }
    result.setBy = SetBy::SetGenerator;
    if (decision.action == FixAction::LowerSpent || decision.why == spentReason)
        result.loweredBecause = decision.why;
    if (!decision.write) return;
    std::int64_t target = *decision.target;
    if (decision.action != FixAction::Set) {
        const std::optional<std::int64_t> again =
            lookAndReadAgain(generator, decision.action == FixAction::Lower, readAgain);
        if (!again) {
            result.newValue = result.current;
            result.setBy = SetBy::Nothing;
            result.leftAheadBecause = leftAheadReason(m_others);
            return;
        }
        // Only to what the fresh read found: rows stored since the first read count. A key at
        // or above the generator's value read leaves nothing to lower.
        target = *again;
        if (target >= *result.current) {
            result.newValue = result.current;
            result.setBy = SetBy::Nothing;
            result.loweredBecause.clear();
            return;
        }
    }
    statement.setSql("set generator " + std::string(generator) + " TO " + std::to_string(target));
    statement.executeImmediate();
    transaction.commitRetaining();
    result.newValue = target;
    result.valueSet = result.newValue;
}

}  // namespace resync
