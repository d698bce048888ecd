/*
 * Stands in for the Firebird client library, so that the database layer can be tested without a
 * server. api() fills a table of entry points, which find the one live Client through a file-level
 * pointer. Most of them go through record(), which logs the call, runs a hold if one is due and
 * then asks shouldFail() for the outcome. dsql_prepare sorts the statement by its SQL text and
 * leaves flags and a column on the Client, which describe, execute and fetch then follow. Tests
 * line up failures, holds and columns beforehand and read the recorded calls afterwards. Cancels
 * take a path of their own under a mutex, since they come from another thread.
 */
#include "fake_client.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace fake {

namespace {

// The entry points are plain function pointers with no object of their own, so they reach the fake
// through this pointer; the constructor sets it and the destructor clears it.
Client* current = nullptr;

Client& client() {
    if (current == nullptr) throw std::logic_error("no fake client");
    return *current;
}

// The status vector of a failed call: an error code, then the end.
constexpr ISC_STATUS fakeErrorCode = 335544344;  // isc_io_error, any code will do

// The order counts: the call is logged before the hold runs, so the held code finds it in calls,
// and the hold runs before shouldFail() counts the call, which is why holdIfAsked() looks one
// number ahead. The name is copied first because call is moved away. shouldFail() fills the status
// vector for success as well as failure.
ISC_STATUS record(Call call, ISC_STATUS* status) {
    const std::string name = call.name;
    client().calls.push_back(std::move(call));
    client().holdIfAsked(name);
    if (client().shouldFail(name, status)) return fakeErrorCode;
    return 0;
}

// The catalogue select's three columns, described as the server describes them.
constexpr short catalogueNameLength = 63;

void describeIndexedKeys(XSQLDA* output) {
    // sqld tells how many columns there are even when the descriptions do not fit, so a caller
    // with too small an XSQLDA can allocate a larger one and ask again through dsql_describe.
    output->sqld = 3;
    if (output->sqln < 3) return;
    for (short i = 0; i < 2; ++i) {
        // The low bit of sqltype marks a column that may be NULL; the caller has to supply an
        // sqlind for it, which the fetch writes with every row.
        output->sqlvar[i].sqltype = SQL_TEXT | 1;
        output->sqlvar[i].sqlscale = 0;
        output->sqlvar[i].sqllen = catalogueNameLength;
    }
    output->sqlvar[2].sqltype = SQL_SHORT | 1;
    output->sqlvar[2].sqlscale = 0;
    output->sqlvar[2].sqllen = 2;
}

// The first rows select: their count (BIGINT), then the largest key among them as `column` is.
void describeFirstRows(XSQLDA* output, const Column& largest) {
    output->sqld = 2;
    if (output->sqln < 2) return;
    output->sqlvar[0].sqltype = SQL_INT64 | 1;
    output->sqlvar[0].sqlscale = 0;
    output->sqlvar[0].sqllen = 8;
    // Setting the low bit leaves a type that is already nullable unchanged: SQL_LONG, 496, becomes
    // 497, and 497 stays 497.
    output->sqlvar[1].sqltype = static_cast<short>(largest.sqlType | 1);
    output->sqlvar[1].sqlscale = largest.scale;
    output->sqlvar[1].sqllen = static_cast<short>(largest.data.size());
}

// A block of raises: a row per raise, its position (INTEGER) and the value it left (BIGINT).
void describeRaises(XSQLDA* output) {
    output->sqld = 2;
    if (output->sqln < 2) return;
    output->sqlvar[0].sqltype = SQL_LONG | 1;
    output->sqlvar[0].sqlscale = 0;
    output->sqlvar[0].sqllen = 4;
    output->sqlvar[1].sqltype = SQL_INT64 | 1;
    output->sqlvar[1].sqlscale = 0;
    output->sqlvar[1].sqllen = 8;
}

// A whole-number column's value, from its raw octets (2, 4 or 8 of them).
std::int64_t columnValue(const Column& column) {
    // The number of octets alone picks the width. Copying into a signed type of that width keeps
    // the sign: two octets FF FF give -1, not 65535.
    if (column.data.size() == sizeof(std::int16_t)) {
        std::int16_t value = 0;
        std::memcpy(&value, column.data.data(), sizeof value);
        return value;
    }
    if (column.data.size() == sizeof(std::int32_t)) {
        std::int32_t value = 0;
        std::memcpy(&value, column.data.data(), sizeof value);
        return value;
    }
    std::int64_t value = 0;
    // Takes eight octets at most, so longer data cannot run past value; empty data gives 0.
    std::memcpy(&value, column.data.data(), std::min(sizeof value, column.data.size()));
    return value;
}

// Goes on after the whole match, so matches do not overlap: "aaa" holds "aa" once. The part must
// not be empty, or find() would return the same position forever.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The monitoring tables' select: six columns; its one row is the run's own attachment (the
// first column 1) seen by a user who may see every attachment (the last column 1).
constexpr short attachmentColumns = 6;

void describeAttachments(XSQLDA* output) {
    output->sqld = attachmentColumns;
    if (output->sqln < attachmentColumns) return;
    for (short i = 0; i < attachmentColumns; ++i) {
        output->sqlvar[i].sqltype = SQL_LONG | 1;
        output->sqlvar[i].sqlscale = 0;
        output->sqlvar[i].sqllen = 4;
    }
}

void putOwnAttachment(const XSQLDA* output) {
    for (short i = 0; i < attachmentColumns; ++i) {
        // The row reads 1, 0, 0, 0, 0, 1.
        const std::int32_t value = i == 0 || i == attachmentColumns - 1 ? 1 : 0;
        std::memcpy(output->sqlvar[i].sqldata, &value, sizeof value);
        *output->sqlvar[i].sqlind = 0;
    }
}

void putName(const XSQLVAR& var, const std::string& name) {
    std::string padded = name;
    // An SQL_TEXT value carries no length of its own: it fills all 63 octets, with blanks after a
    // shorter name, and a longer name is cut. The buffer behind sqldata must have room for all of
    // them.
    padded.resize(static_cast<std::size_t>(catalogueNameLength), ' ');
    std::memcpy(var.sqldata, padded.data(), padded.size());
    *var.sqlind = 0;
}

// One counter serves databases, transactions and statements, so a handle of one kind is not
// mistaken for another's. Starting at 100 keeps clear of 0, which means no handle. A new Client
// does not reset it.
std::uint32_t nextHandle = 100;

// The next handle in the client's own handle type: a number, or a pointer on 32-bit Windows.
FB_API_HANDLE newHandle() {
    // Compiles only when both types have the same size, so no part of a handle can be lost
    // unnoticed.
    return std::bit_cast<FB_API_HANDLE>(nextHandle++);
}

}  // namespace

