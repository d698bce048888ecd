// Chooses a database as the window's folder button does, in a process of its own, so that a
// test can run it as another user, with a client configuration of its own and under a
// watchdog. Prints "connected" or "failed", the database name in use afterwards (the text the
// window's edit box then shows), and the failure's message, each after a line "--".
#include "db/errors.h"
#include "tests/support/components.h"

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
    std::string shown = argv[1];
    std::string outcome = "connected";
    std::string message;
    try {
        window.company.open(argv[1], [&](const std::string& name) { shown = name; });
    } catch (const db::Error& e) {
        outcome = "failed";
        message = e.what();
    }
    std::cout << outcome << "\n--\n" << shown << "\n--\n" << message << std::flush;
    return 0;
}
