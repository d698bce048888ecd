#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace db {

/// Any failure of the database layer; what() is the exact 8-bit text the user reads.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A failure that the client library reported through a status vector.
class DatabaseError final : public Error {
public:
    DatabaseError(const std::string& message, long sqlCode) : Error(message), m_sqlCode(sqlCode) {}
    /// The SQL code of the status vector, as isc_sqlcode gave it.
    [[nodiscard]] long sqlCode() const noexcept { return m_sqlCode; }

private:
    long m_sqlCode;
};

/// A failure that this layer detects itself; its message carries no component line.
class ClientError final : public Error {
public:
    using Error::Error;
};

/// "Operation was cancelled.", for a call on a database whose work was cancelled.
[[nodiscard]] ClientError cancelledError();

/// "<database>: Cannot perform operation -- DB is not open.", for a database that is not
/// connected.
[[nodiscard]] ClientError notOpenError(std::string_view databaseName);

/// "<transaction> :Transaction is not active.": the blank stands before the colon.
[[nodiscard]] ClientError notActiveError(std::string_view transactionName);

/// "Cannot perform operation -- DB is currently open.": a new name while connected.
[[nodiscard]] ClientError currentlyOpenError();

/// Composes a database error's message: the component line (only when the dotted name is
/// longer than one character), the SQL-code line, then one line per non-empty status text.
[[nodiscard]] std::string composeErrorMessage(std::string_view dottedName,
                                              std::string_view sqlCodeText,
                                              const std::vector<std::string>& statusTexts);

}  // namespace db
