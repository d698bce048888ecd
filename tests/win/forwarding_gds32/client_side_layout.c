/* The Linux client's side of the forwarded layout: ibase.h as the host compiler sees it for
 * x86-64 Linux, the header libfbclient.so.2 is built from. Compiled only, never linked. */
#include "client_layout.h"

#include <ibase.h>

FWD_CHECK_SCALARS(isc_db_handle, ISC_STATUS, ISC_LONG);
FWD_STATIC_ASSERT(sizeof(isc_tr_handle) == 4 && sizeof(isc_stmt_handle) == 4,
                  "every handle is 32-bit");
FWD_CHECK_XSQLVAR(XSQLVAR);
FWD_CHECK_XSQLDA(XSQLDA);
