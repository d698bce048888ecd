/* A gds32.dll for tests under 64-bit Wine that forwards every entry point tornavel's client
 * layer uses to the Linux client library of the installed Firebird (libfbclient.so.2), so the
 * Windows programs meet a real engine and server: their real statuses, texts, dialects, XSQLDA
 * contents and commits. Never shipped.
 *
 * A Winelib module: the exports (gds32.spec) have the Windows calling convention, the calls
 * into the Linux library the System V one (LINUX_CALL). ibase.h is not included: with winegcc
 * _WIN32 is defined, and its ISC_EXPORT would give the Linux entry points the Windows
 * convention. The types here are declared anew and checked against client_layout.h, as ibase.h
 * is on the program's and the client's side.
 *
 * Everything passes through unchanged (handles, status vectors, parameter blocks, XSQLDAs,
 * texts) except the path part of an attach name: the program hands the client a Windows name
 * in its ANSI code page ("Z:\data\firma.fdb", "127.0.0.1:Z:\data\firma.fdb",
 * "127.0.0.1/3051:Z:\..."), and a Windows server would open that name natively; here it
 * becomes the Unix name of the same file, which the Linux client and server open. */
#include "client_layout.h"

#include <windows.h>

#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef intptr_t Status; /* ISC_STATUS */
typedef uint32_t Handle; /* FB_API_HANDLE: isc_db_handle, isc_tr_handle, isc_stmt_handle */
typedef int32_t Long;    /* ISC_LONG */

typedef struct {
    int16_t sqltype;
    int16_t sqlscale;
    int16_t sqlsubtype;
    int16_t sqllen;
    char* sqldata;
    int16_t* sqlind;
    int16_t sqlname_length;
    char sqlname[32];
    int16_t relname_length;
    char relname[32];
    int16_t ownname_length;
    char ownname[32];
    int16_t aliasname_length;
    char aliasname[32];
} Xsqlvar;

typedef struct {
    int16_t version;
    char sqldaid[8];
    Long sqldabc;
    int16_t sqln;
    int16_t sqld;
    Xsqlvar sqlvar[1];
} Xsqlda;

typedef struct {
    Handle* database;
    int tpb_length;
    const char* tpb;
} TransactionEntry;

FWD_CHECK_SCALARS(Handle, Status, Long);
FWD_CHECK_XSQLVAR(Xsqlvar);
FWD_CHECK_XSQLDA(Xsqlda);
FWD_CHECK_TRANSACTION_ENTRY(TransactionEntry, database, tpb_length, tpb);
/* The forwarder itself is a Linux module: long is 64-bit here, which is why none appears above. */
FWD_STATIC_ASSERT(sizeof(long) == 8, "a Winelib module for x86-64 Linux");

#define LINUX_CALL __attribute__((sysv_abi))

/* The Linux client's entry points, declared as ibase.h declares them for Linux. */
static struct {
    Status(LINUX_CALL* attach_database)(Status*, int16_t, const char*, Handle*, int16_t,
                                        const char*);
    Status(LINUX_CALL* detach_database)(Status*, Handle*);
    Status(LINUX_CALL* database_info)(Status*, Handle*, int16_t, const char*, int16_t, char*);
    Long(LINUX_CALL* vax_integer)(const char*, int16_t);
    Status(LINUX_CALL* start_multiple)(Status*, Handle*, int16_t, void*);
    Status(LINUX_CALL* commit_retaining)(Status*, Handle*);
    Status(LINUX_CALL* rollback_transaction)(Status*, Handle*);
    Status(LINUX_CALL* dsql_alloc_statement2)(Status*, Handle*, Handle*);
    Status(LINUX_CALL* dsql_prepare)(Status*, Handle*, Handle*, uint16_t, const char*, uint16_t,
                                     Xsqlda*);
    Status(LINUX_CALL* dsql_sql_info)(Status*, Handle*, int16_t, const char*, int16_t, char*);
    Status(LINUX_CALL* dsql_describe)(Status*, Handle*, uint16_t, Xsqlda*);
    Status(LINUX_CALL* dsql_execute)(Status*, Handle*, Handle*, uint16_t, const Xsqlda*);
    Status(LINUX_CALL* dsql_fetch)(Status*, Handle*, uint16_t, const Xsqlda*);
    Status(LINUX_CALL* dsql_free_statement)(Status*, Handle*, uint16_t);
    Status(LINUX_CALL* dsql_execute_immediate)(Status*, Handle*, Handle*, uint16_t, const char*,
                                               uint16_t, const Xsqlda*);
    Long(LINUX_CALL* sqlcode)(const Status*);
    void(LINUX_CALL* sql_interprete)(int16_t, char*, int16_t);
    Long(LINUX_CALL* interpret)(char*, unsigned int, const Status**);
} linux_client;

