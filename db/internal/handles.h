#pragma once

// One move-only owner per client handle (attachment, transaction, statement). Each releases
// its handle when it goes, ignoring what the client library reports, and none of them
// throws from its destructor.
#include <cstdint>
#include <type_traits>
#include <utility>

namespace db {

struct ClientApi;

/// The client library's handle, as ibase.h declares it: a 32-bit number on 64-bit
/// platforms, a pointer on 32-bit ones (32-bit Windows). Zero (null) is no handle.
/// connection.cpp checks it against ibase.h's own type.
using RawHandle = std::conditional_t<sizeof(void*) == 8, std::uint32_t, void*>;

/// Owns one client handle and gives it back with Release(api, handle) when it goes.
template <void (*Release)(const ClientApi&, RawHandle*) noexcept>
class ClientHandle {
public:
    ClientHandle() = default;
    ~ClientHandle() { reset(); }
    ClientHandle(ClientHandle&& other) noexcept
        : m_api(other.m_api), m_handle(std::exchange(other.m_handle, RawHandle{})) {}
    ClientHandle& operator=(ClientHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_api = other.m_api;
            m_handle = std::exchange(other.m_handle, RawHandle{});
        }
        return *this;
    }
    ClientHandle(const ClientHandle&) = delete;
    ClientHandle& operator=(const ClientHandle&) = delete;

    [[nodiscard]] explicit operator bool() const noexcept { return m_handle != RawHandle{}; }
    /// Where a client call reads the handle, or writes a new one; api is the library that
    /// will release it.
    [[nodiscard]] RawHandle* slot(const ClientApi& api) noexcept {
        m_api = &api;
        return &m_handle;
    }
    /// Forgets the handle without a client call.
    void forget() noexcept { m_handle = RawHandle{}; }
    /// Releases the handle now, ignoring what the client library reports.
    void reset() noexcept {
        if (m_handle != RawHandle{}) Release(*m_api, &m_handle);
        m_handle = RawHandle{};
    }

private:
    const ClientApi* m_api = nullptr;
    RawHandle m_handle{};
};

void detachQuietly(const ClientApi& api, RawHandle* handle) noexcept;
void rollbackQuietly(const ClientApi& api, RawHandle* handle) noexcept;
void dropQuietly(const ClientApi& api, RawHandle* handle) noexcept;

using AttachmentHandle = ClientHandle<detachQuietly>;
using TransactionHandle = ClientHandle<rollbackQuietly>;
using StatementHandle = ClientHandle<dropQuietly>;

}  // namespace db
