/*
 * Builds the texts of the database layer's errors: a fixed sentence for each failure the layer
 * finds itself, and a message of several lines, each ended by CR LF, for what the client library
 * reports.
 */
#include "errors.h"

namespace db {

namespace {

// One piece of a database error: first letter a-z upper-cased, a full stop when missing,
// then CR LF.
std::string sentence(std::string text) {
    // The text must not be empty, since its first and last characters are read; both calls below
    // make sure of that.
    if (text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (text.back() != '.') text += '.';
    return text + "\r\n";
}

std::string withoutEscapedLineBreaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a backslash and the n after it as two characters, putting nothing in their place;
        // a lone backslash at the end stays.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string composeErrorMessage(std::string_view dottedName, std::string_view sqlCodeText,
                                const std::vector<std::string>& statusTexts) {
    std::string message;
    if (dottedName.size() > 1) message.append(dottedName).append(":\r\n");
    // Tested after the stripping, so a text made only of such pairs adds no line.
    if (std::string code = withoutEscapedLineBreaks(sqlCodeText); !code.empty())
        message += sentence(std::move(code));
    for (const std::string& text : statusTexts)
        if (!text.empty()) message += sentence(text);
    return message;
}

ClientError cancelledError() {
    return ClientError("Operation was cancelled.");
}

ClientError notOpenError(std::string_view databaseName) {
    return ClientError(std::string(databaseName) + ": Cannot perform operation -- DB is not open.");
}

ClientError notActiveError(std::string_view transactionName) {
    return ClientError(std::string(transactionName) + " :Transaction is not active.");
}

ClientError currentlyOpenError() {
    return ClientError("Cannot perform operation -- DB is currently open.");
}

}  // namespace db
