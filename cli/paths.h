#pragma once

// The PATH arguments of a command as the databases it works on: a folder stands for its
// databases, and on Windows a name with * or ? for the files it matches.
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// How the arguments are read on this system.
struct ExpandRules {
    bool wildcards = false;        ///< * and ? in the last part of a name match files (Windows)
    bool caseInsensitive = false;  ///< file names compare without regard to case (Windows)
};

/// The rules of the system the program runs on.
[[nodiscard]] ExpandRules systemRules();

/// One database to work on, or an argument that stands for none.
struct DatabaseArgument {
    std::string path;     ///< UTF-8: the argument itself, or a file found for it
    std::string problem;  ///< why the argument names no database; empty when it does
};

/// Each argument in order: a folder gives its *.fdb and *.gdb files (not its subfolders'),
/// in name order; with wildcards, a name with * or ? in its last part gives the files it
/// matches, in name order; anything else is taken as it is (the client library decides what it
/// names). A folder without a database and a pattern that matches nothing each give one entry
/// with its problem.
[[nodiscard]] std::vector<DatabaseArgument> expandArguments(
    const std::vector<std::string>& arguments, const ExpandRules& rules);

/// True when the arguments are one name taken as it is (no folder, no pattern): the call whose
/// report keeps the form of a single database.
[[nodiscard]] bool singleDatabase(const std::vector<std::string>& arguments,
                                  const ExpandRules& rules);

/// * matches any run of characters, ? any one character; nothing else is special.
[[nodiscard]] bool wildcardMatch(std::string_view pattern, std::string_view name,
                                 bool caseInsensitive);

}  // namespace cli
