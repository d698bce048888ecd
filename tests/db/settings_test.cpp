/*
 * Checks how the settings file is parsed and how its place is found. The parsing tests write real
 * files into a scratch folder and read them back through db::readSettings. The look-up test also
 * changes environment variables of the whole process, so each change is held by an object that
 * puts the old value back when its case ends. Folder and variables are both undone by destructors,
 * which keeps one case from influencing the next.
 */
#include "db/settings.h"
#include "db/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with what is in it.
class TempFolder {
public:
    // The tick count of the steady clock makes the folder name differ from one object to the next.
    TempFolder()
        : m_path(fs::temp_directory_path() /
                 ("tornavel-settings-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, while the first object may still be in
    // use.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const fs::path& path() const noexcept { return m_path; }

private:
    fs::path m_path;
};

// Creates the parent folders first, so callers can name a file in a folder that does not exist
// yet. Binary mode keeps CR LF and the byte-order mark exactly as the case spells them.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Sets (or with nullopt removes) an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may become invalid once the environment is modified. A variable that was not set
    // leaves m_old empty.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        set(value);
    }
    // An empty m_old removes the variable again, so one that was unset before does not stay behind
    // as an empty one.
    ~ScopedVariable() { set(m_old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // An empty value removes the variable there.
        _putenv_s(m_name, value ? value->c_str() : "");
#else
        // An empty string and nullopt differ here: the first sets the variable to nothing, the
        // second removes it. The look-up cases rely on both.
        if (value)
            setenv(m_name, value->c_str(), 1);
        else
            unsetenv(m_name);
#endif
    }
    // Only the pointer is kept, so the name must outlive the object. The tables pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The name is also used as the file name, so it must be unique in the table and hold only
// characters that a path allows.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> params;
    std::string clientLibrary;
};

// A parameter line is expected back unchanged, trailing blank included: "password=with blank "
// keeps its last space and loses only the CR. Lines that are empty, hold blanks only or start with
// # give nothing, and client_library goes to its own field instead of the list.
TEST(Settings, ParsesParameterLinesAndTheClientLibrary) {
    const ParseCase cases[] = {
        {"CommentsBlanksAndWindowsLineEnds",
         "# connection\r\nuser_name=SYSDBA\r\n\n  \npassword=with blank \r\nlc_ctype=WIN1254",
         {"user_name=SYSDBA", "password=with blank ", "lc_ctype=WIN1254"},
         ""},
        {"ClientLibraryIsNoConnectionParameter",
         "user_name=SYSDBA\r\nclient_library=C:\\Program Files (x86)\\Verkon\\gds32.dll\r\n"
         "password=plumdrift\r\n",
         {"user_name=SYSDBA", "password=plumdrift"},
         "C:\\Program Files (x86)\\Verkon\\gds32.dll"},
        {"TheLastClientLibraryCounts",
         "client_library=/opt/a/libfbclient.so.2\nclient_library=/opt/b/libfbclient.so.2\n",
         {},
         "/opt/b/libfbclient.so.2"},
        {"ClientLibraryWithoutAValue",
         "client_library\nuser_name=SYSDBA\n",
         {"user_name=SYSDBA"},
         ""},
        // As Windows editors save it: UTF-8 with a byte-order mark, CR LF line ends.
        {"ByteOrderMarkBeforeAComment",
         "\xEF\xBB\xBF# Connection parameters\r\nuser_name=SYSDBA\r\npassword=plumdrift\r\n",
         {"user_name=SYSDBA", "password=plumdrift"},
         ""},
        {"ByteOrderMarkBeforeAParameter",
         "\xEF\xBB\xBFuser_name=SYSDBA\r\nlc_ctype=WIN1254\r\n",
         {"user_name=SYSDBA", "lc_ctype=WIN1254"},
         ""},
        // Only at the very start of the file is it a mark; elsewhere it is the line's own.
        {"ByteOrderMarkOnlyAtTheStart",
         "user_name=SYSDBA\n\xEF\xBB\xBFpassword=x\n",
         {"user_name=SYSDBA", "\xEF\xBB\xBFpassword=x"},
         ""},
        {"OnlyAByteOrderMark", "\xEF\xBB\xBF", {}, ""},
        // Names are exact, as for every parameter: these stay lines for the parameter block,
        // which refuses them by name.
        {"OnlyTheExactNameIsTheClientLibrary",
         "Client_Library=a\n client_library=b\nclient_library_path=c\n",
         {"Client_Library=a", " client_library=b", "client_library_path=c"},
         ""},
    };
    const TempFolder folder;
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / (std::string(c.name) + ".conf");
        writeFile(file, c.text);
        const db::Settings settings = db::readSettings(file);
        EXPECT_EQ(settings.connectionParams, c.params);
        EXPECT_EQ(settings.clientLibrary, c.clientLibrary);
        // The shorter call has to give the same list, so it must leave out the client_library line
        // too.
        EXPECT_EQ(db::readConnectionSettings(file), c.params);
    }
}

