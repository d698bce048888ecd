#pragma once

// The one place besides the layer's own .cpp files that sees ibase.h: the table of client
// entry points, which tests fill with recording doubles.
// client_entry.h is the platform's own (internal/posix/, internal/windows/), on the include
// path of the layer and of its tests.
#include "client_entry.h"

#include <ibase.h>

namespace db {

/// Every entry point of the client library that the program calls, resolved all at once. Each
/// call through the table runs as the platform's client_entry.h says (on Linux, in the
/// client's locale).
struct ClientApi {
    ClientEntry<decltype(&isc_attach_database)> attach_database{};
    ClientEntry<decltype(&isc_detach_database)> detach_database{};
    ClientEntry<decltype(&isc_database_info)> database_info{};
    ClientEntry<decltype(&isc_vax_integer)> vax_integer{};
    ClientEntry<decltype(&isc_start_multiple)> start_multiple{};
    ClientEntry<decltype(&isc_commit_retaining)> commit_retaining{};
    ClientEntry<decltype(&isc_rollback_transaction)> rollback_transaction{};
    ClientEntry<decltype(&isc_dsql_alloc_statement2)> dsql_alloc_statement2{};
    ClientEntry<decltype(&isc_dsql_prepare)> dsql_prepare{};
    ClientEntry<decltype(&isc_dsql_sql_info)> dsql_sql_info{};
    ClientEntry<decltype(&isc_dsql_describe)> dsql_describe{};
    ClientEntry<decltype(&isc_dsql_execute)> dsql_execute{};
    ClientEntry<decltype(&isc_dsql_fetch)> dsql_fetch{};
    ClientEntry<decltype(&isc_dsql_free_statement)> dsql_free_statement{};
    ClientEntry<decltype(&isc_dsql_execute_immediate)> dsql_execute_immediate{};
    ClientEntry<decltype(&isc_sqlcode)> sqlcode{};
    ClientEntry<decltype(&isc_sql_interprete)> sql_interprete{};
    ClientEntry<decltype(&fb_interpret)> interpret{};
    /// Absent (null) in a client library that lacks it, as old gds32.dll does: then a
    /// statement cannot be cancelled from another thread.
    ClientEntry<decltype(&fb_cancel_operation)> cancel_operation{};
};

/// One entry of isc_start_multiple's block, laid out as the client reads it.
struct TransactionEntry {
    isc_db_handle* database;
    int tpbLength;
    const char* tpb;
};

}  // namespace db
