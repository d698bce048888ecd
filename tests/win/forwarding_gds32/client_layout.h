/* What tornavel's Windows programs and the Linux client library (libfbclient.so.2) hand each
 * other unchanged through the forwarding gds32: handles, status vectors, XSQLDA/XSQLVAR and the
 * entries of isc_start_multiple. Nothing is converted on the way, so every side must lay them
 * out alike. Each side checks its own declarations against these figures when it compiles:
 *
 *   the program's:      ibase.h as MinGW-w64 sees it for 64-bit Windows (LLP64), and the
 *                       layer's TransactionEntry       (program_side_layout.cpp)
 *   the Linux client's: ibase.h as the host compiler sees it for x86-64 Linux (LP64)
 *                       (client_side_layout.c)
 *   the forwarder's:    its own declarations, without ibase.h (forwarding_gds32.c)
 *
 * None of these structures holds a `long`, the one type whose size differs (32 bits on
 * Windows, 64 on Linux): ISC_LONG is `long` for Windows and `int` for LP64, 32 bits both. A
 * handle is 32 bits on both (FB_API_HANDLE is `unsigned int` for _WIN64 and _LP64) and a status
 * entry is pointer-sized (intptr_t). Plain C, for the C and the C++ side alike. */
#ifndef TORNAVEL_FORWARDING_GDS32_CLIENT_LAYOUT_H
#define TORNAVEL_FORWARDING_GDS32_CLIENT_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
#define FWD_STATIC_ASSERT(condition, what) static_assert(condition, what)
#else
#define FWD_STATIC_ASSERT(condition, what) _Static_assert(condition, what)
#endif

/* Handles, status entries, 32-bit integers, pointers. */
#define FWD_CHECK_SCALARS(handle_type, status_type, long_type)                              \
    FWD_STATIC_ASSERT(sizeof(void*) == 8, "a 64-bit build");                                \
    FWD_STATIC_ASSERT(sizeof(handle_type) == 4, "client handles are 32-bit");               \
    FWD_STATIC_ASSERT(sizeof(status_type) == sizeof(void*), "ISC_STATUS is pointer-sized"); \
    FWD_STATIC_ASSERT(sizeof(long_type) == 4, "ISC_LONG is 32-bit");                        \
    FWD_STATIC_ASSERT(sizeof(short) == 2, "ISC_SHORT is 16-bit")

/* XSQLVAR: four shorts, two pointers, then four names of 32 octets, each after its length. */
#define FWD_CHECK_XSQLVAR(xsqlvar)                                                             \
    FWD_STATIC_ASSERT(sizeof(xsqlvar) == 160, "XSQLVAR size");                                 \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqltype) == 0, "XSQLVAR.sqltype");                     \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqlscale) == 2, "XSQLVAR.sqlscale");                   \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqlsubtype) == 4, "XSQLVAR.sqlsubtype");               \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqllen) == 6, "XSQLVAR.sqllen");                       \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqldata) == 8, "XSQLVAR.sqldata");                     \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqlind) == 16, "XSQLVAR.sqlind");                      \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqlname_length) == 24, "XSQLVAR.sqlname_length");      \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, sqlname) == 26, "XSQLVAR.sqlname");                    \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, relname_length) == 58, "XSQLVAR.relname_length");      \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, relname) == 60, "XSQLVAR.relname");                    \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, ownname_length) == 92, "XSQLVAR.ownname_length");      \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, ownname) == 94, "XSQLVAR.ownname");                    \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, aliasname_length) == 126, "XSQLVAR.aliasname_length"); \
    FWD_STATIC_ASSERT(offsetof(xsqlvar, aliasname) == 128, "XSQLVAR.aliasname")

/* XSQLDA: its header, then the first XSQLVAR at 24 (8-aligned for the pointers in it). */
#define FWD_CHECK_XSQLDA(xsqlda)                                          \
    FWD_STATIC_ASSERT(sizeof(xsqlda) == 184, "XSQLDA size");              \
    FWD_STATIC_ASSERT(offsetof(xsqlda, version) == 0, "XSQLDA.version");  \
    FWD_STATIC_ASSERT(offsetof(xsqlda, sqldaid) == 2, "XSQLDA.sqldaid");  \
    FWD_STATIC_ASSERT(offsetof(xsqlda, sqldabc) == 12, "XSQLDA.sqldabc"); \
    FWD_STATIC_ASSERT(offsetof(xsqlda, sqln) == 16, "XSQLDA.sqln");       \
    FWD_STATIC_ASSERT(offsetof(xsqlda, sqld) == 18, "XSQLDA.sqld");       \
    FWD_STATIC_ASSERT(offsetof(xsqlda, sqlvar) == 24, "XSQLDA.sqlvar")

/* One entry of isc_start_multiple's block: { handle*, int, const char* }. ibase.h has no type
 * for it; the client reads it so (its TEB), the program's layer writes its TransactionEntry. */
#define FWD_CHECK_TRANSACTION_ENTRY(entry, database, length, tpb)                     \
    FWD_STATIC_ASSERT(sizeof(entry) == 24, "transaction entry size");                 \
    FWD_STATIC_ASSERT(offsetof(entry, database) == 0, "transaction entry: database"); \
    FWD_STATIC_ASSERT(offsetof(entry, length) == 8, "transaction entry: tpb length"); \
    FWD_STATIC_ASSERT(offsetof(entry, tpb) == 16, "transaction entry: tpb")

#endif
