#include "batch_write.h"

#include "attachments.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"

#include <string>

namespace resync {

namespace {

// A raise's line of the block: the expression of incrementSql, into the row's value.
std::string raiseLine(std::size_t position, const RaiseTo& raise) {
    return "  n = " + std::to_string(position) + "; v = gen_id(" + raise.generator + ", maxvalue(" +
           std::to_string(raise.value) + " - gen_id(" + raise.generator + ", 0), 0)); suspend;\n";
}

constexpr std::string_view blockHead = "execute block returns (n integer, v bigint) as\nbegin\n";
constexpr std::string_view blockEnd = "end";

// The generator's own increment: the statement a raise alone sends.
std::int64_t raiseAlone(db::Statement& statement, const RaiseTo& raise) {
    statement.setSql(incrementSql(raise.generator, raise.value));
    statement.execQuery();
    std::int64_t value = raise.value;
    if (statement.rowCount() > 0) value = db::columnAsInteger(statement.firstColumn());
    statement.close();
    return value;
}

}  // namespace

std::string raiseBlockSql(std::span<const RaiseTo> raises) {
    std::string sql(blockHead);
    for (std::size_t i = 0; i < raises.size(); ++i) sql += raiseLine(i, raises[i]);
    return sql += blockEnd;
}

RaisesSent raiseTogether(db::Transaction& transaction, db::Statement& statement,
                         std::span<const RaiseTo> raises, int dialect, std::size_t textLimit) {
    RaisesSent sent;
    if (raises.empty()) return sent;
    // The blocks, in order, while they go through; a block's own failure stops them.
    std::size_t done = 0;
    bool blocksFailed = dialect < 3;
    while (!blocksFailed && done < raises.size()) {
        std::size_t end = done;
        std::size_t text = blockHead.size() + blockEnd.size();
        for (; end < raises.size(); ++end) {
            const std::size_t line = raiseLine(end - done, raises[end]).size();
            if (end > done && text + line > textLimit) break;
            text += line;
        }
        const std::span<const RaiseTo> block = raises.subspan(done, end - done);
        std::vector<std::vector<db::ColumnValue>> rows;
        try {
            statement.setSql(raiseBlockSql(block));
            statement.selectRows(rows);
        } catch (const db::Error&) {
            blocksFailed = true;
        }
        // Each row returned is a raise done, in order.
        for (const std::vector<db::ColumnValue>& row : rows) {
            if (row.size() != 2 || db::columnAsInteger(row[0]) !=
                                       static_cast<std::int64_t>(sent.values.size() - done)) {
                blocksFailed = true;
                break;
            }
            sent.values.push_back(db::columnAsInteger(row[1]));
        }
        done = sent.values.size();
        if (!blocksFailed && done != static_cast<std::size_t>(end)) blocksFailed = true;
    }
    // The rest alone: a raise already done adds nothing when sent again.
    try {
        for (std::size_t i = sent.values.size(); i < raises.size(); ++i)
            sent.values.push_back(raiseAlone(statement, raises[i]));
    } catch (const db::Error& failure) {
        sent.failure = failure.what();
    }
    if (!sent.values.empty()) {
        try {
            transaction.commitRetaining();
        } catch (const db::Error& failure) {
            // None of them is known to survive the server: the first is reported failed with
            // the commit's text, as if nothing had been sent.
            sent.values.clear();
            sent.failure = failure.what();
        }
    }
    return sent;
}

}  // namespace resync
