// The compile-time check of the entry-point table's calling convention must tell the
// conventions apart where they differ: on 32-bit Windows a cdecl pointer (what a plain
// function or lambda gives) is not the client's __stdcall one. Compiling this is the test.
#include "db/windows_calling_convention.h"

namespace {

using AttachByClientConvention = decltype(db::ClientApi::attach_database);
using AttachAsCdecl = ISC_STATUS (*)(ISC_STATUS*, short, const ISC_SCHAR*, isc_db_handle*, short,
                                     const ISC_SCHAR*);

static_assert(db::hasClientConvention<AttachByClientConvention>);
static_assert(db::hasClientConvention<decltype(&isc_attach_database)>);
static_assert(!db::hasClientConvention<int>);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(!db::hasClientConvention<AttachAsCdecl>,
              "a cdecl pointer must not pass for the client's __stdcall one");
static_assert(!std::is_convertible_v<AttachAsCdecl, AttachByClientConvention>);
#else
// One calling convention: the plain pointer is the client's.
static_assert(db::hasClientConvention<AttachAsCdecl>);
#endif

}  // namespace
