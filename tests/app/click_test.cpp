// "Çıkış" pressed and released as two separate events of a real X server (a private Xvfb),
// around the end of a run of the real program: a click is a press and a release that reach
// the program one after the other, and one made while the window worked is never lost. The
// moments are made certain by a client library that holds a chosen statement until the test
// lets it go on (holding_client/), named by the settings file's client_library= line.
#include "company_fixture.h"
#include "firebird_test_env.h"
#include "program_settings.h"
#include "resync/generator_list.h"
#include "typed_text.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Xlib's macros (Bool, Status, None) after every Qt header, which they would break.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Where "Çıkış" is in the window's client area, at 96 dots per inch: its middle, and the
// rectangle that shows whether it is pressed.
constexpr int exitX = 229;
constexpr int exitY = 70;
constexpr int exitLeft = 158;
constexpr int exitTop = 58;
constexpr int exitWidth = 143;
constexpr int exitHeight = 25;

// The tables of the list's entries with a generator, in the list's order.
std::vector<std::string> tablesWithGenerator() {
    std::vector<std::string> tables;
    for (const auto& [table, generator] : resync::GeneratorList)
        if (!generator.empty()) tables.emplace_back(table);
    return tables;
}

// The table of the list's 50th entry, which the database of a failing run lacks.
const std::string failingTable(resync::GeneratorList[49].table);

// A company database whose run fails at the table of entry 50, or (failing false) one whose
// run completes.
std::filesystem::path companyDatabase(bool failing) {
    const std::filesystem::path database =
        testsupport::scratchDirectory() / (failing ? "fails.fdb" : "completes.fdb");
    testsupport::CompanyOptions options;
    if (failing) options.omittedTables.insert(failingTable);
    testsupport::createCompanyDatabase(database, options);
    return database;
}

// The holding client's pattern of a statement that names table anywhere.
std::string anywhere(const std::string& table) {
    return std::string("*").append(table).append("*");
}

