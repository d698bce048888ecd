// The real program as a separate process: how it ends (exit codes, signals) and its window on
// a real X server (a private Xvfb), driven with xdotool as a user would.
#include "company_fixture.h"
#include "db/settings.h"
#include "firebird_test_env.h"
#include "program_settings.h"
#include "sampledata/process.h"
#include "typed_text.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QString programPath = QStringLiteral(TORNAVEL_PROGRAM);

// Runs a helper tool to its end with the environment changes ("NAME=value" sets, "NAME"
// removes) and returns what it printed; empty when it failed.
QString runTool(const QString& program, const QStringList& arguments,
                const std::vector<std::string>& environment) {
    std::vector<std::string> args{program.toStdString()};
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    try {
        const tools::ProcessResult tool =
            tools::runProcess(args, {.environment = environment, .timeout = 150s});
        return tool.exitCode == 0 ? QString::fromLocal8Bit(tool.out).trimmed() : QString();
    } catch (const std::system_error&) {
        return {};
    }
}

// This process's environment with the changes applied, for a program started with QProcess.
QProcessEnvironment environmentWith(const std::vector<std::string>& changes) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string& change : changes) {
        const auto equals = change.find('=');
        if (equals == std::string::npos) {
            environment.remove(QString::fromStdString(change));
        } else {
            environment.insert(QString::fromStdString(change.substr(0, equals)),
                               QString::fromStdString(change.substr(equals + 1)));
        }
    }
    return environment;
}

// Starts the process with no signal blocked and every signal's default action, as from a login
// shell: whatever this test program or whoever started it blocks or ignores stays here, so a
// check of what the program itself blocks sees the program's own doing.
void startAsANormalProcess(QProcess& process) {
    process.setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        for (int number = 1; number < NSIG; ++number) {
            ::signal(number, SIG_DFL);
        }
    });
}

bool hasTools(const QStringList& names) {
    for (const QString& name : names) {
        if (QStandardPaths::findExecutable(name).isEmpty()) {
            return false;
        }
    }
    return true;
}

// True once every thread of the process blocks SIGTERM, SIGHUP and SIGINT, to read them on
// its event loop: from then on such a signal ends it through its ordinary close, whenever it
// comes. A thread that left them unblocked (one the toolkit started before the program blocked
// them) would take a signal sent to the process itself, through whatever handler a library
// had put in.
bool blocksTerminationSignalsInEveryThread(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const quint64 termination =
        (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1));
    const QRegularExpression blockedLine(QStringLiteral("SigBlk:\\s*([0-9a-f]+)"));
    int threadsRead = 0;
    for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(thread + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;  // a thread that has ended takes no signal
        }
        const QRegularExpressionMatch blocked =
            blockedLine.match(QString::fromLatin1(status.readAll()));
        if (!blocked.hasMatch() ||
            (blocked.captured(1).toULongLong(nullptr, 16) & termination) != termination) {
            return false;
        }
        ++threadsRead;
    }
    return threadsRead > 0;
}

