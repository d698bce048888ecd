// tornavel_window_probe: starts the window program several times on the X display in DISPLAY
// and measures, for each start, the time from just before the process is created until its
// main window is mapped and until the window shows its first painted pixels, and the peak
// resident memory of the process. The window is then closed the way the title-bar button
// closes it (WM_DELETE_WINDOW).
//
//   tornavel_window_probe <program> <window title> [repetitions]
//
// Prints one line per start and a summary: min / median / max of both times, and the
// largest peak resident memory (VmHWM while the window is up; the kernel's ru_maxrss over
// the whole process, its end included).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// A value from /proc/<pid>/status in kB ("VmHWM", "VmRSS"), or -1.
long statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

bool hasTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool same = false;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        same = title == name;
        XFree(name);
    }
    return same;
}

unsigned long pixelAt(Display* display, Drawable drawable, int x, int y) {
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0UL;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

struct Start {
    double mapped = 0;
    double painted = 0;
    long hwmKilobytes = 0;
    long maxRssKilobytes = 0;
};

Start measureOnce(const std::string& program, const std::string& title) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
    Display* x = display.get();
    const Window root = DefaultRootWindow(x);
    XSelectInput(x, root, SubstructureNotifyMask);
    // The screen before the program starts: what its window covers until it paints.
    XWindowAttributes screen;
    XGetWindowAttributes(x, root, &screen);
    std::unique_ptr<XImage, ImageDestroyer> before(
        XGetImage(x, root, 0, 0, static_cast<unsigned>(screen.width),
                  static_cast<unsigned>(screen.height), AllPlanes, ZPixmap));
    if (!before) throw std::runtime_error("cannot read the screen");
    XSync(x, False);

    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (const int failed =
            posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ))
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));

    Start result;
    Window window = 0;
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    while (window == 0) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && hasTitle(x, event.xmap.window, title)) {
                result.mapped = millisecondsBetween(start, Clock::now());
                window = event.xmap.window;
                break;
            }
        }
        if (window != 0) break;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            throw std::runtime_error("no window titled \"" + title + "\" within 20 s");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // The first paint: the window's centre pixel turns from what was on the screen beneath
    // it before the program started (its window has no background of its own) to the
    // program's colour.
    XWindowAttributes attributes;
    XGetWindowAttributes(x, window, &attributes);
    const int cx = attributes.width / 2, cy = attributes.height / 2;
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(x, window, root, cx, cy, &rootX, &rootY, &child);
    const unsigned long beneath = XGetPixel(before.get(), rootX, rootY);
    while (result.painted == 0) {
        const unsigned long now = pixelAt(x, window, cx, cy);
        if (now != beneath && now != ~0UL) {
            result.painted = millisecondsBetween(start, Clock::now());
            break;
        }
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    // Let start-up settle, read the peak while the window is up, then close it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    result.hwmKilobytes = statusKilobytes(pid, "VmHWM");
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &close);
    XFlush(x);

    rusage usage{};
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            result.maxRssKilobytes = usage.ru_maxrss;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    result.maxRssKilobytes = usage.ru_maxrss;
    std::cerr << "tornavel_window_probe: the window did not close within 5 s; killed\n";
    return result;
}

struct Summary {
    double min, median, max;
};

Summary summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return {samples.front(),
            n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2,
            samples.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: tornavel_window_probe <program> <window title> [repetitions]\n";
        return 2;
    }
    const std::string program = argv[1];
    const std::string title = argv[2];
    const int repetitions = argc == 4 ? std::max(1, std::atoi(argv[3])) : 7;
    try {
        // One untimed start first: the libraries and font caches are then in memory, as they
        // are for every start of a program that was started before.
        measureOnce(program, title);
        std::vector<double> mapped, painted;
        long hwm = 0, maxRss = 0;
        for (int i = 0; i < repetitions; ++i) {
            const Start start = measureOnce(program, title);
            std::printf(
                "start %d: mapped %.1f ms, painted %.1f ms, VmHWM %ld kB, ru_maxrss %ld kB\n",
                i + 1, start.mapped, start.painted, start.hwmKilobytes, start.maxRssKilobytes);
            mapped.push_back(start.mapped);
            // 0: no change of the centre pixel was seen; left out of the summary.
            if (start.painted > 0) painted.push_back(start.painted);
            hwm = std::max(hwm, start.hwmKilobytes);
            maxRss = std::max(maxRss, start.maxRssKilobytes);
        }
        const Summary m = summarise(mapped);
        std::printf("window\tmapped\t%.1f\t%.1f\t%.1f\n", m.min, m.median, m.max);
        if (!painted.empty()) {
            const Summary p = summarise(painted);
            std::printf("window\tpainted\t%.1f\t%.1f\t%.1f\n", p.min, p.median, p.max);
        }
        std::printf("window\tpeak\t%.1f\t%.1f\n", static_cast<double>(hwm) / 1024.0,
                    static_cast<double>(maxRss) / 1024.0);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "tornavel_window_probe: " << failure.what() << "\n";
        return 1;
    }
}