// A private X server with no window manager and the program on it, its database chosen
// through its folder button and file dialog as a user does.
class ClickOnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        m_server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        for (int i = 0; i < 100 && !m_server.canReadLine(); ++i) m_server.waitForReadyRead(100);
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display number";
        m_display = QStringLiteral(":%1").arg(number).toStdString();
        m_x.reset(XOpenDisplay(m_display.c_str()));
        ASSERT_NE(m_x, nullptr);
    }

    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
        m_x.reset();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) m_server.kill();
            m_server.waitForFinished();
        }
    }

    // Runs xdotool on this server; what it printed.
    QString xdotool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(m_display));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(40000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    QStringList visibleWindows() {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), QStringLiteral(".")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The first visible window other than the main one within 30 seconds; empty if none.
    QString otherWindow() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            for (const QString& window : visibleWindows())
                if (window != m_window) return window;
            QThread::msleep(50);
        }
        return {};
    }

    // True once the statement log holds `count` lines starting with what (within 60 s).
    bool logged(const QString& what, int count) {
        for (int i = 0; i < 3000; ++i) {
            QFile log(m_log);
            int found = 0;
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& line : log.readAll().split('\n'))
                    if (line.startsWith(what.toUtf8() + '\t')) ++found;
            if (found >= count) return true;
            QThread::msleep(20);
        }
        return false;
    }

    // What the program shows and has sent, for a failure's message: its windows' names,
    // the statements it logged, what it wrote on stderr.
    std::string state() {
        QString shown;
        for (const QString& window : visibleWindows())
            shown += xdotool({QStringLiteral("getwindowname"), window}) + QStringLiteral("; ");
        QFile log(m_log);
        const QByteArray statements = log.open(QIODevice::ReadOnly) ? log.readAll() : "none";
        return "windows: " + shown.toStdString() + "\nthe file name field: " + m_fieldHeld +
               "\nstatements:\n" + statements.right(600).toStdString() +
               "\nstderr: " + errors().toStdString();
    }

    // Lets the statement that waits go on.
    void letGoOn() { QFile(m_log + QStringLiteral(".release")).open(QIODevice::WriteOnly); }

    // The program on a company database, its statements that match holds held; true once
    // the database is open and the window waits for "Düzenle".
    bool startOn(const std::filesystem::path& database, const std::string& holds) {
        const std::filesystem::path home = m_home.path().toStdString();
        std::filesystem::create_directories(home / "tornavel");
        {
            std::ofstream settings(home / "tornavel" / "tornavel.conf");
            for (const std::string& line : testsupport::programSettings) settings << line << '\n';
            settings << "client_library=" << HOLDING_CLIENT << '\n';
        }
        m_log = m_home.filePath(QStringLiteral("statements.log"));
        // Each program its own log: the holds counted are its own.
        QFile::remove(m_log);
        QFile::remove(m_log + QStringLiteral(".release"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(m_display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        // The file dialog opens in the company's data folder, where the database is.
        apptest::makeDataFolder(m_home.path().toStdString(), database.parent_path());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("TORNAVEL_HOLDING_CLIENT_LOG"), m_log);
        environment.insert(QStringLiteral("TORNAVEL_HOLDING_CLIENT_HOLDS"),
                           QString::fromStdString(holds));
        m_program.setProcessEnvironment(environment);
        m_program.start(QStringLiteral(TORNAVEL_PROGRAM), {});
        if (!m_program.waitForStarted(10000)) return false;
        m_window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                            QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^Tornavel$")})
                       .section(u'\n', 0, 0);
        if (m_window.isEmpty()) return false;
        // The folder button, then the database's name typed into the file dialog.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                 QStringLiteral("280"), QStringLiteral("33"), QStringLiteral("click"),
                 QStringLiteral("1")});
        const QString dialog = otherWindow();
        if (dialog.isEmpty()) return false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
        const auto run = [this](const QStringList& arguments) { xdotool(arguments); };
        if (!apptest::typeIntoField(m_display, database.filename().string(), run, m_fieldHeld))
            return false;
        // A completion list that a slow program opens takes the first Return.
        for (int attempt = 0; attempt < 4 && visibleWindows().contains(dialog); ++attempt) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            for (int i = 0; i < 100 && visibleWindows().contains(dialog); ++i) QThread::msleep(50);
        }
        // The database is open once its transaction has started.
        if (!logged(QStringLiteral("started"), 1)) return false;
        // The pointer rests on "Çıkış", where the press and the release come.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                 QString::number(exitX), QString::number(exitY)});
        return !visibleWindows().contains(dialog);
    }

    void clickFix() {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                 QStringLiteral("77"), QStringLiteral("70"), QStringLiteral("click"),
                 QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("--window"),
                 m_window, QString::number(exitX), QString::number(exitY)});
    }
    void clickAt(int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                 QString::number(x), QString::number(y), QStringLiteral("click"),
                 QStringLiteral("1")});
    }
    void press() { xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}); }
    void release() { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // The pixels of "Çıkış" as the X server has them.
    QByteArray exitPixels() {
        XImage* image = XGetImage(m_x.get(), m_window.toULong(), exitLeft, exitTop, exitWidth,
                                  exitHeight, AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        QByteArray pixels(image->data, image->bytes_per_line * image->height);
        XDestroyImage(image);
        return pixels;
    }

    // True once "Çıkış" is drawn otherwise than at rest: the program has taken the press.
    bool pressTaken() {
        for (int i = 0; i < 1500; ++i) {
            if (exitPixels() != m_exitAtRest) return true;
            QThread::msleep(5);
        }
        return false;
    }

    // Return on the box until it goes: a slow program may map it before it takes keys. Each
    // Return is given 5 s to close the box before the next: one that came after the box had
    // gone would press "Çıkış", which has the focus.
    bool dismiss(const QString& box) {
        for (int attempt = 0; attempt < 4 && visibleWindows().contains(box); ++attempt) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            for (int i = 0; i < 100 && visibleWindows().contains(box); ++i) QThread::msleep(50);
        }
        return !visibleWindows().contains(box);
    }

    // True when the window box covers the point x, y of the main window.
    bool covers(const QString& box, int x, int y) {
        Window child = 0;
        int boxX = 0;
        int boxY = 0;
        XTranslateCoordinates(m_x.get(), m_window.toULong(), box.toULong(), x, y, &boxX, &boxY,
                              &child);
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_x.get(), box.toULong(), &attributes);
        return boxX >= 0 && boxY >= 0 && boxX < attributes.width && boxY < attributes.height;
    }

    // What a window manager sends for its close button or Alt+F4: WM_DELETE_WINDOW.
    void closeByWindowManager() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window.toULong();
        event.xclient.message_type = XInternAtom(m_x.get(), "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(m_x.get(), "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_x.get(), m_window.toULong(), False, NoEventMask, &event);
        XFlush(m_x.get());
    }

    bool endsWithCodeZero(int ms = 30000) {
        return m_program.waitForFinished(ms) && m_program.exitStatus() == QProcess::NormalExit &&
               m_program.exitCode() == 0;
    }
    QString errors() { return QString::fromLocal8Bit(m_program.readAllStandardError()); }

    QProcess m_program;
    QByteArray m_exitAtRest;