// The program, started with the environment changes; killed if a test leaves it running.
class Program {
public:
    explicit Program(const std::vector<std::string>& environment,
                     const QString& path = programPath) {
        m_process.setProcessEnvironment(environmentWith(environment));
        startAsANormalProcess(m_process);
        m_process.start(path, {});
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] bool started() { return m_process.waitForStarted(10000); }
    [[nodiscard]] bool waitUntilEveryThreadBlocksTheTerminationSignals() {
        for (int i = 0; i < 200; ++i) {
            if (blocksTerminationSignalsInEveryThread(pid())) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    void terminate() { ::kill(static_cast<pid_t>(pid()), SIGTERM); }
    // True when the process ended by itself within the time given, with code 0.
    [[nodiscard]] bool endsWithCodeZero(int timeoutMs = 30000) {
        return m_process.waitForFinished(timeoutMs) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    [[nodiscard]] bool stillRunningAfter(int ms) { return !m_process.waitForFinished(ms); }
    [[nodiscard]] QString errors() {
        return QString::fromLocal8Bit(m_process.readAllStandardError());
    }

private:
    QProcess m_process;
};

TEST(ProgramEnd, SigtermEndsItThroughItsOrdinaryCloseWithCodeZero) {
    Program program({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilEveryThreadBlocksTheTerminationSignals());
    program.terminate();
    EXPECT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
}

// A private X server with no window manager, like a bare desktop session. It keeps its root
// window's properties (the X resources) when its last client goes.
class OnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasTools({QStringLiteral("Xvfb"), QStringLiteral("xdotool"),
                       QStringLiteral("xwininfo"), QStringLiteral("xprop")})) {
            GTEST_SKIP() << "needs Xvfb, xdotool, xwininfo and xprop";
        }
        startAsANormalProcess(m_server);
        m_server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        for (int i = 0; i < 100 && !m_server.canReadLine(); ++i) {
            m_server.waitForReadyRead(100);
        }
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display number";
        // The file dialog opens in the company's data folder: this test's own folder.
        ASSERT_TRUE(m_home.isValid());
        apptest::makeDataFolder(m_home.path().toStdString(), testsupport::scratchDirectory());
        environment = {"DISPLAY=:" + number.toStdString(), "QT_QPA_PLATFORM=xcb", "QT_SCALE_FACTOR",
                       "HOME=" + m_home.path().toStdString()};
    }

    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    // The X server's name, ":N".
    std::string display() const { return environment.front().substr(std::strlen("DISPLAY=")); }

    QString tool(const QString& name, const QStringList& arguments) const {
        return runTool(name, arguments, environment);
    }

    // The program's main window: the visible window named exactly "Tornavel".
    QString mainWindow() const {
        return tool(QStringLiteral("timeout"),
                    {QStringLiteral("120"), QStringLiteral("xdotool"), QStringLiteral("search"),
                     QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^Tornavel$")})
            .section(u'\n', 0, 0);
    }

    // Gives a window the keyboard (there is no window manager to do it) and types keys.
    void keys(const QString& window, const QStringList& keyNames) const {
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        tool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keyNames);
    }

    QStringList visibleWindows() const {
        return tool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral(".")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The first visible window other than the main one to appear within 120 seconds (an
    // instrumented program on a busy machine with nothing in its page cache took 46 s to show
    // its file dialog).
    QString otherWindow(const QString& mainWindow) const {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            for (const QString& candidate : visibleWindows()) {
                if (candidate != mainWindow) {
                    return candidate;
                }
            }
            QThread::msleep(50);
        }
        return {};
    }

    // Chooses the database with the folder button and the file dialog, as a user does. True
    // once the program has the database open through the engine.
    bool chooseDatabase(Program& program, const QString& window,
                        const std::filesystem::path& database) const {
        // libEngine12 of Firebird 3, libEngine13 of Firebird 4.
        return chooseDatabase(program, window, database, QByteArrayLiteral("/libEngine1"));
    }

    // The same, true once the process has mapped the file named loaded (the client library
    // or the engine it brings in).
    bool chooseDatabase(Program& program, const QString& window,
                        const std::filesystem::path& database, const QByteArray& loaded) const {
        // The folder button: the group box's place plus the button's, and half its size.
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                         window, QStringLiteral("280"), QStringLiteral("33"),
                                         QStringLiteral("click"), QStringLiteral("1")});
        const QString dialog = otherWindow(window);
        if (dialog.isEmpty()) {
            ADD_FAILURE() << "the file dialog did not open";
            return false;
        }
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
        const auto run = [this](const QStringList& arguments) {
            tool(QStringLiteral("xdotool"), arguments);
        };
        // The dialog lists the data folder, and the file is chosen there by its name.
        if (database.parent_path() != testsupport::scratchDirectory()) {
            ADD_FAILURE() << database << " is not in the data folder";
            return false;
        }
        std::string held;
        if (!apptest::typeIntoField(display(), database.filename().string(), run, held)) {
            ADD_FAILURE() << "the file name field held \"" << held << "\"";
            return false;
        }
        // The engine is in the process once the database is open.
        const auto engineLoadedWithin = [&program, &loaded](int tries) {
            for (int i = 0; i < tries; ++i) {
                QFile maps(QStringLiteral("/proc/%1/maps").arg(program.pid()));
                if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains(loaded)) {
                    return true;
                }
                QThread::msleep(50);
            }
            return false;
        };
        // Return confirms the name; when the name field's completion list is open (a slow,
        // instrumented build fills it while the name is still being typed), the first Return
        // only closes that list, and the dialog is still there for a second one. Each Return is
        // given 5 s to close the dialog before the next: one that came after the dialog had
        // gone would press "Çıkış".
        for (int attempt = 0; attempt < 4 && visibleWindows().contains(dialog); ++attempt) {
            tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            for (int i = 0; i < 100 && visibleWindows().contains(dialog); ++i) {
                QThread::msleep(50);
            }
        }
        return !visibleWindows().contains(dialog) && engineLoadedWithin(2400);
    }

