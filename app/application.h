#pragma once

#include <QApplication>
#include <QFont>
#include <QTranslator>

#include <functional>

namespace app {

/// The application object: its title, its look, and the one place where a failure that
/// leaves an event handler is caught and shown.
class TApplication final : public QApplication {
    Q_OBJECT

public:
    /// Takes the program's own name from argv[0] only: the program reads no arguments.
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    /// Runs an event handler of the program. A failure that leaves it is shown in the failure
    /// box (nothing for a silent abort) and the event loop goes on. Every handler is connected
    /// through here, so no exception ever crosses Qt's own code, which is not built to let
    /// one through.
    static void runHandler(const std::function<void()>& handler) noexcept;

    /// The slot that runs handler through runHandler, for connect().
    template <typename Handler>
    [[nodiscard]] static auto guarded(Handler handler) {
        return [handler = std::move(handler)] { runHandler(handler); };
    }

    /// The main event loop, until a request to end the program is taken; then every window
    /// is hidden. A request taken while a handler runs ends the loop once that handler (and
    /// its failure box) is done.
    static int run();

    /// Makes window the program's main window: closing it in any way ("Çıkış", its close
    /// button, a termination signal) does not hide it but asks the program to end, and the
    /// window stays up until the main event loop ends.
    static void setMainWindow(QWidget& window);

    /// Asks the program to end: posts a quit request for the event loop to take. Does nothing
    /// while the main event loop is not running.
    static void terminate();

    /// The application title, derived from the executable's file name.
    [[nodiscard]] static QString title();

    /// True once an event loop has taken a request to end the program: an information box
    /// that is open or opens from then on closes at once.
    [[nodiscard]] static bool ending() noexcept;

    /// The form's font: Tahoma, 11 pixels (8 points at 96 pixels per inch), bold or not.
    [[nodiscard]] static QFont formFont(bool bold = false);

    /// Ends the program from outside its window (a termination signal) through the main
    /// window's ordinary close.
    static void endProgram(QWidget& mainWindow);

Q_SIGNALS:
    /// A request to end the program has just been taken.
    void endingBegun();

protected:
    bool event(QEvent* event) override;

private:
    void loadFonts();

    QTranslator m_qtTranslator;
};

}  // namespace app
