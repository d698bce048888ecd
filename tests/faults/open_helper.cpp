// Chooses a database with the window's folder button (its real handlers over a recording
// front end), in a process of its own, so that a test can run it as another user, with a
// client configuration of its own and under a watchdog. Prints "connected" or "failed", the
// text the window's edit box then shows, and the failure box's text, each after a line "--".
#include "tests/support/components.h"
#include "tests/support/recording_window.h"

#include <clocale>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <database>\n";
        return 2;
    }
    // The window runs in a UTF-8 locale, which the client uses for file names.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    testsupport::Components window;
    const testsupport::WindowChoice choice = testsupport::chooseAsWindow(window.company, argv[1]);
    std::cout << (choice.failure.empty() ? "connected" : "failed") << "\n--\n"
              << choice.shown << "\n--\n"
              << choice.failure << std::flush;
    return 0;
}
