#pragma once

// gds32.dll exports its entry points __stdcall on 32-bit Windows (ISC_EXPORT in ibase.h): the
// called function takes its arguments off the stack. A table pointer of another convention
// would compile and link, and then corrupt the stack at the first call. These checks make
// such a table fail to compile instead. On 64-bit Windows there is one convention, and the
// checks hold trivially.
#include "internal/client_api.h"

#include <type_traits>

namespace db {

/// True for a pointer to a function with the client's calling convention.
template <typename T>
struct HasClientConvention : std::false_type {};
template <typename Result, typename... Arguments>
struct HasClientConvention<Result(ISC_EXPORT*)(Arguments...)> : std::true_type {};
template <typename T>
inline constexpr bool hasClientConvention = HasClientConvention<T>::value;

static_assert(hasClientConvention<decltype(ClientApi::attach_database)>);
static_assert(hasClientConvention<decltype(ClientApi::detach_database)>);
static_assert(hasClientConvention<decltype(ClientApi::database_info)>);
static_assert(hasClientConvention<decltype(ClientApi::vax_integer)>);
static_assert(hasClientConvention<decltype(ClientApi::start_multiple)>);
static_assert(hasClientConvention<decltype(ClientApi::commit_retaining)>);
static_assert(hasClientConvention<decltype(ClientApi::rollback_transaction)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_alloc_statement2)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_prepare)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_sql_info)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_describe)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_execute)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_fetch)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_free_statement)>);
static_assert(hasClientConvention<decltype(ClientApi::dsql_execute_immediate)>);
static_assert(hasClientConvention<decltype(ClientApi::sqlcode)>);
static_assert(hasClientConvention<decltype(ClientApi::sql_interprete)>);
static_assert(hasClientConvention<decltype(ClientApi::interpret)>);
static_assert(hasClientConvention<decltype(ClientApi::cancel_operation)>);
static_assert(sizeof(ClientApi) == 19 * sizeof(void*),
              "an entry point was added to ClientApi: add its check above");

}  // namespace db
