#pragma once

// One entry point of the client library as the table holds it, on Linux: a call that runs in
// the client's locale. Firebird's client parses its configuration files (firebird.conf,
// plugins.conf) with the C library's case mapping, and under a Turkish locale "dir_plugins" no
// longer matches its own upper case (dotted and dotless i): every attach then fails on
// "plugins.conf: illegal line". It converts file names with the locale's character set, so the
// "C" rules alone would refuse a name with "Ş". Each call into the client therefore runs with
// C.UTF-8 on the calling thread only (uselocale), and the caller's locale comes back
// afterwards: other threads and the front ends keep theirs.
#include <locale.h>

#include <type_traits>

namespace db {

/// The calling thread uses the client's locale (C.UTF-8, made once per process) while this
/// lives, and its own again afterwards.
class ClientLocaleScope {
public:
    ClientLocaleScope() noexcept;
    ~ClientLocaleScope();
    ClientLocaleScope(const ClientLocaleScope&) = delete;
    ClientLocaleScope& operator=(const ClientLocaleScope&) = delete;

private:
    locale_t m_previous;
};

/// The locale every client call runs with: C.UTF-8, or plain "C" where the system has no
/// C.UTF-8.
[[nodiscard]] locale_t clientLocale() noexcept;

/// One entry point of the client library: called like the function itself, inside a
/// ClientLocaleScope. Filled from a function pointer or a captureless lambda.
template <typename Pointer>
class ClientEntry;

template <typename Result, typename... Arguments>
class ClientEntry<Result (*)(Arguments...)> {
public:
    using Pointer = Result (*)(Arguments...);

    constexpr ClientEntry() noexcept = default;
    /// Implicit, so that the table is filled like a table of pointers.
    template <typename Function>
    requires std::is_convertible_v<Function, Pointer>
    constexpr ClientEntry(Function entry) noexcept : m_function(entry) {}

    Result operator()(Arguments... arguments) const {
        const ClientLocaleScope locale;
        return m_function(arguments...);
    }
    /// Whether the library has this entry point (one that may be absent).
    [[nodiscard]] constexpr explicit operator bool() const noexcept {
        return m_function != nullptr;
    }
    /// The function itself, called without the locale switch.
    [[nodiscard]] constexpr Pointer function() const noexcept { return m_function; }

private:
    Pointer m_function = nullptr;
};

}  // namespace db
