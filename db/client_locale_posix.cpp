// The client's locale on Linux, which every call through the entry-point table runs in.
#include "client_entry.h"

namespace db {

namespace {

locale_t makeClientLocale() noexcept {
    // glibc names it C.UTF-8 (older systems spell the file C.utf8, which the same name
    // finds); "C" never fails, and keeps the configuration readable where C.UTF-8 is missing.
    if (locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{})) return utf8;
    return newlocale(LC_ALL_MASK, "C", locale_t{});
}

}  // namespace

// Made once and kept until the process ends: threads may still be inside a call when
// static objects go.
locale_t clientLocale() noexcept {
    static const locale_t locale = makeClientLocale();
    return locale;
}

ClientLocaleScope::ClientLocaleScope() noexcept : m_previous(uselocale(clientLocale())) {}

ClientLocaleScope::~ClientLocaleScope() {
    uselocale(m_previous);
}

}  // namespace db
