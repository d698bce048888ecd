#pragma once

// What tornavel-cli needs from the system it runs on: the console's text, its own folder, the
// database argument as the client takes it, and the requests to stop (Ctrl-C and the like).
#include <filesystem>
#include <string>

namespace cli {

/// Sets the process up so that texts reach the console as UTF-8 and file names reach the
/// client library intact.
void prepareConsole();

/// The folder of the running executable.
[[nodiscard]] std::filesystem::path executableDir();

/// The database argument (UTF-8) as the client library takes it. A relative path to an
/// existing file is made full, as the window's dialog gives it: the server would read a
/// relative one from its own folder. A name that is no file here ("host:path") stays as given.
[[nodiscard]] std::string databaseName(const std::string& argument);

/// Catches the requests to stop (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and
/// the console closing), so that the command stops between two tables. Called again after the
/// connect: the embedded engine puts in handlers of its own.
void catchStopRequests();

/// True once a request to stop has come.
[[nodiscard]] bool stopRequested() noexcept;

/// Told when the command has stopped and only its report remains to be written.
void commandFinished() noexcept;

/// True when stderr is a terminal (a console on Windows), where the progress line may go.
[[nodiscard]] bool stderrIsTerminal() noexcept;

/// Puts the file from in the place of to in one step, a file already there replaced: a reader
/// of to sees the old file or the new one, whole. Both in the same folder. Throws
/// std::system_error.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace cli
