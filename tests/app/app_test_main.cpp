#include "app/application.h"

#include <gtest/gtest.h>

#include <QByteArray>

// The window tests run on real widgets in one application object, offscreen unless the
// environment names another platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    ::testing::InitGoogleTest(&argc, argv);
    app::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
