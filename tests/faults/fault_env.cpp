#include "fault_env.h"

#include "firebird_test_env.h"
#include "sampledata/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace faultstest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kUnprivilegedUser = 65534;   // nobody
constexpr gid_t kUnprivilegedGroup = 65534;  // nogroup

// A file that cannot be opened gives an empty string and no error; processGone and kill below both
// rely on that.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only a completed connection to the loopback address counts as an answer. The socket is closed
// again at once.
bool portAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

// Gone, or a zombie that nobody reaps: either way it holds no socket and no file any more.
bool processGone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process can be signalled.
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which stands in parentheses and may contain some
    // itself, so the last one is searched: "12 (a) b) Z 1" is a zombie. An empty text means that
    // the process went away after the check above.
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// A copy that every user may read and run.
fs::path publicCopy(const fs::path& program, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    // Copying takes over the permissions of the source, which may shut other users out.
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
}

}  // namespace

fs::path helperProgramIn(const fs::path& folder) {
    return publicCopy(TORNAVEL_FAULTS_HELPER, folder);
}

bool runningAsRoot() {
    return geteuid() == 0;
}

// Does nothing without root's rights: what the tests create then already belongs to an ordinary
// user.
void handToUnprivilegedUser(const fs::path& path) {
    if (!runningAsRoot()) return;
    if (chown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) {
        throw std::system_error(errno, std::generic_category(), "chown " + path.string());
    }
}

Workspace::Workspace() {
    std::string pattern = (fs::temp_directory_path() / "tornavel-faults-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // buffer, and that string is the path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    m_path = pattern;
    // mkdtemp opens the folder to its owner only. The unprivileged user must be able to enter it
    // to reach the server root and the copied programs.
    fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

Workspace::~Workspace() {
    std::error_code ignored;
    // A folder without permissions would stop the removal of what is inside it.
    for (auto it = fs::recursive_directory_iterator(m_path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights are added before the iterator steps on, because that step is what enters the
        // folder.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(m_path, ignored);
}

// As root, setpriv is put in front of the command and drops user, group and extra groups before
// the program starts. Otherwise the arguments stay as they are. A timeout is reported as finished
// being false, not as an exception.
ProcessResult runProgram(std::vector<std::string> args, const std::vector<std::string>& environment,
                         bool asUnprivileged, std::chrono::seconds timeout) {
    if (asUnprivileged && runningAsRoot()) {
        args.insert(args.begin(),
                    {"setpriv", "--reuid=" + std::to_string(kUnprivilegedUser),
                     "--regid=" + std::to_string(kUnprivilegedGroup), "--clear-groups"});
    }
    const tools::ProcessResult run = tools::runProcess(
        args, {.environment = environment, .mergeErrors = true, .timeout = timeout});
    return {!run.timedOut, run.exitCode, run.out,
            std::chrono::duration_cast<std::chrono::milliseconds>(run.elapsed)};
}

PrivateServer::PrivateServer(fs::path root)
    : m_root(std::move(root)),
      m_script(publicCopy(fs::path(TORNAVEL_SOURCE_DIR) / "scripts" / "fbserver",
                          m_root.parent_path() / "scripts")),
      m_port(testsupport::freePort()) {
    // The server outlives the script that starts it; this process takes it up, so that a
    // killed server is reaped here at once. Until it is, the engine's lock manager takes its
    // process for alive, and a new server's engine for a database it left would be refused.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // What the script reads from the source tree beside it: its shared shell helpers and the
    // shipped settings file, whose password SYSDBA gets.
    publicCopy(fs::path(TORNAVEL_SOURCE_DIR) / "scripts" / "test-env.sh",
               m_root.parent_path() / "scripts");
    publicCopy(fs::path(TORNAVEL_SOURCE_DIR) / "app" / "tornavel.conf",
               m_root.parent_path() / "app");
}

PrivateServer::~PrivateServer() {
    // Nothing on this server outlives the test, so there is no need to wait for an orderly end.
    if (!m_running) return;
    try {
        kill();
    } catch (const std::exception&) {
        // Best effort: a destructor raises nothing.
    }
}

std::vector<std::string> PrivateServer::scriptEnvironment() const {
    return {"TORNAVEL_FB_ROOT=" + m_root.string(), "TORNAVEL_FB_PORT=" + std::to_string(m_port)};
}

void PrivateServer::start() {
    fs::create_directories(m_root);
    // The script runs as the unprivileged user and must be able to write below the root, so
    // ownership changes before it is started.
    handToUnprivilegedUser(m_root);
    const ProcessResult result =
        runProgram({m_script.string(), "start"}, scriptEnvironment(), true, 60s);
    if (!result.finished || result.exitCode != 0) {
        throw std::runtime_error("the private server did not start on port " +
                                 std::to_string(m_port) + ": " + result.output);
    }
    // Set only after the script has succeeded; the destructor kills nothing while this is false.
    m_running = true;
}

void PrivateServer::kill() {
    const std::string text = readWhole(m_root / "server.pid");
    const pid_t pid = static_cast<pid_t>(std::atol(text.c_str()));
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) {
        throw std::runtime_error("no private server to kill (pid file: \"" + text + "\")");
    }
    m_running = false;
    waitpid(pid, nullptr, 0);  // fails at once when another process took it up
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(processGone(pid) && !portAnswers(m_port))) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the killed server still runs");
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string PrivateServer::nameOf(const fs::path& file) const {
    return "127.0.0.1/" + std::to_string(m_port) + ":" + file.string();
}

std::vector<std::string> PrivateServer::clientEnvironment() const {
    return {"FIREBIRD=" + m_root.string(), "FIREBIRD_LOCK=" + (m_root / "lock").string()};
}

// Two equal results mean the same type, rights, owner and content. A folder is described by the
// names directly in it, not by what those entries hold.
std::string fingerprint(const fs::path& path) {
    struct stat info {};
    // lstat describes a symbolic link itself and not its target, so replacing a file by a link
    // changes the result.
    if (lstat(path.c_str(), &info) != 0) return "missing";
    std::ostringstream text;
    text << "mode " << std::oct << info.st_mode << std::dec << " owner " << info.st_uid << ":"
         << info.st_gid << "\n";
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so unsorted names could differ between two calls
        // on an unchanged folder.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) text << name << "\n";
    } else {
        text << info.st_size << " octets\n" << readWhole(path);
    }
    return text.str();
}

}  // namespace faultstest