// The two files fail at different points: the missing one cannot be opened, while Linux lets a
// folder be opened for reading and refuses only the read itself. Both must end in the same form of
// message with the system's reason.
TEST(Settings, AFileThatCannotBeReadIsAFailureThatNamesIt) {
    const TempFolder folder;
    const fs::path missing = folder.path() / "missing.conf";
    const fs::path aFolder = folder.path() / "folder.conf";
    fs::create_directories(aFolder);
    const struct {
        fs::path file;
        std::string reason;
    } cases[] = {{missing, "No such file or directory"}, {aFolder, "Is a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            (void)db::readSettings(c.file);
            // ADD_FAILURE, unlike FAIL, does not leave the test, so the second case still runs.
            ADD_FAILURE() << "no failure";
        } catch (const db::ClientError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read the settings file " + c.file.string() + ": " + c.reason);
        }
    }
}

TEST(Settings, InstalledFileSitsWhereTheInstallPutsIt) {
#ifdef _WIN32
    // Here the file sits directly beside the program, without a folder of its own.
    EXPECT_EQ(db::settingsFileFor("C:/Program Files/Tornavel"),
              fs::path("C:/Program Files/Tornavel/tornavel.conf"));
#else
    // The configuration folder of the prefix above bin/: /etc for the system's own prefixes.
    const struct {
        // The folder is normalised before its last part is dropped: "/usr/sbin/../bin" becomes
        // "/usr/bin", whose prefix "/usr" maps to "/etc". Another prefix such as "/usr/local" gets
        // its own etc folder below it.
        fs::path executableDir;
        fs::path expected;
    } cases[] = {
        {"/usr/bin", "/etc/tornavel/tornavel.conf"},
        {"/usr/bin/", "/etc/tornavel/tornavel.conf"},
        {"/usr/sbin/../bin", "/etc/tornavel/tornavel.conf"},
        {"/bin", "/etc/tornavel/tornavel.conf"},
        {"/usr/local/bin", "/usr/local/etc/tornavel/tornavel.conf"},
        {"/opt/tornavel/bin", "/opt/tornavel/etc/tornavel/tornavel.conf"},
        {"/home/dev/tornavel/build/bin", "/home/dev/tornavel/build/etc/tornavel/tornavel.conf"},
        {"/usr/lib/tornavel/bin", "/usr/lib/tornavel/etc/tornavel/tornavel.conf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::settingsFileFor(c.executableDir), c.expected) << c.executableDir;
#endif
}

// Which file the program reads, by the environment and by which files exist. Paths of files
// are relative to a scratch folder; in the environment, {F} stands for that folder and
// nullopt for a variable that is not set.
struct LookupCase {
    const char* name;
    // Listed as pairs of name and value, which are set in this order before the look-up.
    std::vector<std::pair<const char*, std::optional<std::string>>> environment;
    std::vector<std::string> ownFiles;  // made before the look-up
    bool brokenLink;                    // ownFiles[0] is a link to nothing instead
    std::string expected;               // "" for the installed file
};

// Replaces the mark only at the very start: with the folder /tmp/t, "{F}/xdg" becomes
// "/tmp/t/xdg". An empty value, the relative "xdg" and nullopt pass through unchanged, which the
// cases for those values need.
std::optional<std::string> inFolder(const std::optional<std::string>& value,
                                    const fs::path& folder) {
    if (!value || !value->starts_with("{F}")) return value;
    return folder.string() + value->substr(3);
}

// An absolute XDG_CONFIG_HOME settles the user's folder alone: in the first case a file under HOME
// exists, yet the installed file is expected. HOME counts only when XDG_CONFIG_HOME is unset,
// empty or relative.
TEST(Settings, TheUsersOwnFileComesFirstWhenItExists) {
#ifdef _WIN32
    const std::string own = "appdata/Tornavel/tornavel.conf";
    const LookupCase cases[] = {
        {"NoOwnFile", {{"APPDATA", "{F}/appdata"}}, {}, false, ""},
        {"OwnFileUnderAppData", {{"APPDATA", "{F}/appdata"}}, {own}, false, own},
        {"NoAppData", {{"APPDATA", std::nullopt}}, {own}, false, ""},
    };
#else
    const std::string underXdg = "xdg/tornavel/tornavel.conf";
    const std::string underHome = "home/.config/tornavel/tornavel.conf";
    // HOME points into the scratch folder in each case, so a settings file of whoever runs the
    // tests cannot affect the result.
    const auto xdgAndHome = [](std::optional<std::string> xdg) {
        return std::vector<std::pair<const char*, std::optional<std::string>>>{
            {"XDG_CONFIG_HOME", std::move(xdg)}, {"HOME", "{F}/home"}};
    };
    const LookupCase cases[] = {
        {"NoOwnFile", xdgAndHome("{F}/xdg"), {underHome}, false, ""},
        {"OwnFileUnderXdgConfigHome",
         xdgAndHome("{F}/xdg"),
         {underXdg, underHome},
         false,
         underXdg},
        {"OwnFileUnderHomeWithoutXdgConfigHome",
         xdgAndHome(std::nullopt),
         {underHome},
         false,
         underHome},
        {"AnEmptyXdgConfigHomeIsUnset", xdgAndHome(""), {underHome}, false, underHome},
        {"ARelativeXdgConfigHomeIsIgnored", xdgAndHome("xdg"), {underHome}, false, underHome},
        {"ABrokenLinkIsTheUsersFileAllTheSame", xdgAndHome("{F}/xdg"), {underXdg}, true, underXdg},
    };
#endif
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        // The bin folder itself is never created; its path only fixes where the installed file
        // belongs, which stays inside the scratch folder.
        const fs::path bin = folder.path() / "bin";
        const fs::path installed = db::settingsFileFor(bin);
        writeFile(installed, "user_name=SYSDBA\n");
        // Empty files are enough, since the look-up is judged by the path it returns and not by
        // what the file holds.
        for (const std::string& file : c.ownFiles) writeFile(folder.path() / file, "");
        if (c.brokenLink) {
            // The file written just before also created the parent folder that the link needs. It
            // has to go first, because a link cannot be made over an existing name.
            fs::remove(folder.path() / c.ownFiles.front());
            fs::create_symlink(folder.path() / "nothing", folder.path() / c.ownFiles.front());
        }
        // Held by pointer because a ScopedVariable can be neither copied nor moved. The vector
        // lives until the end of the loop body, so the variables are in force during the look-up
        // and restored before the next case.
        std::vector<std::unique_ptr<ScopedVariable>> variables;
        for (const auto& [name, value] : c.environment)
            variables.push_back(
                std::make_unique<ScopedVariable>(name, inFolder(value, folder.path())));
        EXPECT_EQ(db::settingsFile(bin),
                  c.expected.empty() ? installed : folder.path() / c.expected);
    }
}

}  // namespace
