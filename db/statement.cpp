/*
 * Runs one SQL text through the client's entry points and brings its rows back as raw column
 * bytes. A run checks the connection and transaction, prepares the text, binds a buffer to each
 * column and executes; fetches then fill those buffers, from which values are copied out. The
 * output area must therefore live until the last fetch. m_open records that a select's cursor
 * awaits closing, and m_rowCount tells whether the stored first column belongs to the latest run.
 * Errors pass through check(), except in the destructor.
 */
#include "statement.h"

#include "connection.h"
#include "internal/check.h"
#include "internal/client_api.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace db {

namespace {

constexpr int fetchedRow = 0;
// The end of the rows is a status above 0, so it must be tested before check(), which would raise
// it as an error.
constexpr int noMoreRows = 100;

}  // namespace

// An output descriptor with room for a given number of columns, and a buffer per column.
class Statement::OutputArea {
public:
    explicit OutputArea(short columns) { resize(columns); }

    // Wipes the earlier description and buffer pointers and may move the memory, so the columns
    // must be described and bound again afterwards. sqln is the room offered; the client reports
    // the real number of columns in sqld.
    void resize(short columns) {
        m_memory.assign(XSQLDA_LENGTH(columns), std::byte{});
        descriptor()->version = SQLDA_VERSION1;
        descriptor()->sqln = columns;
    }
    XSQLDA* descriptor() { return reinterpret_cast<XSQLDA*>(m_memory.data()); }

    // Points every described column at a buffer of its own size.
    void bindBuffers() {
        XSQLDA* area = descriptor();
        // Both lists get their final size before any address is taken, since growing them later
        // would leave the descriptor with dangling pointers.
        m_buffers.assign(static_cast<std::size_t>(area->sqld), {});
        m_indicators.assign(static_cast<std::size_t>(area->sqld), 0);
        for (short i = 0; i < area->sqld; ++i) {
            XSQLVAR& column = area->sqlvar[i];
            const bool varying = (column.sqltype & ~1) == SQL_VARYING;
            // A varying column carries a two-byte length in front that sqllen does not count. With
            // sqllen 20 it gets 20 + 2 + 8 = 30 bytes, any other type 28.
            m_buffers[i].assign(static_cast<std::size_t>(column.sqllen) + (varying ? 2 : 0) + 8, 0);
            column.sqldata = m_buffers[i].data();
            column.sqlind = &m_indicators[i];
        }
    }

    // The first column of the fetched row, as delivered.
    ColumnValue firstColumn() { return column(0); }

    // Every column of the fetched row, as delivered.
    std::vector<ColumnValue> row() {
        std::vector<ColumnValue> values;
        for (short i = 0; i < descriptor()->sqld; ++i) values.push_back(column(i));
        return values;
    }

    // Copies the value out, because the next fetch overwrites the buffer. The lowest bit of
    // sqltype only says that the column may be null, so it is masked off the type and the
    // indicator is read only when it is set. A null leaves data empty.
    ColumnValue column(short index) {
        const XSQLVAR& column = descriptor()->sqlvar[index];
        ColumnValue value;
        value.sqlType = column.sqltype & ~1;
        value.scale = column.sqlscale;
        value.isNull = (column.sqltype & 1) != 0 && *column.sqlind < 0;
        if (value.isNull) return value;
        if (value.sqlType == SQL_VARYING) {
            short length = 0;
            std::memcpy(&length, column.sqldata, sizeof length);
            value.data.assign(column.sqldata + 2, static_cast<std::size_t>(length));
        } else {
            // Other types are taken at full declared width: a fixed-length text keeps its padding,
            // and a number stays in its binary form.
            value.data.assign(column.sqldata, static_cast<std::size_t>(column.sqllen));
        }
        return value;
    }

private:
    std::vector<std::byte> m_memory;
    std::vector<std::vector<char>> m_buffers;
    std::vector<short> m_indicators;
};

Statement::Statement(Transaction& transaction)
    : m_transaction(transaction), m_database(transaction.defaultDatabase()) {}

Statement::~Statement() {
    // An open select is closed first, then the statement dropped; nothing is raised here.
    if (m_open) {
        const ClientApi& api = m_database.library().api();
        ISC_STATUS_ARRAY status{};
        // The status is left unread, since an exception leaving a destructor would end the
        // program.
        api.dsql_free_statement(status, m_handle.slot(api), DSQL_close);
    }
    m_handle.reset();
}

void Statement::setSql(std::string sql) {
    drop();
    m_sql = std::move(sql);
}

// Clears m_open without a separate close call, since the cursor goes with the handle. With the row
// count at 0, firstColumn() refuses the old value.
void Statement::drop() noexcept {
    m_handle.reset();
    m_open = false;
    m_rowCount = 0;
}

unsigned short Statement::dialect() const noexcept {
    return static_cast<unsigned short>(m_database.sqlDialect());
}

void Statement::checkReady() const {
    if (!m_database.connected()) throw notOpenError(m_database.dottedName());
    if (!m_transaction.active()) throw notActiveError(m_transaction.dottedName());
    m_database.checkNotCancelled();
}

