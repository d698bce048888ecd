#include "application.h"
#include "main_window.h"

#include "db/settings.h"

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <memory>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The program reads no command line.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    win::TApplication application(instance);
    const std::filesystem::path executableDir =
        std::filesystem::path(win::TApplication::executablePath()).parent_path();
    auto Form1 = std::make_unique<win::TForm1>(application, db::settingsFile(executableDir));
    application.setMainWindow(Form1->handle(), [&Form1] { Form1.reset(); });
    Form1->show();
    application.run();
    // The window and its controls are destroyed, then the file dialog, the transaction (rolled
    // back if still active) and the database (detached); the program always ends with code 0.
    Form1.reset();
    return 0;
}