static void* linux_library;

/* The C library's locale the Linux client runs in. Wine sets the process's C locale from the
 * environment (tr_TR.UTF-8 for a Turkish Windows), and the client's configuration parser then
 * case-maps with Turkish rules: "dir_plugins" no longer matches and every attach fails with
 * "plugins.conf: illegal line <Module = $(dir_plugins)/udr_engine>". A Windows client runs in
 * the "C" locale of a program that never calls setlocale, as tornavel's programs do not. Each
 * call here gives the Linux client, on the calling thread for its duration, the "C" rules with
 * the character set of the process's locale, in which Wine gives the Unix file names and from
 * which the client converts them: C.UTF-8 for a UTF-8 locale. Under any other character set
 * the process's locale stays. */
static locale_t client_locale = LC_GLOBAL_LOCALE;

static locale_t enter_client(void) {
    return uselocale(client_locale);
}
static void leave_client(locale_t previous) {
    uselocale(previous);
}

/* Every entry point at once, when the module is loaded: without the Linux client, or with one
 * that lacks an entry point, the module does not load, as a broken gds32.dll would not. */
static BOOL load_linux_client(void) {
    static const char* const names[] = {
        "isc_attach_database",
        "isc_detach_database",
        "isc_database_info",
        "isc_vax_integer",
        "isc_start_multiple",
        "isc_commit_retaining",
        "isc_rollback_transaction",
        "isc_dsql_alloc_statement2",
        "isc_dsql_prepare",
        "isc_dsql_sql_info",
        "isc_dsql_describe",
        "isc_dsql_execute",
        "isc_dsql_fetch",
        "isc_dsql_free_statement",
        "isc_dsql_execute_immediate",
        "isc_sqlcode",
        "isc_sql_interprete",
        "fb_interpret",
    };
    void** slots = (void**)&linux_client;
    size_t i;
    FWD_STATIC_ASSERT(sizeof(linux_client) == sizeof(names) / sizeof(names[0]) * sizeof(void*),
                      "one name for each entry point");
    if (strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        client_locale = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
        if (client_locale == (locale_t)0) return FALSE;
    }
    linux_library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
    if (linux_library == NULL) return FALSE;
    for (i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        slots[i] = dlsym(linux_library, names[i]);
        if (slots[i] == NULL) {
            dlclose(linux_library);
            linux_library = NULL;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return load_linux_client();
    }
    /* The Linux client stays loaded once it is: its threads may outlive an unload of this
     * module, and it runs its own clean-up at process exit. */
    return TRUE;
}

/* ---- Attach names ----------------------------------------------------------------------- */

static int is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* "X:\..." or "X:/...": a path on a drive, the only kind of name a Windows server opens as a
 * file; anything else (an alias, a relative name) goes on as it is. */
static int is_drive_path(const char* text, size_t length) {
    return length >= 3 && is_letter(text[0]) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

/* The DPB asks for the file name in UTF-8 (isc_dpb_utf8_filename) instead of the ANSI code
 * page. Clumplets after the version octet: tag, length, value. */
static int wants_utf8_file_name(const char* dpb, int16_t length) {
    const unsigned char* octets = (const unsigned char*)dpb;
    int at = 1;
    enum { isc_dpb_utf8_filename = 77 };
    if (dpb == NULL || length < 1) return 0;
    while (at + 1 < length) {
        if (octets[at] == isc_dpb_utf8_filename) return 1;
        at += 2 + octets[at + 1];
    }
    return 0;
}

/* The Unix name of a Windows path, allocated with malloc. Wine names a path whose folders
 * exist; for one whose folders do not, the deepest existing part is named and the rest appended
 * in the Unix character set, so the client reports the missing file by its Unix name as it
 * would on Linux. NULL when Wine knows no Unix name even for the drive. */
static char* unix_name_of_wide(const WCHAR* path) {
    char* from_wine = wine_get_unix_file_name(path);
    const WCHAR* last = NULL;
    const WCHAR* at;
    WCHAR* head;
    char* head_name;
    char* out = NULL;
    int tail_length;
    size_t head_length;
    if (from_wine != NULL) {
        out = strdup(from_wine);
        HeapFree(GetProcessHeap(), 0, from_wine);
        return out;
    }
    for (at = path + 3; *at != 0; ++at)
        if (*at == '\\' || *at == '/') last = at;
    if (last == NULL) return NULL;
    head = calloc((size_t)(last - path) + 1, sizeof(WCHAR));
    if (head == NULL) return NULL;
    memcpy(head, path, (size_t)(last - path) * sizeof(WCHAR));
    head_name = unix_name_of_wide(head);
    free(head);
    if (head_name == NULL) return NULL;
    tail_length = WideCharToMultiByte(CP_UNIXCP, 0, last + 1, -1, NULL, 0, NULL, NULL);
    head_length = strlen(head_name);
    if (tail_length > 0) out = malloc(head_length + 1 + (size_t)tail_length);
    if (out != NULL) {
        memcpy(out, head_name, head_length);
        out[head_length] = '/';
        WideCharToMultiByte(CP_UNIXCP, 0, last + 1, -1, out + head_length + 1, tail_length, NULL,
                            NULL);
    }
    free(head_name);
    return out;
}

/* The Unix name of a Windows path in the given code page, allocated with malloc; NULL when
 * Wine knows none (no such drive), and the name then goes on unchanged, for the client to
 * report. */
static char* unix_name_of(const char* path, size_t length, UINT code_page) {
    int wide_length = MultiByteToWideChar(code_page, 0, path, (int)length, NULL, 0);
    WCHAR* wide;
    char* out;
    if (wide_length <= 0) return NULL;
    wide = calloc((size_t)wide_length + 1, sizeof(WCHAR));
    if (wide == NULL) return NULL;
    MultiByteToWideChar(code_page, 0, path, (int)length, wide, wide_length);
    out = unix_name_of_wide(wide);
    free(wide);
    return out;
}

/* The name for the Linux client, allocated with malloc: the host part ("127.0.0.1:",
 * "127.0.0.1/3051:") byte for byte, the path part as its Unix name. NULL when nothing is to
 * change. A one-letter part before the colon is a drive, never a host, as on Windows. */
static char* linux_attach_name(const char* name, size_t length, UINT code_page) {
    const char* colon = memchr(name, ':', length);
    size_t host_length = 0;
    char* path;
    char* out;
    if (colon == NULL) return NULL;
    if (colon - name > 1) host_length = (size_t)(colon - name) + 1;
    if (!is_drive_path(name + host_length, length - host_length)) return NULL;
    path = unix_name_of(name + host_length, length - host_length, code_page);
    if (path == NULL) return NULL;
    out = malloc(host_length + strlen(path) + 1);
    if (out != NULL) {
        memcpy(out, name, host_length);
        strcpy(out + host_length, path);
    }
    free(path);
    return out;
}

/* Calls the Linux client in its locale and returns what it returned. */
#define CALL_CLIENT(type, call)                    \
    do {                                           \
        const locale_t previous_ = enter_client(); \
        const type result_ = (call);               \
        leave_client(previous_);                   \
        return result_;                            \
    } while (0)

/* ---- The exports -------------------------------------------------------------------------- */

Status WINAPI fw_attach_database(Status* status, int16_t name_length, const char* name,
                                 Handle* database, int16_t dpb_length, const char* dpb) {
    const size_t length = name_length != 0 ? (size_t)(uint16_t)name_length : strlen(name);
    const UINT code_page = wants_utf8_file_name(dpb, dpb_length) ? CP_UTF8 : CP_ACP;
    char* linux_name = linux_attach_name(name, length, code_page);
    const locale_t previous = enter_client();
    Status result;
    if (linux_name == NULL || strlen(linux_name) > INT16_MAX)
        result = linux_client.attach_database(status, name_length, name, database, dpb_length, dpb);
    else
        result = linux_client.attach_database(status, (int16_t)strlen(linux_name), linux_name,
                                              database, dpb_length, dpb);
    leave_client(previous);
    free(linux_name);
    return result;
}

Status WINAPI fw_detach_database(Status* status, Handle* database) {
    CALL_CLIENT(Status, linux_client.detach_database(status, database));
}

Status WINAPI fw_database_info(Status* status, Handle* database, int16_t items_length,
                               const char* items, int16_t buffer_length, char* buffer) {
    CALL_CLIENT(Status, linux_client.database_info(status, database, items_length, items,
                                                   buffer_length, buffer));
}

Long WINAPI fw_vax_integer(const char* octets, int16_t length) {
    CALL_CLIENT(Long, linux_client.vax_integer(octets, length));
}

Status WINAPI fw_start_multiple(Status* status, Handle* transaction, int16_t count, void* entries) {
    CALL_CLIENT(Status, linux_client.start_multiple(status, transaction, count, entries));
}

Status WINAPI fw_commit_retaining(Status* status, Handle* transaction) {
    CALL_CLIENT(Status, linux_client.commit_retaining(status, transaction));
}

Status WINAPI fw_rollback_transaction(Status* status, Handle* transaction) {
    CALL_CLIENT(Status, linux_client.rollback_transaction(status, transaction));
}

Status WINAPI fw_dsql_alloc_statement2(Status* status, Handle* database, Handle* statement) {
    CALL_CLIENT(Status, linux_client.dsql_alloc_statement2(status, database, statement));
}

Status WINAPI fw_dsql_prepare(Status* status, Handle* transaction, Handle* statement,
                              uint16_t sql_length, const char* sql, uint16_t dialect, Xsqlda* out) {
    CALL_CLIENT(Status, linux_client.dsql_prepare(status, transaction, statement, sql_length, sql,
                                                  dialect, out));
}

Status WINAPI fw_dsql_sql_info(Status* status, Handle* statement, int16_t items_length,
                               const char* items, int16_t buffer_length, char* buffer) {
    CALL_CLIENT(Status, linux_client.dsql_sql_info(status, statement, items_length, items,
                                                   buffer_length, buffer));
}

Status WINAPI fw_dsql_describe(Status* status, Handle* statement, uint16_t dialect, Xsqlda* out) {
    CALL_CLIENT(Status, linux_client.dsql_describe(status, statement, dialect, out));
}

Status WINAPI fw_dsql_execute(Status* status, Handle* transaction, Handle* statement,
                              uint16_t dialect, const Xsqlda* in) {
    CALL_CLIENT(Status, linux_client.dsql_execute(status, transaction, statement, dialect, in));
}

Status WINAPI fw_dsql_fetch(Status* status, Handle* statement, uint16_t dialect,
                            const Xsqlda* out) {
    CALL_CLIENT(Status, linux_client.dsql_fetch(status, statement, dialect, out));
}

Status WINAPI fw_dsql_free_statement(Status* status, Handle* statement, uint16_t option) {
    CALL_CLIENT(Status, linux_client.dsql_free_statement(status, statement, option));
}

Status WINAPI fw_dsql_execute_immediate(Status* status, Handle* database, Handle* transaction,
                                        uint16_t sql_length, const char* sql, uint16_t dialect,
                                        const Xsqlda* in) {
    CALL_CLIENT(Status, linux_client.dsql_execute_immediate(status, database, transaction,
                                                            sql_length, sql, dialect, in));
}

Long WINAPI fw_sqlcode(const Status* status) {
    CALL_CLIENT(Long, linux_client.sqlcode(status));
}

void WINAPI fw_sql_interprete(int16_t sqlcode, char* buffer, int16_t length) {
    const locale_t previous = enter_client();
    linux_client.sql_interprete(sqlcode, buffer, length);
    leave_client(previous);
}

Long WINAPI fw_interpret(char* buffer, unsigned int size, const Status** vector) {
    CALL_CLIENT(Long, linux_client.interpret(buffer, size, vector));
}
