#pragma once

// The one place besides the layer's own .cpp files that sees ibase.h: the table of client
// entry points, which tests fill with recording doubles.
#include <ibase.h>

namespace db {

/// Every entry point of the client library that the program calls, resolved all at once.
struct ClientApi {
    decltype(&isc_attach_database) attach_database = nullptr;
    decltype(&isc_detach_database) detach_database = nullptr;
    decltype(&isc_database_info) database_info = nullptr;
    decltype(&isc_vax_integer) vax_integer = nullptr;
    decltype(&isc_start_multiple) start_multiple = nullptr;
    decltype(&isc_commit_retaining) commit_retaining = nullptr;
    decltype(&isc_rollback_transaction) rollback_transaction = nullptr;
    decltype(&isc_dsql_alloc_statement2) dsql_alloc_statement2 = nullptr;
    decltype(&isc_dsql_prepare) dsql_prepare = nullptr;
    decltype(&isc_dsql_sql_info) dsql_sql_info = nullptr;
    decltype(&isc_dsql_describe) dsql_describe = nullptr;
    decltype(&isc_dsql_execute) dsql_execute = nullptr;
    decltype(&isc_dsql_fetch) dsql_fetch = nullptr;
    decltype(&isc_dsql_free_statement) dsql_free_statement = nullptr;
    decltype(&isc_dsql_execute_immediate) dsql_execute_immediate = nullptr;
    decltype(&isc_sqlcode) sqlcode = nullptr;
    decltype(&isc_sql_interprete) sql_interprete = nullptr;
    decltype(&fb_interpret) interpret = nullptr;
};

/// One entry of isc_start_multiple's block, laid out as the client reads it.
struct TransactionEntry {
    isc_db_handle* database;
    int tpbLength;
    const char* tpb;
};

}  // namespace db
