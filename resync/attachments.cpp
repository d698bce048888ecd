#include "attachments.h"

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

SetGuard::SetGuard(OtherAttachments atStart, bool force, bool onlyBehind, LookAgain lookAgain,
                   BeforeSet beforeSet)
    : m_others(std::move(atStart)),
      m_force(force),
      m_onlyBehind(onlyBehind),
      m_lookAgain(std::move(lookAgain)),
      m_beforeSet(std::move(beforeSet)) {}

void SetGuard::set(db::Transaction& transaction, db::Statement& statement,
                   std::string_view generator, const StepOptions& options, StepResult& result) {
    result.newValue = valueToSet(options.set, result.current, result.largestId);
    if (!result.newValue) return;
    if (m_beforeSet) m_beforeSet(generator);
    const std::int64_t target = *result.newValue;
    const bool lowers = result.current && target < *result.current;
    const bool raises = !result.current || target > *result.current;

    // Someone may have attached since the start: a lowering looks once more, and from then on
    // the run acts as with others attached.
    if (lowers && !m_force && alone() && m_lookAgain) m_others = m_lookAgain();
    const bool asAlone = m_force || alone();

    if (lowers && !asAlone) {
        result.newValue = result.current;
        result.leftAheadBecause = leftAheadReason(m_others);
        return;
    }
    if (raises && (!asAlone || m_onlyBehind)) {
        result.setBy = SetBy::Increment;
        if (options.dryRun) return;
        statement.setSql(incrementSql(generator, target));
        statement.execQuery();
        if (statement.rowCount() > 0)
            result.newValue = db::columnAsInteger(statement.firstColumn());
        statement.close();
        result.valueSet = result.newValue;
        return;
    }
    if (!asAlone) {
        // Already where its data is: nothing to set under others.
        return;
    }
    result.setBy = SetBy::SetGenerator;
    if (options.dryRun) return;
    statement.setSql("set generator " + std::string(generator) + " TO " + std::to_string(target));
    statement.executeImmediate();
    transaction.commitRetaining();
    result.valueSet = result.newValue;
}

}  // namespace resync