// m_open is set only after execute() succeeds, so a failed run leaves no cursor marked for
// closing. False means there are no rows to fetch.
bool Statement::openQuery(OutputArea& output) {
    checkReady();
    if (m_open) close();
    m_rowCount = 0;
    const bool isSelect = prepare(output);
    execute();
    m_open = isSelect;
    return isSelect;
}

// Fetches one row at most and leaves a select's cursor open until close(), the next run, drop() or
// the destructor.
void Statement::execQuery() {
    OutputArea output(1);
    if (openQuery(output)) fetchFirstRow(output);
}

// Runs the text without a statement handle, so any earlier one is dropped first. The length 0
// tells the client that the text ends at its null character.
void Statement::executeImmediate() {
    checkReady();
    drop();
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    check(api,
          api.dsql_execute_immediate(status, m_database.handle(), m_transaction.handle(), 0,
                                     m_sql.c_str(), dialect(), nullptr),
          status, {});
}

// Allocates the statement when needed, prepares the text, describes its columns into output
// and tells whether it is a select.
bool Statement::prepare(OutputArea& output) {
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    // The handle is kept between runs of the same text; setSql() drops it.
    if (!m_handle)
        check(api, api.dsql_alloc_statement2(status, m_database.handle(), m_handle.slot(api)),
              status, {});
    check(api,
          api.dsql_prepare(status, m_transaction.handle(), m_handle.slot(api), 0, m_sql.c_str(),
                           dialect(), output.descriptor()),
          status, {});

    const std::array<char, 1> typeItem{isc_info_sql_stmt_type};
    std::array<char, 16> typeAnswer{};
    check(api,
          api.dsql_sql_info(status, m_handle.slot(api), static_cast<short>(typeItem.size()),
                            typeItem.data(), static_cast<short>(typeAnswer.size()),
                            typeAnswer.data()),
          status, {});
    // The answer holds the item code, a two-byte length, then the value, least significant byte
    // first. A length of 04 00 followed by 01 00 00 00 reads as type 1, a select.
    const bool isSelect =
        typeAnswer[0] == isc_info_sql_stmt_type &&
        api.vax_integer(typeAnswer.data() + 3,
                        static_cast<short>(api.vax_integer(typeAnswer.data() + 1, 2))) ==
            isc_info_sql_stmt_select;

    // The select of the run has one column; a wider one is described again in full.
    if (output.descriptor()->sqld > output.descriptor()->sqln) {
        // With room for one column and three in the select, sqld is 3 and sqln is 1, so only the
        // first was described.
        output.resize(output.descriptor()->sqld);
        check(api, api.dsql_describe(status, m_handle.slot(api), dialect(), output.descriptor()),
              status, {});
    }
    output.bindBuffers();
    return isSelect;
}

void Statement::execute() {
    m_database.checkNotCancelled();  // cancelled while it was prepared
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    check(api,
          api.dsql_execute(status, m_transaction.handle(), m_handle.slot(api), dialect(), nullptr),
          status, {});
}

void Statement::fetchFirstRow(OutputArea& output) {
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS fetched =
        api.dsql_fetch(status, m_handle.slot(api), dialect(), output.descriptor());
    // No row is not an error: m_rowCount stays at the 0 set by openQuery().
    if (fetched == noMoreRows) return;
    if (fetched != fetchedRow) check(api, fetched, status, {});
    m_rowCount = 1;
    m_firstColumn = output.firstColumn();
}

std::vector<std::vector<ColumnValue>> Statement::selectRows() {
    std::vector<std::vector<ColumnValue>> rows;
    selectRows(rows);
    return rows;
}

// Appends to rows and keeps what they already held. If a fetch fails or the run is cancelled, the
// rows read so far stay and the cursor remains marked open.
void Statement::selectRows(std::vector<std::vector<ColumnValue>>& rows) {
    OutputArea output(1);
    const std::size_t before = rows.size();
    // Reset here too, because openQuery() can throw in checkReady() before its own reset and would
    // leave the previous run's count.
    m_rowCount = 0;
    if (!openQuery(output)) return;
    const ClientApi& api = m_database.library().api();
    for (;;) {
        m_database.checkNotCancelled();
        ISC_STATUS_ARRAY status{};
        const ISC_STATUS fetched =
            api.dsql_fetch(status, m_handle.slot(api), dialect(), output.descriptor());
        if (fetched == noMoreRows) break;
        if (fetched != fetchedRow) check(api, fetched, status, {});
        rows.push_back(output.row());
        // If rows came in with 5 entries, the sixth is this run's first.
        if (rows.size() == before + 1) m_firstColumn = rows.back().front();
        ++m_rowCount;
    }
    close();
}

// The reference is to the statement's own copy, which a later run overwrites. It remains readable
// after close(), which leaves the row count alone.
const ColumnValue& Statement::firstColumn() const {
    if (m_rowCount == 0) throw ClientError("Invalid data conversion.");
    return m_firstColumn;
}

void Statement::close() {
    if (!m_open) return;
    // Cleared before the call, so that a close that fails is not tried again by the next run or
    // the destructor.
    m_open = false;
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    check(api, api.dsql_free_statement(status, m_handle.slot(api), DSQL_close), status, {});
}

}  // namespace db
