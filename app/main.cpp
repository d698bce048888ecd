#include "application.h"
#include "main_window.h"
#include "termination_signals.h"

#include "db/settings.h"

#include <QFile>

#include <filesystem>

int main(int argc, char* argv[]) {
    // Before the toolkit starts any thread of its own.
    app::TerminationSignals::block();
    app::TApplication application(argc, argv);
    app::TerminationSignals termination;

    const std::filesystem::path settingsFile =
        db::settingsFile(QFile::encodeName(app::TApplication::applicationDirPath()).toStdString());
    TForm1 Form1(settingsFile);

    app::TApplication::setMainWindow(Form1);
    QObject::connect(&termination, &app::TerminationSignals::received, &Form1,
                     [&Form1] { app::TApplication::endProgram(Form1); });

    Form1.show();
    app::TApplication::run();
    // The window and its components are released on the way out, the transaction before its
    // database, and the program always ends with code 0.
    return 0;
}