private:
    struct CloseDisplay {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    QProcess m_server;
    std::string m_display;
    std::unique_ptr<Display, CloseDisplay> m_x;
    QTemporaryDir m_home;
    QString m_log;
    QString m_window;
    std::string m_fieldHeld;  // what the file dialog's name field last held
};

// When the press and the release of "Çıkış" come, counted in the statements held: the n-th
// statement held (from 1), or the release once the program has taken the press.
enum class Release { AtHold, OncePressTaken };

struct ClickCase {
    const char* name;
    bool failing;     // the table of entry 50 is missing: the run fails there
    int holds;        // 1: the run's last table (the failing one) is held; 2: also the one before
    int pressAt;      // the held statement at which "Çıkış" is pressed
    Release release;  // when it is released
    int releaseAt;    // with Release::AtHold: at which held statement
};

TEST_F(ClickOnXServer, CikisPressedAndReleasedAroundTheEndOfARunEndsTheProgram) {
    const std::vector<std::string> tables = tablesWithGenerator();
    const ClickCase cases[] = {
        {"failing run: pressed before the last pause, released after it", true, 2, 1,
         Release::AtHold, 2},
        {"failing run: pressed and released for the pause before the box", true, 1, 1,
         Release::AtHold, 1},
        {"failing run: pressed for the pause before the box, released while the box opens", true, 1,
         1, Release::OncePressTaken, 0},
        {"completing run: pressed before the last pause, released after it", false, 2, 1,
         Release::AtHold, 2},
        {"completing run: pressed and released for the pause before the box", false, 1, 1,
         Release::AtHold, 1},
        {"completing run: pressed for the pause before the box, released while the box opens",
         false, 1, 1, Release::OncePressTaken, 0},
    };
    const std::filesystem::path failingDatabase = companyDatabase(true);
    const std::filesystem::path completingDatabase = companyDatabase(false);

    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The run's last table (the failing one, or the list's last) and the one before it.
        const std::size_t last =
            c.failing ? static_cast<std::size_t>(
                            std::find(tables.begin(), tables.end(), failingTable) - tables.begin())
                      : tables.size() - 1;
        std::string holds = anywhere(tables[last]);
        if (c.holds == 2) holds = anywhere(tables[last - 1]).append(";").append(holds);
        ASSERT_TRUE(startOn(c.failing ? failingDatabase : completingDatabase, holds)) << state();
        clickFix();
        for (int held = 1; held <= c.holds; ++held) {
            ASSERT_TRUE(logged(QStringLiteral("hold"), held))
                << "statement " << held << " held; " << state();
            if (held == c.pressAt) {
                // "Çıkış" as the run's last pause left it.
                m_exitAtRest = exitPixels();
                press();
            }
            if (c.release == Release::AtHold && held == c.releaseAt) release();
            letGoOn();
        }
        if (c.release == Release::OncePressTaken) {
            ASSERT_TRUE(pressTaken()) << "the program took the press";
            release();
        }
        if (c.failing) {
            const QString box = otherWindow();
            ASSERT_FALSE(box.isEmpty()) << "no failure box; " << errors().toStdString();
            EXPECT_FALSE(m_program.waitForFinished(1000)) << "the failure box waits for the user";
            ASSERT_TRUE(dismiss(box));
        }
        EXPECT_TRUE(endsWithCodeZero()) << "the click was lost; " << errors().toStdString();
    }
}

