/*
 * Reads back over Xlib what a program has selected on an X server, and uses that to confirm text
 * typed through xdotool. typeIntoField sends the keys through the callable it is given, then polls
 * primarySelection until the selection equals the text or its attempts run out. The callable and
 * `display` must therefore mean the same X server. Each read opens a connection of its own, so
 * nothing is kept between calls.
 */
#include "typed_text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <iostream>
#include <memory>
#include <thread>

namespace apptest {

std::optional<std::string> primarySelection(const std::string& display,
                                            std::chrono::milliseconds limit) {
    // Closes the connection on every return path; the server then destroys the window made on it.
    const std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(display.c_str()),
                                                        XCloseDisplay);
    if (x == nullptr) return std::nullopt;
    // The owner converts the selection into a property of a window of ours.
    const Window ours =
        XCreateSimpleWindow(x.get(), DefaultRootWindow(x.get()), 0, 0, 1, 1, 0, 0, 0);
    const Atom text = XInternAtom(x.get(), "UTF8_STRING", False);
    const Atom property = XInternAtom(x.get(), "TORNAVEL_TEST_SELECTION", False);
    XConvertSelection(x.get(), XA_PRIMARY, text, property, ours, CurrentTime);
    XFlush(x.get());
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        XEvent event{};
        // This check does not block, so an owner that never answers cannot hold the loop past
        // `limit`.
        if (XCheckTypedWindowEvent(x.get(), ours, SelectionNotify, &event) == False) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (event.xselection.property == None) return std::nullopt;  // no owner, or refused
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units: 1 << 16 of them reads at most 262144 bytes.
        if (XGetWindowProperty(x.get(), ours, property, 0, 1 << 16, True, AnyPropertyType, &type,
                               &format, &count, &left, &data) != Success ||
            data == nullptr)
            return std::nullopt;
        std::string result(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return result;
    }
    return std::nullopt;
}

void makeDataFolder(const std::filesystem::path& home, const std::filesystem::path& folder) {
    std::filesystem::create_directories(home / "verkon");
    // Creating the link fails if the name exists. Removing a symlink leaves its target folder
    // alone.
    std::filesystem::remove(home / "verkon" / "data");
    std::filesystem::create_directory_symlink(folder, home / "verkon" / "data");
}

bool typeIntoField(const std::string& display, const std::string& text, const Xdotool& xdotool,
                   std::string& seen) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::cerr << "the field held \"" << seen << "\" in place of \"" << text
                      << "\": typed again\n";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                 QString::fromStdString(text)});
        // Selects the new text, since typing replaced the earlier selection.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        // The program may take the keys a while after they are sent.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Early reads may show old or partial text, so a mismatch only means another look until
        // the ten seconds are over.
        while (std::chrono::steady_clock::now() < until) {
            const std::optional<std::string> held =
                primarySelection(display, std::chrono::seconds(1));
            seen = held.value_or("(nothing selected)");
            if (held == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return false;
}

}  // namespace apptest
