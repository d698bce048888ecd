#include "client_library.h"

#include "errors.h"
#include "internal/client_api.h"
#include "internal/library_loader.h"

#include <string>

namespace db {

namespace {

using loader::LibraryHandle;

template <typename Pointer>
void resolve(LibraryHandle handle, const char* name, ClientEntry<Pointer>& entry) {
    void* address = loader::symbol(handle, name);
    if (address == nullptr) {
        const int code = loader::lastErrorCode();
        const std::string description = loader::lastErrorText();
        loader::closeLibrary(handle);
        throw ClientError("System Error.  Code: " + std::to_string(code) + ".\r\n" + description);
    }
    entry = reinterpret_cast<Pointer>(address);
}

// An entry point that a client library may lack: it stays null when the library has none.
template <typename Pointer>
void resolveOptional(LibraryHandle handle, const char* name, ClientEntry<Pointer>& entry) {
    if (void* address = loader::symbol(handle, name)) entry = reinterpret_cast<Pointer>(address);
}

// Every entry point at once: a library that lacks one is not loaded at all.
ClientApi resolveAll(LibraryHandle handle) {
    ClientApi api;
    resolve(handle, "isc_attach_database", api.attach_database);
    resolve(handle, "isc_detach_database", api.detach_database);
    resolve(handle, "isc_database_info", api.database_info);
    resolve(handle, "isc_vax_integer", api.vax_integer);
    resolve(handle, "isc_start_multiple", api.start_multiple);
    resolve(handle, "isc_commit_retaining", api.commit_retaining);
    resolve(handle, "isc_rollback_transaction", api.rollback_transaction);
    resolve(handle, "isc_dsql_alloc_statement2", api.dsql_alloc_statement2);
    resolve(handle, "isc_dsql_prepare", api.dsql_prepare);
    resolve(handle, "isc_dsql_sql_info", api.dsql_sql_info);
    resolve(handle, "isc_dsql_describe", api.dsql_describe);
    resolve(handle, "isc_dsql_execute", api.dsql_execute);
    resolve(handle, "isc_dsql_fetch", api.dsql_fetch);
    resolve(handle, "isc_dsql_free_statement", api.dsql_free_statement);
    resolve(handle, "isc_dsql_execute_immediate", api.dsql_execute_immediate);
    resolve(handle, "isc_sqlcode", api.sqlcode);
    resolve(handle, "isc_sql_interprete", api.sql_interprete);
    resolve(handle, "fb_interpret", api.interpret);
    resolveOptional(handle, "fb_cancel_operation", api.cancel_operation);
    return api;
}

}  // namespace

// A loaded client library is never closed again: the embedded engine inside it keeps
// threads and exit handlers of its own that must outlive the last detach, so it stays
// mapped until the process ends.
struct ClientLibrary::Loaded {
    ClientApi api;
};

ClientLibrary::ClientLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}

ClientLibrary::ClientLibrary(std::function<std::string()> fileNameSource)
    : m_fileName(defaultClientLibraryName), m_fileNameSource(std::move(fileNameSource)) {}

ClientLibrary::ClientLibrary(const ClientApi& table)
    : m_fileName("(substitute)"), m_loaded(std::make_unique<Loaded>(Loaded{table})) {}

ClientLibrary::~ClientLibrary() = default;
ClientLibrary::ClientLibrary(ClientLibrary&&) noexcept = default;
ClientLibrary& ClientLibrary::operator=(ClientLibrary&&) noexcept = default;

const ClientApi& ClientLibrary::api() {
    if (!m_loaded) {
        if (m_fileNameSource) m_fileName = m_fileNameSource();
        LibraryHandle handle = loader::openLibrary(m_fileName);
        if (handle == nullptr) throw ClientError("Can't load library " + m_fileName + " ");
        m_loaded = std::make_unique<Loaded>(Loaded{resolveAll(handle)});
    }
    return m_loaded->api;
}

bool ClientLibrary::loaded() const noexcept {
    return m_loaded != nullptr;
}

}  // namespace db
