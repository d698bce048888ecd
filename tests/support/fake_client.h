#pragma once

// A recording stand-in for the Firebird client library: a table of entry points that
// remembers every call with the blocks, texts and dialect it was given, answers like the
// client does, and fails the calls a test chooses with the status texts it chooses.
#include "db/client_library.h"
#include "db/internal/client_api.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

/// One call of the client library as the program made it.
struct Call {
    explicit Call(std::string callName, std::string callText = {}, std::string callBlock = {})
        : name(std::move(callName)), text(std::move(callText)), block(std::move(callBlock)) {}
    std::string name;   // the entry point without its isc_ prefix: "attach_database", ...
    std::string text;   // the database name or the statement text, where the call has one
    std::string block;  // the DPB or TPB, where the call has one
    int dialect = -1;   // the dialect argument, where the call has one
    int option = -1;    // the option of dsql_free_statement (DSQL_close or DSQL_drop)
};

/// What a failing call reports: its SQL code and texts.
struct Failure {
    long sqlCode = -902;
    std::string sqlCodeText = "Unsuccessful execution caused by a system error";
    std::vector<std::string> statusTexts = {"Failed on purpose"};
};

/// The first column the fake select delivers, as the client would describe and fetch it.
struct Column {
    short sqlType = SQL_LONG;
    short scale = 0;
    bool isNull = false;
    std::string data = std::string("\0\0\0\0", 4);
    bool noRow = false;  // the fetch returns no row at all
};

/// One row of the catalogue's indexed integer keys: a table, its key column, the column's type
/// code (7 SMALLINT, 8 INTEGER, 16 BIGINT).
struct IndexedKey {
    std::string table;
    std::string column;
    short fieldType = 8;
};

/// The stored octets of a number, as the client delivers them.
template <typename T>
std::string raw(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

/// One call of fb_cancel_operation: the attachment handle it was given and its option.
struct Cancel {
    std::uint64_t attachment = 0;
    int option = -1;
};

/// The fake client. Only one may exist at a time: the entry points find it through a
/// process-wide pointer, since they must be plain functions.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// The entry point table, for db::ClientLibrary.
    [[nodiscard]] db::ClientApi api() const;
    /// A library that is this fake.
    [[nodiscard]] db::ClientLibrary library() const { return db::ClientLibrary(api()); }

    /// The n-th call (from 1) of the named entry point fails with the failure given.
    void failOn(const std::string& name, Failure failure = {}, int occurrence = 1);
    /// Every call of the named entry point from now on fails.
    void failAlways(const std::string& name, Failure failure = {});
    /// Holds the n-th call (from 1) of the named entry point from now on: whileHeld runs
    /// inside that call, before it answers (or fails as told), and the call goes on once it
    /// returns. What the user or the system does while the program waits in a call.
    void holdOn(const std::string& name, std::function<void()> whileHeld, int occurrence = 1);
    /// Every statement that reads from the table (" from TABLE" in its text) fails at prepare,
    /// as where the database has no such table: whichever way its key is read.
    void failOnTable(const std::string& table, Failure failure);

    /// The calls of fb_cancel_operation so far, from whichever thread made them.
    [[nodiscard]] std::vector<Cancel> cancels() const;
    /// A handle as a number, whether the client's handles are numbers or pointers.
    static std::uint64_t handleNumber(isc_db_handle handle) {
        std::uint64_t number = 0;
        std::memcpy(&number, &handle, sizeof handle);
        return number;
    }
    /// Waits until fb_cancel_operation was called, at most the time given; true when it was.
    bool waitForCancel(std::chrono::milliseconds atMost) const;

    /// The names of the calls so far, in order.
    [[nodiscard]] std::vector<std::string> names() const;
    /// The calls so far with the given name.
    [[nodiscard]] std::vector<Call> callsOf(const std::string& name) const;
    void clear() { calls.clear(); }

    std::vector<Call> calls;
    int databaseDialect = 3;       // what isc_info_db_sql_dialect answers
    bool knowsDialectItem = true;  // false: the server answers with isc_info_end instead
    bool hasCancel = true;         // false: a library without fb_cancel_operation (old gds32)
    Column column;                 // what a select delivers
    /// What the next selects deliver instead, one each in order from its prepare on; once
    /// they are used up, `column` again.
    std::deque<Column> nextColumns;
    /// What a select over the system tables' indexes (rdb$indices) delivers, one row each,
    /// as CHAR(63), CHAR(63), SMALLINT; such a select leaves `column` and `nextColumns` alone.
    std::vector<IndexedKey> indexedKeys;
    /// What a select of a table's first rows ("select count(*), max(k) from (select first ...")
    /// delivers: this count, then `column` (or the next of `nextColumns`) as the largest key
    /// among them.
    std::int64_t firstRowsCount = 1;

    // Used by the entry points.
    void holdIfAsked(const std::string& name);
    bool shouldFail(const std::string& name, ISC_STATUS* status);
    bool readsAFailingTable(std::string_view sql, ISC_STATUS* status);
    Failure lastFailure;
    std::size_t interpretPosition = 0;
    Column prepared;                   // what the statement prepared last delivers
    bool rowDelivered = false;         // the open cursor has given its one row
    bool preparedIndexedKeys = false;  // the statement prepared last reads indexedKeys
    bool preparedFirstRows = false;    // the statement prepared last reads the first rows
    bool preparedAttachments = false;  // ... reads mon$attachments: the own one alone, as SYSDBA
    std::size_t nextIndexedKey = 0;    // its cursor
    /// The statement prepared last is a block of this many raises ("execute block returns (n
    /// integer, v bigint)"): a row each, its position and the value it left, taken as a
    /// select's value is (the next of `nextColumns`, else `column`).
    std::size_t preparedRaises = 0;
    std::size_t raisesDelivered = 0;  // its cursor
    void recordCancel(Cancel cancel);

private:
    std::map<std::string, std::map<int, Failure>> m_failOn;
    std::map<std::string, Failure> m_failAlways;
    std::map<std::string, Failure> m_failOnTable;
    std::map<std::string, std::map<int, std::function<void()>>> m_holds;
    std::map<std::string, int> m_counts;
    // fb_cancel_operation comes from another thread than the program's other calls.
    mutable std::mutex m_cancelLock;
    mutable std::condition_variable m_cancelled;
    std::vector<Cancel> m_cancels;
};

}  // namespace fake
