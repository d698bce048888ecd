#pragma once

#include <functional>
#include <memory>
#include <string>

namespace db {

struct ClientApi;

/// File name of the client library on this platform: libfbclient.so.2 on Linux, gds32.dll on
/// Windows.
extern const char* const defaultClientLibraryName;

/// The client library: loaded on first use through the system's library search, every entry
/// point resolved at once, kept loaded until this object goes.
class ClientLibrary {
public:
    /// A library loaded by file name at the first call of api().
    explicit ClientLibrary(std::string fileName = defaultClientLibraryName);
    /// A library whose file name is asked for at the first call of api() (a setting read only
    /// when the first connect comes).
    explicit ClientLibrary(std::function<std::string()> fileNameSource);
    /// A ready-made table of entry points (a test double); counts as loaded.
    explicit ClientLibrary(const ClientApi& table);
    ~ClientLibrary();
    ClientLibrary(ClientLibrary&&) noexcept;
    ClientLibrary& operator=(ClientLibrary&&) noexcept;
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    /// The entry points, loading the library first if needed. A failed load throws
    /// ClientError and leaves the library unloaded, so the next call tries again.
    const ClientApi& api();
    [[nodiscard]] bool loaded() const noexcept;
    [[nodiscard]] const std::string& fileName() const noexcept { return m_fileName; }

private:
    struct Loaded;
    std::string m_fileName;
    std::function<std::string()> m_fileNameSource;
    std::unique_ptr<Loaded> m_loaded;
};

}  // namespace db
