// The window itself while its server dies: the database is reached through the private server
// by the loopback retry, the server is killed in the middle of "Düzenle", and the user sees the
// client's error in the failure box, keeps a working window, and connects afresh by choosing
// the database again once the server is back.
#include "gui_helpers.h"
#include "tests/support/components.h"

#include "app/main_window.h"
#include "app/message_boxes.h"
#include "company_fixture.h"
#include "fault_env.h"
#include "firebird_test_env.h"
#include "resync/generator_list.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using apptest::ModalAnswerer;
using apptest::SeenBox;

db::ParamsSource programParams() {
    return [] { return testsupport::programSettings; };
}

QString displayed(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// How many generators, from the first on, hold their tables' maxima, when every later one
// still holds its starting value; -1 when the values are not of that shape.
int committedPrefix(const std::map<std::string, std::int64_t>& values) {
    for (int committed = 0; committed <= static_cast<int>(resync::GeneratorCount); ++committed)
        if (values == testsupport::committedUpTo(committed)) return committed;
    return -1;
}

class WindowWhileTheServerDies : public ::testing::Test {
protected:
    void SetUp() override {
        // "127.0.0.1:" names reach the port that the client's configuration names; the client
        // reads it once, when it loads.
        if (dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD) != nullptr) {
            GTEST_SKIP() << "the client library was loaded before this test could point it at "
                            "its own server; run the test in a process of its own, as ctest does";
        }
        server.emplace(workspace.path() / "server");
        ASSERT_NO_THROW(server->start());
        // The server's configuration, but a lock folder of this process's own: the server may
        // run as another user, and the engine in this process must not take over its files.
        // The two engines still keep each other out of a file either one holds.
        const fs::path locks = workspace.path() / "client-lock";
        fs::create_directories(locks);
        setenv("FIREBIRD", (workspace.path() / "server").c_str(), 1);
        setenv("FIREBIRD_LOCK", locks.c_str(), 1);
        form.emplace(db::ClientLibrary(), programParams());
        ASSERT_TRUE(apptest::showActive(*form));
    }

    std::vector<SeenBox> clickFolder(std::vector<ModalAnswerer::Responder> answers) {
        ModalAnswerer answerer(std::move(answers));
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        return answerer.seen();
    }

    std::vector<SeenBox> clickFix() {
        ModalAnswerer answerer({apptest::pressKey(Qt::Key_Return)});
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        return answerer.seen();
    }

    bool ready() const {
        return form->PasswordDatabase.connected() && form->PasswordTransaction.active();
    }

    faultstest::Workspace workspace;
    std::optional<faultstest::PrivateServer> server;
    std::optional<TForm1> form;
};

TEST_F(WindowWhileTheServerDies, FailureBoxShowsTheClientErrorAndChoosingAgainConnectsAfresh) {
    const fs::path path = workspace.path() / "firma.fdb";
    testsupport::createCompanyDatabase(path);
    faultstest::handToUnprivilegedUser(path);
    const std::string throughServer = server->nameOf(path);
    {
        // Someone works in it through the server, so only the loopback retry reaches it.
        db::Database other("", db::ClientLibrary(), programParams());
        other.setName(throughServer);
        other.connect();
        ASSERT_EQ(clickFolder({apptest::chooseFile(displayed(path))}).size(), 1U);
    }
    ASSERT_EQ(form->edData->text(), QStringLiteral("127.0.0.1:") + displayed(path));
    ASSERT_TRUE(ready());

    // The run hands control to the event loop after each table; the first time it does, the
    // server dies.
    bool killed = false;
    QTimer::singleShot(0, [&] {
        try {
            server->kill();
            killed = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    const std::vector<SeenBox> boxes = clickFix();
    ASSERT_TRUE(killed);
    ASSERT_EQ(boxes.size(), 1U) << "the failure box only, never the completion box";
    EXPECT_EQ(boxes[0].objectName, QString::fromLatin1(app::failureBoxName));
    EXPECT_TRUE(
        boxes[0].text.startsWith(QStringLiteral("Unsuccessful execution caused by a "
                                                "system error")))
        << "the client's text, no component line: " << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("data from the connection")) ||
                boxes[0].text.contains(QStringLiteral("data to the connection")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(form->isVisible()) << "the program keeps running";

    ASSERT_NO_THROW(server->start());
    const int committed = committedPrefix(testsupport::generatorValues(throughServer));
    std::cout << "failure box after " << committed << " committed tables:\n"
              << boxes[0].text.toStdString() << "\n";
    EXPECT_GE(committed, 1) << "the tables before the failure stay committed";
    EXPECT_LT(committed, static_cast<int>(resync::GeneratorCount));

    // Choosing the database again closes the dead connection without a word and connects.
    ASSERT_EQ(clickFolder({apptest::chooseFile(displayed(path))}).size(), 1U)
        << "closing the dead connection shows nothing";
    ASSERT_TRUE(ready());
    const std::vector<SeenBox> again = clickFix();
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again[0].text, QStringLiteral("İşlem tamamlandı!"));
    form->PasswordDatabase.disconnect();
    EXPECT_EQ(testsupport::generatorValues(throughServer), testsupport::expectedGenerators({}));
}

}  // namespace