// A second client throws before it touches the pointer, and its destructor does not run, so the
// first one stays in place.
Client::Client() {
    if (current != nullptr) throw std::logic_error("only one fake client at a time");
    current = this;
}

Client::~Client() {
    current = nullptr;
}

// The occurrence counts from now, not from the first call: with three calls of that name already
// counted, occurrence 1 means the fourth. Setting the same call again replaces its failure, and an
// occurrence below 1 names a call already past.
void Client::failOn(const std::string& name, Failure failure, int occurrence) {
    m_failOn[name][m_counts[name] + occurrence] = std::move(failure);
}

// Numbers calls as failOn() does. whileHeld runs on the calling thread inside the client call,
// which does not go on until it returns.
void Client::holdOn(const std::string& name, std::function<void()> whileHeld, int occurrence) {
    m_holds[name][m_counts[name] + occurrence] = std::move(whileHeld);
}

void Client::holdIfAsked(const std::string& name) {
    const auto byName = m_holds.find(name);
    if (byName == m_holds.end()) return;
    // This call's number, as shouldFail() is about to count it.
    const auto held = byName->second.find(m_counts[name] + 1);
    if (held == byName->second.end()) return;
    // Moved out and erased before it runs, so the hold fires once and whileHeld may itself call
    // holdOn() without disturbing the function being run.
    const std::function<void()> whileHeld = std::move(held->second);
    byName->second.erase(held);
    whileHeld();
}