    std::vector<std::string> environment;  ///< the changes that put a program on this server

private:
    QProcess m_server;
    QTemporaryDir m_home;  // the home folder of the programs started
};

struct DensityCase {
    const char* name;
    const char* resources;  // the X resources Qt takes its scale from; empty for none
    int width;
    int height;
};

TEST_F(OnXServer, TheWindowIsCentredWithItsClientAreaScaledToTheScreenDensity) {
    const DensityCase cases[] = {
        {"96 pixels per inch", "", 308, 89},
        {"120 pixels per inch", "Xft.dpi:\t120\n", 385, 111},
    };
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(c.name);
        tool(QStringLiteral("xprop"),
             {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"),
              QStringLiteral("8s"), QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"),
              QString::fromLatin1(c.resources)});
        Program program(environment);
        ASSERT_TRUE(program.started());
        const QString window = mainWindow();
        ASSERT_FALSE(window.isEmpty()) << program.errors().toStdString();
        const QString info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const auto value = [&info](const char* label) {
            const QRegularExpression pattern(QString::fromLatin1(label) +
                                             QStringLiteral(":\\s*(-?\\d+)"));
            return pattern.match(info).captured(1).toInt();
        };
        EXPECT_EQ(value("Width"), c.width);
        EXPECT_EQ(value("Height"), c.height);
        // Centred in the screen's own (scaled) pixels: within one of the middle here.
        EXPECT_NEAR(value("Absolute upper-left X"), (1280 - c.width) / 2.0, 1.0);
        EXPECT_NEAR(value("Absolute upper-left Y"), (1024 - c.height) / 2.0, 1.0);
        program.terminate();
        EXPECT_TRUE(program.endsWithCodeZero());
    }
}

TEST_F(OnXServer, EnterRightAfterStartEndsTheProgramWithCodeZero) {
    Program program(environment);
    ASSERT_TRUE(program.started());
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty()) << program.errors().toStdString();
    keys(window, {QStringLiteral("Escape")});
    EXPECT_TRUE(program.stillRunningAfter(1000)) << "Esc presses no button";
    keys(window, {QStringLiteral("Return")});
    EXPECT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
}

// On X the toolkit starts threads of its own (its event reader, its D-Bus connection) before
// the window exists; the program blocks the termination signals before any of them, so none
// takes a signal sent to the process.
TEST_F(OnXServer, EveryThreadOfTheWindowBlocksTheTerminationSignals) {
    Program program(environment);
    ASSERT_TRUE(program.started());
    ASSERT_FALSE(mainWindow().isEmpty()) << program.errors().toStdString();
    EXPECT_TRUE(blocksTerminationSignalsInEveryThread(program.pid()));
    program.terminate();
    EXPECT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
}

TEST_F(OnXServer, ARenamedCopyKeepsTheWindowCaption) {
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("mytool.bin"));
    ASSERT_TRUE(QFile::copy(programPath, copy));
    Program program(environment, copy);
    ASSERT_TRUE(program.started());
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "no window named exactly Tornavel";
    const QString windowClass =
        tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
    EXPECT_TRUE(windowClass.endsWith(QStringLiteral("\"mytool\"")))
        << "the application is known by its title: " << windowClass.toStdString();
    program.terminate();
    EXPECT_TRUE(program.endsWithCodeZero());
}