// How the user asks to end while a box is up over the window.
enum class Close { ClickOnExit, WindowManagersClose };

struct UnderBoxCase {
    const char* name;
    bool failing;  // the failure box is up; otherwise the completion box
    Close close;
};

// "Çıkış" clicked, or the window closed by its window manager, while the run's box is up: the
// box has disabled the window, and the request is kept all the same. The failure box still
// waits for the user, the completion box closes at once, and the program ends.
TEST_F(ClickOnXServer, AClickOnCikisWhileTheBoxIsUpEndsTheProgramOnceTheBoxAllows) {
    const UnderBoxCase cases[] = {
        {"failure box: Çıkış clicked", true, Close::ClickOnExit},
        {"failure box: the window manager's close", true, Close::WindowManagersClose},
        {"completion box: Çıkış clicked", false, Close::ClickOnExit},
    };
    const std::filesystem::path failingDatabase = companyDatabase(true);
    const std::filesystem::path completingDatabase = companyDatabase(false);

    for (const UnderBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The completion box's moment held, so that it is up before the click.
        const std::string hold = c.failing ? "" : anywhere(tablesWithGenerator().back());
        ASSERT_TRUE(startOn(c.failing ? failingDatabase : completingDatabase, hold)) << state();
        clickFix();
        if (!c.failing) {
            ASSERT_TRUE(logged(QStringLiteral("hold"), 1)) << state();
            letGoOn();
        }
        const QString box = otherWindow();
        ASSERT_FALSE(box.isEmpty()) << "no box; " << errors().toStdString();
        if (c.close == Close::ClickOnExit) {
            // The lower edge of "Çıkış", which the box beside it leaves uncovered.
            const int x = exitX;
            const int y = exitTop + exitHeight - 4;
            ASSERT_FALSE(covers(box, x, y)) << "the box covers that point of Çıkış";
            clickAt(x, y);
        } else {
            closeByWindowManager();
        }
        if (c.failing) {
            EXPECT_FALSE(m_program.waitForFinished(1000)) << "the failure box waits for the user";
            ASSERT_TRUE(dismiss(box));
        }
        EXPECT_TRUE(endsWithCodeZero()) << "the request was lost; " << errors().toStdString();
    }
}

// "Çıkış" pressed for the pause before the failure box and held down: the box comes all the
// same. Released on "Çıkış" while the box is up, the click is the request to end: the box
// still waits for the user, then the program ends.
TEST_F(ClickOnXServer, AButtonHeldDownDoesNotHoldTheBoxBackAndItsReleaseStillEnds) {
    ASSERT_TRUE(startOn(companyDatabase(true), anywhere(failingTable))) << state();
    clickFix();
    ASSERT_TRUE(logged(QStringLiteral("hold"), 1)) << state();
    press();
    letGoOn();
    const QString box = otherWindow();
    ASSERT_FALSE(box.isEmpty()) << "the box came while the button was held";
    release();
    EXPECT_FALSE(m_program.waitForFinished(1000)) << "the failure box waits for the user";
    ASSERT_TRUE(dismiss(box));
    EXPECT_TRUE(endsWithCodeZero()) << errors().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