// Stands for every call of that name; a failOn() failure due on the same call takes precedence.
void Client::failAlways(const std::string& name, Failure failure) {
    m_failAlways[name] = std::move(failure);
}

// Takes effect in dsql_prepare. The name must be spelled as in the SQL, since the search is
// case-sensitive.
void Client::failOnTable(const std::string& table, Failure failure) {
    m_failOnTable[table] = std::move(failure);
}

// Writes status only on a match; otherwise the vector keeps the success that shouldFail() has just
// put there.
bool Client::readsAFailingTable(std::string_view sql, ISC_STATUS* status) {
    for (const auto& [table, failure] : m_failOnTable) {
        const std::string from = " from " + table;
        for (std::size_t at = sql.find(from); at != std::string_view::npos;
             at = sql.find(from, at + 1)) {
            const std::size_t end = at + from.size();
            // The name has to end here: for a table "item", " from items" does not count, while "
            // from item " and " from item)" do, as does the end of the text. After a longer name
            // the search goes on, since the table may still follow later in the statement.
            if (end < sql.size() && sql[end] != ' ' && sql[end] != ')') continue;
            lastFailure = failure;
            status[0] = isc_arg_gds;
            status[1] = fakeErrorCode;
            status[2] = isc_arg_end;
            return true;
        }
    }
    return false;
}

bool Client::shouldFail(const std::string& name, ISC_STATUS* status) {
    // Counts the call whether or not it fails; failOn() and holdOn() both number their calls by
    // this counter.
    const int count = ++m_counts[name];
    const Failure* failure = nullptr;
    if (auto always = m_failAlways.find(name); always != m_failAlways.end())
        failure = &always->second;
    // Looked up second, so that a failure set for this very call overrides the standing one.
    if (auto byName = m_failOn.find(name); byName != m_failOn.end())
        if (auto nth = byName->second.find(count); nth != byName->second.end())
            failure = &nth->second;
    // A code of 0 in the second element is how the client reports success, so a caller that reads
    // the vector instead of the return value sees the same outcome.
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    if (failure == nullptr) return false;
    // sqlcode, sql_interprete and interpret take their answers from this copy, not from the status
    // vector.
    lastFailure = *failure;
    status[1] = fakeErrorCode;
    return true;
}

void Client::recordCancel(Cancel cancel) {
    {
        const std::lock_guard lock(m_cancelLock);
        m_cancels.push_back(cancel);
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    m_cancelled.notify_all();
}

std::vector<Cancel> Client::cancels() const {
    const std::lock_guard lock(m_cancelLock);
    return m_cancels;
}

// The list is checked before any waiting, so a cancel recorded earlier makes this return true at
// once. It returns false when the time runs out with no cancel recorded.
bool Client::waitForCancel(std::chrono::milliseconds atMost) const {
    std::unique_lock lock(m_cancelLock);
    return m_cancelled.wait_for(lock, atMost, [this] { return !m_cancels.empty(); });
}

// Lists the calls that went through record(), in order; cancels, vax_integer, sqlcode,
// sql_interprete and interpret are not among them.
std::vector<std::string> Client::names() const {
    std::vector<std::string> out;
    for (const Call& call : calls) out.push_back(call.name);
    return out;
}

std::vector<Call> Client::callsOf(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& call : calls)
        if (call.name == name) out.push_back(call);
    return out;
}