TEST_F(OnXServer, SigtermStillEndsItWithCodeZeroOnceTheEngineHasOpenedADatabase) {
    const std::filesystem::path database = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::createDatabase(database, 3, "");
    Program program(environment);
    ASSERT_TRUE(program.started());
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(chooseDatabase(program, window, database));
    // Sent while the engine may still be opening the database: the request waits for that.
    program.terminate();
    EXPECT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
}

// True when a signal sent to the process waits there: every thread blocks it, so none took it
// through whatever handler is in place.
bool waitsInTheProcess(qint64 pid, int signalNumber) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QRegularExpressionMatch pending =
        QRegularExpression(QStringLiteral("ShdPnd:\\s*([0-9a-f]+)"))
            .match(QString::fromLatin1(status.readAll()));
    return pending.hasMatch() &&
           (pending.captured(1).toULongLong(nullptr, 16) & (1ULL << (signalNumber - 1))) != 0;
}

// True once the process has the file open (within 60 s): the engine has the database open.
bool opensWithin(qint64 pid, const std::filesystem::path& file) {
    for (int i = 0; i < 1200; ++i) {
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
            if (std::filesystem::read_symlink(entry.path(), ignored) == file) return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool appearsWithin(const std::filesystem::path& file, std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    while (!std::filesystem::exists(file)) {
        if (waited.elapsed() > limit.count()) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

struct HeldAttachCase {
    const char* name;
    const char* moment;  // where the named library holds the attach
};

// A client_library= line in the settings file is the library the window opens the database
// through, as it is for the Windows window and tornavel-cli. The named library holds the attach
// (tests/app/held_attach_client.cpp), so SIGTERM comes at a certain moment of the engine's
// start: before the engine starts (it then starts its threads and puts in its own signal
// handlers with the request waiting), or once it has started. Either way the signal waits in
// the process, no thread of the engine takes it, and it ends the program once the attach is
// done.
TEST_F(OnXServer, TheWindowLoadsTheClientLibraryTheSettingsFileNames) {
    const HeldAttachCase cases[] = {
        {"SIGTERM before the engine starts", "before"},
        {"SIGTERM once the engine has started", "after"},
    };
    const std::filesystem::path named = HELD_ATTACH_CLIENT;
    const std::filesystem::path database = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::createDatabase(database, 3, "");
    for (const HeldAttachCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir configHome;
        const std::filesystem::path home = configHome.path().toStdString();
        std::filesystem::create_directories(home / "tornavel");
        {
            std::ofstream settings(home / "tornavel" / "tornavel.conf");
            for (const std::string& line : testsupport::programSettings) settings << line << '\n';
            settings << "client_library=" << named.string() << '\n';
        }
        const QTemporaryDir holdFolder;
        const std::filesystem::path hold = holdFolder.path().toStdString();
        std::vector<std::string> changes = environment;
        changes.insert(changes.end(), {"XDG_CONFIG_HOME=" + home.string(),
                                       "TORNAVEL_HELD_ATTACH_FOLDER=" + hold.string(),
                                       std::string("TORNAVEL_HELD_ATTACH_MOMENT=") + c.moment});
        Program program(changes);
        ASSERT_TRUE(program.started());
        const QString window = mainWindow();
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(
            chooseDatabase(program, window, database, QByteArray::fromStdString(named.string())))
            << "the window did not load " << named << "; " << program.errors().toStdString();
        ASSERT_TRUE(appearsWithin(hold / "held", 60s)) << "the attach was never held";
        program.terminate();
        EXPECT_TRUE(program.stillRunningAfter(500)) << "the request waits for the attach";
        EXPECT_TRUE(waitsInTheProcess(program.pid(), SIGTERM)) << "a thread took the signal";
        std::ofstream(hold / "released").close();
        // However slow an instrumented engine's start and end on a busy machine: a hang guard.
        EXPECT_TRUE(program.endsWithCodeZero(120000)) << program.errors().toStdString();
    }
}

// Under its users' Turkish locale (from the build's own locale folder), the window opens the
// database through the engine and "Düzenle" puts every generator in line: Qt sets the C
// library's locale from the environment, which once made every connect fail.
TEST_F(OnXServer, UnderATurkishLocaleTheRunPutsEveryGeneratorInLine) {
    const std::string locales = BUILD_DIRECTORY "/test-locales";
    ASSERT_TRUE(std::filesystem::exists(locales + "/tr_TR.UTF-8/LC_CTYPE"))
        << "no tr_TR.UTF-8 locale in " << locales << " (cmake/TestLocales.cmake makes it)";
    const std::filesystem::path database = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::createCompanyDatabase(database);
    environment.insert(environment.end(), {"LC_ALL=tr_TR.UTF-8", "LOCPATH=" + locales});
    Program program(environment);
    ASSERT_TRUE(program.started());
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(chooseDatabase(program, window, database)) << program.errors().toStdString();
    ASSERT_TRUE(opensWithin(program.pid(), database)) << "the engine never opened " << database;
    // A click during the attach waits in the queue until the selection is done.
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("77"),
          QStringLiteral("70"), QStringLiteral("click"), QStringLiteral("1")});
    const QString box = otherWindow(window);
    ASSERT_FALSE(box.isEmpty()) << "no box at the end of the run";
    for (int attempt = 0; attempt < 10 && visibleWindows().contains(box); ++attempt) {
        keys(box, {QStringLiteral("Return")});
        QThread::msleep(500);
    }
    program.terminate();
    ASSERT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
    EXPECT_EQ(testsupport::generatorValues(database.string()),
              testsupport::expectedGenerators(testsupport::CompanyOptions{}));
}

TEST_F(OnXServer, AFailureAfterClosingDuringARunWaitsForTheUserThenTheProgramEndsWithCodeZero) {
    const std::filesystem::path database = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::CompanyOptions options;
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    testsupport::createCompanyDatabase(database, options);
    Program program(environment);
    ASSERT_TRUE(program.started());
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(chooseDatabase(program, window, database));
    // "Düzenle" clicked, then Tab to "Çıkış" and Return, in one go: the two keys wait in the
    // queue until the run lets the window handle its input after the first table. The program
    // is held meanwhile, so that all three wait for it together however fast the run is: a
    // run that had reached entry 50 before the keys came would give them to the failure box.
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    ::kill(static_cast<pid_t>(program.pid()), SIGSTOP);
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("77"),
          QStringLiteral("70"), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("key"),
          QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("Tab"),
          QStringLiteral("Return")});
    ::kill(static_cast<pid_t>(program.pid()), SIGCONT);
    const QString box = otherWindow(window);
    ASSERT_FALSE(box.isEmpty()) << "no failure box; " << program.errors().toStdString();
    EXPECT_TRUE(program.stillRunningAfter(1500)) << "the failure box waits for the user";
    const QStringList visible = visibleWindows();
    EXPECT_TRUE(visible.contains(box));
    EXPECT_TRUE(visible.contains(window)) << "the window stays up until the program ends";
    // Return dismisses the box. A slow (instrumented) program may map the box before it
    // takes keys, so Return is pressed again while the box is still up.
    for (int attempt = 0; attempt < 10 && visibleWindows().contains(box); ++attempt) {
        keys(box, {QStringLiteral("Return")});
        QThread::msleep(500);
    }
    EXPECT_FALSE(visibleWindows().contains(box)) << "Return dismisses the failure box";
    EXPECT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
}

