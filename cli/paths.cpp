/*
 * Turns the path arguments of a command into the list of databases to work on. expandArguments
 * tests each argument as a pattern, then as a folder, and otherwise takes it as it is. The first
 * two cases go through filesOf, which lists and sorts the files of a folder and asks a callback
 * about each name. singleDatabase uses the same two tests, so both functions must keep reading an
 * argument alike.
 */
#include "paths.h"

#include "db/text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace cli {

namespace {

namespace fs = std::filesystem;

// Folds only A to Z. The UTF-8 bytes of other letters pass unchanged, so É and é stay different
// under either rule.
char folded(char c, bool caseInsensitive) {
    return caseInsensitive && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string foldedText(std::string_view text, bool caseInsensitive) {
    std::string out(text);
    for (char& c : out) c = folded(c, caseInsensitive);
    return out;
}

bool hasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    // With an error_code a path that is missing or cannot be read counts as no folder instead of
    // throwing, and expandArguments then passes it on as it stands.
    return fs::is_directory(path, error);
}

// The last part of a name with a pattern in it, and only there.
bool isPattern(const std::string& argument, const ExpandRules& rules) {
    return rules.wildcards && hasWildcard(db::pathToUtf8(db::pathFromUtf8(argument).filename()));
}

// The regular files of folder whose names keep, in name order, as the folder gives them
// joined to their name.
template <typename Keep>
std::vector<std::string> filesOf(const fs::path& folder, const ExpandRules& rules, Keep keep) {
    std::vector<std::pair<std::string, std::string>> found;  // sort key, path
    std::error_code error;
    // The parent of a bare pattern such as *.fdb is empty, so the current folder is read. A folder
    // that cannot be opened gives an empty result, which expandArguments reports as a problem.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = db::pathToUtf8(it->path().filename());
        if (!keep(name)) continue;
        const fs::path path =
            folder.empty() ? fs::path(it->path().filename()) : folder / it->path().filename();
        found.emplace_back(foldedText(name, rules.caseInsensitive), db::pathToUtf8(path));
    }
    // A directory is read in no fixed order. With folded keys a.fdb comes before B.fdb where case
    // does not count; equal keys are ordered by path.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& entry : found) paths.push_back(std::move(entry.second));
    return paths;
}

}  // namespace

ExpandRules systemRules() {
#ifdef _WIN32
    return {true, true};
#else
    // Here the shell usually expands patterns before the program starts, so a * that arrives is
    // taken as part of a name.
    return {false, false};
#endif
}

bool wildcardMatch(std::string_view pattern, std::string_view name, bool caseInsensitive) {
    // Backtracking to the last star: linear in practice, and never worse than quadratic.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    // On a mismatch the last star takes one more character and matching resumes after it. For *ab
    // against aab, the star first takes nothing, a matches, then b fails against the second a; the
    // star takes the first a, and ab matches the rest.
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || (pattern[p] != '*' && folded(pattern[p], caseInsensitive) ==
                                                            folded(name[n], caseInsensitive)))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, and stars left over may match nothing: a* fits a, but a? does not.
    return p == pattern.size();
}

std::vector<DatabaseArgument> expandArguments(const std::vector<std::string>& arguments,
                                              const ExpandRules& rules) {
    std::vector<DatabaseArgument> databases;
    for (const std::string& argument : arguments) {
        const fs::path path = db::pathFromUtf8(argument);
        if (isPattern(argument, rules)) {
            const std::string pattern = db::pathToUtf8(path.filename());
            const std::vector<std::string> files =
                filesOf(path.parent_path(), rules, [&](const std::string& name) {
                    return wildcardMatch(pattern, name, rules.caseInsensitive);
                });
            // The problem entry stands in the argument's place, so the order of the arguments is
            // kept.
            if (files.empty()) databases.push_back({argument, "No file matches " + argument + "."});
            for (const std::string& file : files) databases.push_back({file, {}});
        } else if (isFolder(path)) {
            const std::vector<std::string> files =
                filesOf(path, rules, [&](const std::string& name) {
                    // A file named just .fdb has an empty extension and is not taken.
                    const std::string extension =
                        db::pathToUtf8(db::pathFromUtf8(name).extension());
                    // Without a wildcard in the pattern this is a plain comparison under the case
                    // rule: A.FDB counts only where case does not matter.
                    return wildcardMatch(".fdb", extension, rules.caseInsensitive) ||
                           wildcardMatch(".gdb", extension, rules.caseInsensitive);
                });
            if (files.empty())
                databases.push_back(
                    {argument, "No database (*.fdb, *.gdb) in the folder " + argument + "."});
            for (const std::string& file : files) databases.push_back({file, {}});
        } else {
            databases.push_back({argument, {}});
        }
    }
    return databases;
}

bool singleDatabase(const std::vector<std::string>& arguments, const ExpandRules& rules) {
    // A folder that holds one database still gives false: the argument decides, not what is found
    // in it.
    return arguments.size() == 1 && !isPattern(arguments.front(), rules) &&
           !isFolder(db::pathFromUtf8(arguments.front()));
}

}  // namespace cli
