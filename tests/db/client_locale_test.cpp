// Every call through the client's entry-point table runs with the "C" rules and UTF-8, whatever
// locale the calling thread has, and the thread has its own locale again afterwards. A Turkish
// locale is the one that matters: its upper case of "i" is "İ", which made the client's
// configuration parser fail.
#include "db/internal/client_api.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <atomic>
#include <cctype>
#include <cwctype>
#include <string>
#include <thread>

namespace {

// What the entry point saw of the locale while it ran.
struct Seen {
    std::string codeset;
    std::wint_t upperOfI = 0;
    int narrowUpperOfI = 0;  // toupper on one octet, as a configuration parser calls it
};
thread_local Seen t_seen;

// A table whose vax_integer notes the locale it runs under.
db::ClientApi observingTable() {
    db::ClientApi api;
    api.vax_integer = [](const ISC_SCHAR*, short length) -> ISC_LONG {
        t_seen = {nl_langinfo(CODESET), std::towupper(L'i'), std::toupper('i')};
        return length;
    };
    return api;
}

// The thread's own locale while it lives.
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name)
        : m_locale(newlocale(LC_ALL_MASK, name, locale_t{})),
          m_previous(m_locale ? uselocale(m_locale) : locale_t{}) {}
    ~ThreadLocale() {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    [[nodiscard]] locale_t get() const { return m_locale; }

private:
    locale_t m_locale;
    locale_t m_previous;
};

TEST(ClientLocale, ACallRunsWithTheCRulesAndUtf8AndTheCallersLocaleComesBack) {
    for (const char* name : {"tr_TR.UTF-8", "tr_TR.ISO-8859-9", "C"}) {
        SCOPED_TRACE(name);
        const ThreadLocale caller(name);
        ASSERT_NE(caller.get(), locale_t{})
            << "the locale is missing: LOCPATH must name the build's test-locales folder";
        if (std::string(name).starts_with("tr_TR")) {
            ASSERT_EQ(std::towupper(L'i'), std::wint_t{L'İ'}) << "not a Turkish locale";
        }

        const db::ClientApi api = observingTable();
        const char octets[] = {1, 0};
        EXPECT_EQ(api.vax_integer(octets, 2), 2);
        EXPECT_EQ(t_seen.codeset, "UTF-8");
        EXPECT_EQ(t_seen.upperOfI, std::wint_t{L'I'});
        EXPECT_EQ(t_seen.narrowUpperOfI, 'I');
        EXPECT_EQ(uselocale(locale_t{}), caller.get()) << "the caller's locale is back";
    }
}

// A thread inside a call holds its own switch; another thread keeps the Turkish rules meanwhile
// (a process-wide setlocale would change them for both).
std::atomic<bool> s_inside{false};
std::atomic<bool> s_release{false};

TEST(ClientLocale, OnlyTheCallingThreadSwitches) {
    const ThreadLocale turkish("tr_TR.ISO-8859-9");
    ASSERT_NE(turkish.get(), locale_t{});
    db::ClientApi api;
    api.vax_integer = [](const ISC_SCHAR*, short length) -> ISC_LONG {
        s_inside = true;
        while (!s_release) std::this_thread::yield();
        return length;
    };
    std::thread caller([&] {
        const ThreadLocale own("tr_TR.UTF-8");
        const char octets[] = {0};
        static_cast<void>(api.vax_integer(octets, 1));
    });
    while (!s_inside) std::this_thread::yield();
    EXPECT_EQ(std::towupper(L'i'), std::wint_t{L'İ'});
    EXPECT_EQ(std::string(nl_langinfo(CODESET)), "ISO-8859-9");
    s_release = true;
    caller.join();
}

}  // namespace
