#include "check.h"

#include "db/errors.h"

#include <array>
#include <cstring>
#include <vector>

namespace db {

namespace {

// isc_sql_interprete writes into a buffer of this size; the status texts get a larger one,
// which fb_interpret fills without cutting them.
constexpr short sqlCodeBufferSize = 1024;
constexpr unsigned statusBufferSize = 4096;

[[noreturn]] void raise(const ClientApi& api, const ISC_STATUS* status,
                        std::string_view dottedName) {
    const auto sqlCode = static_cast<short>(api.sqlcode(status));
    std::array<char, sqlCodeBufferSize> codeText{};
    api.sql_interprete(sqlCode, codeText.data(), sqlCodeBufferSize);

    std::vector<std::string> statusTexts;
    std::array<char, statusBufferSize> text{};
    const ISC_STATUS* cursor = status;
    while (api.interpret(text.data(), statusBufferSize, &cursor) > 0)
        statusTexts.emplace_back(text.data());

    throw DatabaseError(composeErrorMessage(dottedName, codeText.data(), statusTexts), sqlCode);
}

}  // namespace

void check(const ClientApi& api, ISC_STATUS result, const ISC_STATUS* status,
           std::string_view dottedName) {
    if (result > 0) raise(api, status, dottedName);
}

}  // namespace db
