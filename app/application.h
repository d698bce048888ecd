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

    /// The main event loop, until a request to end the program is taken.
    static int run();

    /// The application title, derived from the executable's file name.
    [[nodiscard]] static QString title();

    /// True once the main event loop has taken a request to end the program: an
    /// information box opened from then on closes at once.
    [[nodiscard]] static bool ending() noexcept;

    /// The form's font: Tahoma, 11 pixels (8 points at 96 pixels per inch), bold or not.
    [[nodiscard]] static QFont formFont(bool bold = false);

    /// Ends the program from outside its window (a termination signal): closes the main
    /// window and makes every running event loop return, the main one included.
    static void endProgram(QWidget& mainWindow);

protected:
    bool event(QEvent* event) override;

private:
    void loadFonts();

    QTranslator m_qtTranslator;
};

}  // namespace app
