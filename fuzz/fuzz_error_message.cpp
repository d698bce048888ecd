// Feeds db::composeErrorMessage arbitrary texts, as a broken or foreign client library could
// deliver them: the input, split at zero octets, is the component's dotted name, the SQL-code
// text and any number of status texts. The message must keep its shape whatever they hold.
#include "db/errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "composeErrorMessage: %s\n", what);
        std::abort();
    }
}

// A text turned into one line: its first letter a-z upper-cased, a full stop when it does
// not end with one, then CR LF.
std::string line(std::string text) {
    if (text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 32);
    if (text.back() != '.') text += '.';
    return text + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(bytes[i]);
        }
    }
    const std::string dottedName = parts[0];
    const std::string sqlCodeText = parts.size() > 1 ? parts[1] : std::string();
    const std::vector<std::string> statusTexts(parts.size() > 2 ? parts.begin() + 2 : parts.end(),
                                               parts.end());

    const std::string message = db::composeErrorMessage(dottedName, sqlCodeText, statusTexts);

    // The same message, put together piece by piece from the rules.
    std::string expected;
    if (dottedName.size() > 1) expected += dottedName + ":\r\n";
    std::string code;
    for (std::size_t i = 0; i < sqlCodeText.size(); ++i) {
        if (sqlCodeText[i] == '\\' && i + 1 < sqlCodeText.size() && sqlCodeText[i + 1] == 'n') {
            ++i;
        } else {
            code += sqlCodeText[i];
        }
    }
    if (!code.empty()) expected += line(code);
    bool anyText = !code.empty();
    for (const std::string& text : statusTexts) {
        if (text.empty()) continue;
        expected += line(text);
        anyText = true;
    }
    check(message == expected, "message differs from its pieces");
    check(!anyText || message.ends_with(".\r\n"), "message does not end with a sentence");
    return 0;
}
