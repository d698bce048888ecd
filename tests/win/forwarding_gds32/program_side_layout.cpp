// The program's side of the forwarded layout: ibase.h as MinGW-w64 sees it for 64-bit Windows,
// and the entry of isc_start_multiple as the layer writes it. Compiled into the Windows build
// beside the forwarder; it holds no code.
#include "client_layout.h"

#include "db/internal/client_api.h"

FWD_CHECK_SCALARS(isc_db_handle, ISC_STATUS, ISC_LONG);
static_assert(sizeof(isc_tr_handle) == 4 && sizeof(isc_stmt_handle) == 4, "every handle is 32-bit");
FWD_CHECK_XSQLVAR(XSQLVAR);
FWD_CHECK_XSQLDA(XSQLDA);
FWD_CHECK_TRANSACTION_ENTRY(db::TransactionEntry, database, tpbLength, tpb);