// "Çıkış" clicked at many moments of a run that reaches its failure at once (entry 50's table
// is missing, every other table is small): during the run, just before the failure box, while
// it is up. Whenever the click came, once the box is dismissed the program has ended, or (the
// click met the window while the box disabled it) a further "Çıkış" ends it: never a window
// that stays and ignores it.
TEST_F(OnXServer, CikisAtAnyMomentOfAFastFailingRunNeverLeavesTheWindowHanging) {
    const std::filesystem::path database = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::CompanyOptions options;
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    testsupport::createCompanyDatabase(database, options);
    for (const char* delay : {"0", "0.02", "0.05", "0.1", "0.2", "0.3", "0.6"}) {
        SCOPED_TRACE(std::string("Çıkış ") + delay + " s after Düzenle");
        Program program(environment);
        ASSERT_TRUE(program.started());
        const QString window = mainWindow();
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(chooseDatabase(program, window, database));
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // The delay is the user's, between two clicks; xdotool keeps it.
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("77"),
              QStringLiteral("70"), QStringLiteral("click"), QStringLiteral("1"),
              QStringLiteral("sleep"), QString::fromLatin1(delay), QStringLiteral("mousemove"),
              QStringLiteral("--window"), window, QStringLiteral("230"), QStringLiteral("70"),
              QStringLiteral("click"), QStringLiteral("1")});
        const QString box = otherWindow(window);
        ASSERT_FALSE(box.isEmpty()) << "no failure box; " << program.errors().toStdString();
        for (int attempt = 0; attempt < 20 && visibleWindows().contains(box); ++attempt) {
            keys(box, {QStringLiteral("Return")});
            QThread::msleep(250);
        }
        ASSERT_FALSE(visibleWindows().contains(box)) << "Return dismisses the failure box";
        if (visibleWindows().contains(window)) {
            tool(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                  QStringLiteral("230"), QStringLiteral("70"), QStringLiteral("click"),
                  QStringLiteral("1")});
        }
        EXPECT_TRUE(program.endsWithCodeZero()) << program.errors().toStdString();
    }
}

