#include "app/application.h"
#include "app/termination_signals.h"

#include <gtest/gtest.h>

#include <QByteArray>

// The window tests run on real widgets in one application object, offscreen unless the
// environment names another platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    ::testing::InitGoogleTest(&argc, argv);
    // As the program does: no thread the toolkit starts takes a termination signal.
    app::TerminationSignals::block();
    app::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