// The lambdas capture nothing, as the conversion to function pointers demands, and look up the
// client when they are called. hasCancel is read here instead, so a test must set it before it
// asks for the table.
db::ClientApi Client::api() const {
    db::ClientApi api;
    // Every entry point has the client's calling convention (ISC_EXPORT, __stdcall on 32-bit
    // Windows), or it would not convert to the table's pointer type.
    api.attach_database = [](ISC_STATUS* status, short length, const ISC_SCHAR* name,
                             isc_db_handle* handle, short dpbLength, const ISC_SCHAR* dpb)
                              ISC_EXPORT -> ISC_STATUS {
        // A length of 0 marks a zero-terminated name. The dpb always goes by its length, because
        // it may contain zero octets.
        const std::string text =
            length == 0 ? std::string(name) : std::string(name, static_cast<std::size_t>(length));
        if (const ISC_STATUS failed =
                record(Call{"attach_database", text,
                            std::string(dpb, static_cast<std::size_t>(dpbLength))},
                       status))
            return failed;
        *handle = newHandle();
        return 0;
    };
    api.detach_database = [](ISC_STATUS* status, isc_db_handle* handle) ISC_EXPORT -> ISC_STATUS {
        // A failed detach returns before the handle is cleared, so the caller still holds it.
        if (const ISC_STATUS failed = record(Call{"detach_database"}, status)) return failed;
        *handle = 0;
        return 0;
    };
    api.database_info = [](ISC_STATUS* status, isc_db_handle*, short, const ISC_SCHAR* items,
                           short length, ISC_SCHAR* answer) ISC_EXPORT -> ISC_STATUS {
        if (const ISC_STATUS failed =
                record(Call{"database_info", std::string(1, items[0])}, status))
            return failed;
        std::memset(answer, 0, static_cast<std::size_t>(length));
        // Models a server that does not know the dialect item: the answer holds the end marker
        // alone, and the caller finds no dialect in it.
        if (items[0] == isc_info_db_sql_dialect && !client().knowsDialectItem) {
            answer[0] = isc_info_end;
            return 0;
        }
        // item, length 1 (or 4 for the attachment id), value, end
        answer[0] = items[0];
        // Lengths and values stand low octet first, and the zeros from memset serve as their high
        // octets: 4, 0 is the length 4, and 7, 0, 0, 0 is the id 7. The value starts at index 3,
        // so the end marker falls at 3 + 1 = 4 or 3 + 4 = 7.
        if (items[0] == isc_info_db_sql_dialect) {
            answer[1] = 1;
            answer[3] = static_cast<char>(client().databaseDialect);
            answer[4] = isc_info_end;
        } else {
            answer[1] = 4;
            answer[3] = 7;
            answer[7] = isc_info_end;
        }
        return 0;
    };
    // Puts the value together low octet first on any machine: 1, 2 gives 1 + 2 * 256 = 513.
    // Without the step through unsigned char, an octet such as FF would spread its sign over the
    // higher ones. ISC_LONG has room for four octets.
    api.vax_integer = [](const ISC_SCHAR* bytes, short length) ISC_EXPORT -> ISC_LONG {
        ISC_LONG value = 0;
        for (short i = 0; i < length; ++i)
            value |= static_cast<ISC_LONG>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        return value;
    };
    api.start_multiple = [](ISC_STATUS* status, isc_tr_handle* handle, short count, void* entries)
                             ISC_EXPORT -> ISC_STATUS {
        // The entries arrive untyped, laid out as db::TransactionEntry. Only the first one's tpb
        // is kept; count goes into option, where a test can check it.
        const auto* entry = static_cast<const db::TransactionEntry*>(entries);
        Call call{"start_multiple",
                  {},
                  std::string(entry->tpb, static_cast<std::size_t>(entry->tpbLength))};
        call.option = count;
        if (const ISC_STATUS failed = record(std::move(call), status)) return failed;
        *handle = newHandle();
        return 0;
    };
    api.commit_retaining = [](ISC_STATUS* status, isc_tr_handle*) ISC_EXPORT -> ISC_STATUS {
        // The handle stays as it is, because a retaining commit leaves the transaction open; the
        // rollback below clears it.
        return record(Call{"commit_retaining"}, status);
    };
    api.rollback_transaction = [](ISC_STATUS* status, isc_tr_handle* handle)
                                   ISC_EXPORT -> ISC_STATUS {
        if (const ISC_STATUS failed = record(Call{"rollback_transaction"}, status)) return failed;
        *handle = 0;
        return 0;
    };
    api.dsql_alloc_statement2 = [](ISC_STATUS* status, isc_db_handle*, isc_stmt_handle* handle)
                                    ISC_EXPORT -> ISC_STATUS {
        if (const ISC_STATUS failed = record(Call{"dsql_alloc_statement2"}, status)) return failed;
        *handle = newHandle();
        return 0;
    };
    api.dsql_prepare = [](ISC_STATUS* status, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                          const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* output)
                           ISC_EXPORT -> ISC_STATUS {
        Call call{"dsql_prepare", sql};
        call.dialect = dialect;
        if (const ISC_STATUS failed = record(std::move(call), status)) return failed;
        Client& fake = client();
        // Comes after record(), so the prepare is already logged and counted when the table makes
        // it fail. The flags below then keep their values from the statement before.
        if (fake.readsAFailingTable(sql, status)) return fakeErrorCode;
        // The flags belong to the client, not to a statement handle: describe, execute and fetch
        // follow the latest prepare, whichever handle they are given. Preparing a second statement
        // before the first one's rows are read changes what those fetches deliver.
        fake.preparedIndexedKeys = std::strstr(sql, "from rdb$indices") != nullptr;
        fake.preparedFirstRows = std::strncmp(sql, "select count(*), max(", 21) == 0;
        fake.preparedAttachments = std::strstr(sql, "from mon$attachments") != nullptr;
        // Each "suspend;" in the block stands for one row, so a block with three of them delivers
        // three. The 43 here and the 21 above are the lengths of the prefixes compared and must
        // change with them.
        fake.preparedRaises =
            std::strncmp(sql, "execute block returns (n integer, v bigint)", 43) == 0
                ? occurrences(sql, "suspend;")
                : 0;
        // Raises, attachments and indexed keys return before the column queue is reached, so
        // preparing them uses up none of the columns lined up for the tables.
        if (fake.preparedRaises > 0) {
            if (output != nullptr) describeRaises(output);
            return 0;
        }
        if (fake.preparedAttachments) {
            if (output != nullptr) describeAttachments(output);
            return 0;
        }
        if (fake.preparedIndexedKeys) {
            if (output != nullptr) describeIndexedKeys(output);
            return 0;
        }
        // The key columns' types, which a fix reads before its first table: no rows (the types
        // stay unknown), and the columns the test lined up are left for the tables.
        if (std::strstr(sql,
                        "f.rdb$character_length, f.rdb$field_length from rdb$relation_fields") !=
            nullptr) {
            fake.prepared = Column{};
            fake.prepared.noRow = true;
        } else if (fake.nextColumns.empty()) {
            fake.prepared = fake.column;
        } else {
            // Taken at prepare, so one queued column serves all executions of the statement. With
            // the queue empty, the standing column is used instead.
            fake.prepared = fake.nextColumns.front();
            fake.nextColumns.pop_front();
        }
        if (fake.preparedFirstRows) {
            if (output != nullptr) describeFirstRows(output, fake.prepared);
            return 0;
        }
        if (output != nullptr) {
            // One column fits into any XSQLDA, which is declared with one sqlvar, so sqln needs no
            // check here.
            const Column& column = fake.prepared;
            output->sqld = 1;
            XSQLVAR& var = output->sqlvar[0];
            var.sqltype = static_cast<short>(column.sqlType | 1);
            var.sqlscale = column.scale;
            var.sqllen = static_cast<short>(column.data.size());
        }
        return 0;
    };
    api.dsql_sql_info = [](ISC_STATUS* status, isc_stmt_handle*, short, const ISC_SCHAR*,
                           short length, ISC_SCHAR* answer) ISC_EXPORT -> ISC_STATUS {
        if (const ISC_STATUS failed = record(Call{"dsql_sql_info"}, status)) return failed;
        std::memset(answer, 0, static_cast<std::size_t>(length));
        // The answer is the same for every statement: the item, the length 4 in two octets, the
        // value in four, and the end marker at index 7. The buffer needs at least eight octets.
        answer[0] = isc_info_sql_stmt_type;
        answer[1] = 4;
        answer[3] = isc_info_sql_stmt_select;
        answer[7] = isc_info_end;
        return 0;
    };
    api.dsql_describe = [](ISC_STATUS* status, isc_stmt_handle*, unsigned short dialect,
                           XSQLDA* output) ISC_EXPORT -> ISC_STATUS {
        Call call{"dsql_describe"};
        call.dialect = dialect;
        if (const ISC_STATUS failed = record(std::move(call), status)) return failed;
        // Serves a caller whose first XSQLDA was too small for the columns. For a statement of a
        // single plain column output is left untouched.
        if (client().preparedIndexedKeys) describeIndexedKeys(output);
        if (client().preparedAttachments) describeAttachments(output);
        if (client().preparedFirstRows) describeFirstRows(output, client().prepared);
        if (client().preparedRaises > 0) describeRaises(output);
        return 0;
    };
    api.dsql_execute = [](ISC_STATUS* status, isc_tr_handle*, isc_stmt_handle*,
                          unsigned short dialect, const XSQLDA*) ISC_EXPORT -> ISC_STATUS {
        Call call{"dsql_execute"};
        call.dialect = dialect;
        if (const ISC_STATUS failed = record(std::move(call), status)) return failed;
        // Rewinds what the fetches advance, so executing again delivers rows from the start
        // without another prepare. Columns already taken from nextColumns do not come back.
        client().rowDelivered = false;
        client().nextIndexedKey = 0;
        client().raisesDelivered = 0;
        return 0;
    };
    api.dsql_fetch = [](ISC_STATUS* status, isc_stmt_handle*, unsigned short dialect,
                        const XSQLDA* output) ISC_EXPORT -> ISC_STATUS {
        Call call{"dsql_fetch"};
        call.dialect = dialect;
        if (const ISC_STATUS failed = record(std::move(call), status)) return failed;
        Client& fake = client();
        if (fake.preparedAttachments) {
            // 100 is the client's answer for the end of the cursor, not an error; the status
            // vector still says success.
            if (fake.rowDelivered) return 100;
            fake.rowDelivered = true;
            putOwnAttachment(output);
            return 0;
        }
        if (fake.preparedRaises > 0) {
            if (fake.raisesDelivered >= fake.preparedRaises) return 100;
            const auto position = static_cast<std::int32_t>(fake.raisesDelivered++);
            // Raises take their values at fetch, one queued column per row, and fall back on the
            // standing column: with two columns queued and three raises, the third row holds the
            // standing one's value.
            Column value = fake.column;
            if (!fake.nextColumns.empty()) {
                value = fake.nextColumns.front();
                fake.nextColumns.pop_front();
            }
            // The column was described as BIGINT, so a value of two or four octets is widened to
            // eight before it is copied.
            const std::int64_t left = columnValue(value);
            std::memcpy(output->sqlvar[0].sqldata, &position, sizeof position);
            *output->sqlvar[0].sqlind = 0;
            std::memcpy(output->sqlvar[1].sqldata, &left, sizeof left);
            *output->sqlvar[1].sqlind = 0;
            return 0;
        }
        if (fake.preparedIndexedKeys) {
            // Keys come in the order of indexedKeys; an empty list ends the cursor at the first
            // fetch.
            if (fake.nextIndexedKey >= fake.indexedKeys.size()) return 100;
            const IndexedKey& key = fake.indexedKeys[fake.nextIndexedKey++];
            putName(output->sqlvar[0], key.table);
            putName(output->sqlvar[1], key.column);
            std::memcpy(output->sqlvar[2].sqldata, &key.fieldType, sizeof key.fieldType);
            *output->sqlvar[2].sqlind = 0;
            return 0;
        }
        const Column& column = fake.prepared;
        // One row per execution, then the end of the cursor.
        if (column.noRow || client().rowDelivered) return 100;
        client().rowDelivered = true;
        if (fake.preparedFirstRows) {
            std::memcpy(output->sqlvar[0].sqldata, &fake.firstRowsCount,
                        sizeof fake.firstRowsCount);
            *output->sqlvar[0].sqlind = 0;
        }
        // The key is the second column of a first rows select and the only column of a plain one,
        // so the code below serves both.
        const XSQLVAR& var = output->sqlvar[fake.preparedFirstRows ? 1 : 0];
        *var.sqlind = column.isNull ? -1 : 0;
        // A VARCHAR value starts with its length in two octets: "abc" is written as 3 and then the
        // text, five octets in all, so the buffer needs two more than sqllen. The mask ignores the
        // nullable bit.
        if ((column.sqlType & ~1) == SQL_VARYING) {
            const auto length = static_cast<short>(column.data.size());
            std::memcpy(var.sqldata, &length, sizeof length);
            std::memcpy(var.sqldata + 2, column.data.data(), column.data.size());
        } else {
            std::memcpy(var.sqldata, column.data.data(), column.data.size());
        }
        return 0;
    };
    api.dsql_free_statement = [](ISC_STATUS* status, isc_stmt_handle* handle, unsigned short option)
                                  ISC_EXPORT -> ISC_STATUS {
        Call call{"dsql_free_statement"};
        call.option = option;
        if (const ISC_STATUS failed = record(std::move(call), status)) return failed;
        // Only a drop ends the statement. After DSQL_close the handle must remain, because closing
        // the cursor leaves the statement ready to execute again.
        if (option == DSQL_drop) *handle = 0;
        return 0;
    };
    api.dsql_execute_immediate =
        [](ISC_STATUS* status, isc_db_handle*, isc_tr_handle*, unsigned short length,
           const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA*) ISC_EXPORT -> ISC_STATUS {
        Call call{"dsql_execute_immediate",
                  length == 0 ? std::string(sql) : std::string(sql, length)};
        call.dialect = dialect;
        // Keeps the length as it was given: 0 says that the text came zero-terminated, which the
        // stored text alone does not show.
        call.option = length;
        return record(std::move(call), status);
    };
    api.sqlcode = [](const ISC_STATUS*) ISC_EXPORT -> ISC_LONG {
        // Ignores the vector it is given and answers for the latest failure. Reading an error is
        // not recorded, so it does not shift the call numbers that failOn() relies on.
        return static_cast<ISC_LONG>(client().lastFailure.sqlCode);
    };
    api.sql_interprete = [](short, ISC_SCHAR* buffer, short length) ISC_EXPORT {
        // strncpy writes no end mark when the text fills the room, hence the zero set afterwards.
        // The length must be at least 1.
        std::strncpy(buffer, client().lastFailure.sqlCodeText.c_str(),
                     static_cast<std::size_t>(length) - 1);
        buffer[length - 1] = '\0';
    };
    if (hasCancel)
        api.cancel_operation = [](ISC_STATUS* status, isc_db_handle* handle, ISC_USHORT option)
                                   ISC_EXPORT -> ISC_STATUS {
            // Not through record(): it comes from another thread while a call is held.
            client().recordCancel({handleNumber(*handle), option});
            status[0] = isc_arg_gds;
            status[1] = 0;
            status[2] = isc_arg_end;
            return 0;
        };
    api.interpret = [](ISC_SCHAR* buffer, unsigned int length, const ISC_STATUS** vector)
                        ISC_EXPORT -> ISC_LONG {
        // The first call starts at the status vector itself; later calls continue the texts.
        static const ISC_STATUS continued[] = {isc_arg_string, 0, isc_arg_end};
        // A vector that starts with isc_arg_gds is a failure read from its beginning. After each
        // text the caller's pointer is moved to continued, which starts with isc_arg_string, so
        // the next call goes on to the next text. With two texts the calls deliver the first, the
        // second and then 0. The array is static because the caller keeps the pointer after the
        // return.
        if ((*vector)[0] == isc_arg_gds) client().interpretPosition = 0;
        const auto& texts = client().lastFailure.statusTexts;
        if (client().interpretPosition >= texts.size()) return 0;
        const std::string& text = texts[client().interpretPosition++];
        std::strncpy(buffer, text.c_str(), length - 1);
        buffer[length - 1] = '\0';
        *vector = continued;
        // Gives the length after any cut. An empty text would give 0, which reads as the end of
        // the texts.
        return static_cast<ISC_LONG>(std::strlen(buffer));
    };
    return api;
}

}  // namespace fake