std::filesystem::perms permissionsOf(const std::filesystem::path& file) {
    return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
}

QString contentOf(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

TEST(Installation, PutsTheProgramItsSettingsIconAndDesktopEntryInPlace) {
    QTemporaryDir prefix;
    const tools::ProcessResult install = tools::runProcess(
        {CMAKE_COMMAND, "--install", BUILD_DIRECTORY, "--prefix", prefix.path().toStdString()},
        {.timeout = 120s});
    ASSERT_FALSE(install.timedOut);
    ASSERT_EQ(install.exitCode, 0) << install.err;

    const std::filesystem::path root = prefix.path().toStdString();
    const std::filesystem::path program = root / "bin" / "Tornavel";
    ASSERT_TRUE(std::filesystem::exists(program));
    EXPECT_NE(permissionsOf(program) & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);

    // The program finds its settings beside its own folder, readable by its owner and, where
    // the group firebird exists, by the group: the users who may open company databases.
    const std::filesystem::path settings = db::settingsFileFor(program.parent_path());
    EXPECT_EQ(std::filesystem::weakly_canonical(settings),
              root / "etc" / "tornavel" / "tornavel.conf");
    using std::filesystem::perms;
    const perms expected =
        getgrnam("firebird") != nullptr
            ? perms::owner_read | perms::owner_write | perms::group_read
            : perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    EXPECT_EQ(permissionsOf(settings), expected);
    EXPECT_EQ(db::readConnectionSettings(settings), testsupport::programSettings);

    EXPECT_TRUE(std::filesystem::exists(root / "share" / "pixmaps" / "tornavel.xpm"));
    const QString entry = contentOf(root / "share" / "applications" / "tornavel.desktop");
    for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Tornavel",
                             "Exec=Tornavel", "Icon=tornavel", "X-AppVersion=1.0.0.0"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(entry.split(u'\n').contains(QString::fromLatin1(line)));
    }
}

TEST(BuildTree, TheProgramFindsItsSettingsBesideItsOwnFolder) {
    const std::filesystem::path program = TORNAVEL_PROGRAM;
    const std::filesystem::path settings = db::settingsFileFor(program.parent_path());
    ASSERT_TRUE(std::filesystem::exists(settings));
    EXPECT_EQ(permissionsOf(settings),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(db::readConnectionSettings(settings), testsupport::programSettings);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
