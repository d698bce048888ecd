/*
 * Runs Firebird's command-line tools as SYSDBA and turns a non-zero exit into an exception
 * carrying their output. Running SQL and creating a database share one isql-fb runner, fed on
 * standard input; the forced-writes switch starts gfix itself. No state is kept between calls.
 */
#include "isql.h"

#include "process.h"

#include <stdexcept>
#include <vector>

namespace tools {
namespace {

// Doubles each inner quote, so O'Neil becomes 'O''Neil' and cannot end the literal early.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c;
        if (c == '\'') result += '\'';
    }
    return result + "'";
}

std::vector<std::string> asSysdba(std::string program) {
    return {std::move(program), "-user", "SYSDBA", "-password", std::string(kSysdbaPassword)};
}

std::string runIsqlArgs(const std::vector<std::string>& args, const std::string& sql,
                        const std::string& what) {
    std::vector<std::string> words = asSysdba("isql-fb");
    // Goes in behind the program's name, which must stay first; -bail stops at the first failing
    // statement, so the exit code shows it.
    words.insert(words.begin() + 1, {"-q", "-bail", "-ch", "UTF8"});
    words.insert(words.end(), args.begin(), args.end());
    const ProcessResult result = runProcess(words, {.input = sql});
    if (result.exitCode != 0) {
        throw std::runtime_error("isql-fb failed on " + what + " (exit " +
                                 std::to_string(result.exitCode) + "): " + result.err + result.out);
    }
    return result.out;
}

}  // namespace

std::string runIsql(const std::string& database, const std::string& sql) {
    return runIsqlArgs({database}, sql, database);
}

void createDatabase(const std::filesystem::path& path, int dialect, const std::string& sql,
                    int pageSize) {
    // The dialect must be set before the create statement, which gives it to the new database.
    std::string script = "set sql dialect " + std::to_string(dialect) + ";\n";
    script += "create database " + quoted(path.string()) + " user 'SYSDBA' password " +
              quoted(std::string(kSysdbaPassword)) + " page_size " + std::to_string(pageSize) +
              " default character set WIN1254;\n";
    script += sql;
    // The leading newline keeps a closing "--" comment in sql from swallowing the commit.
    script += "\ncommit;\n";
    // No database argument: the script creates its own and stays attached to it.
    runIsqlArgs({}, script, path.string());
}

void setForcedWrites(const std::filesystem::path& path, bool on) {
    std::vector<std::string> words = asSysdba("gfix");
    words.insert(words.end(), {"-write", on ? "sync" : "async", path.string()});
    // Merged errors arrive in result.out, the only text the exception needs.
    const ProcessResult result = runProcess(words, {.mergeErrors = true});
    if (result.exitCode != 0) {
        throw std::runtime_error("gfix -write failed on " + path.string() + " (exit " +
                                 std::to_string(result.exitCode) + "): " + result.out);
    }
}

}  // namespace tools
