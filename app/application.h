#pragma once

#include "ui/form.h"
#include "ui/program.h"

#include <QApplication>
#include <QFont>
#include <QTranslator>

#include <functional>

namespace app {

/// The application object: its title, its look, and the Qt front end of the program's rules
/// (ui::Program): the event loop, the pump and the two boxes.
class TApplication final : public QApplication, private ui::ProgramFrontEnd {
    Q_OBJECT

public:
    /// Takes the program's own name from argv[0] only: the program reads no arguments.
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    /// The program's rules, of the one application object.
    [[nodiscard]] static ui::Program& program();

    /// Runs an event handler of the program through ui::Program::runHandler: a failure that
    /// leaves it is shown in the failure box and the event loop goes on. Every handler is
    /// connected through here, so no exception ever crosses Qt's own code, which is not built
    /// to let one through.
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

    /// Asks the program to end: the request is taken at once (ui::Program::endRequested).
    /// Does nothing while the main event loop is not running.
    static void terminate();

    /// The application title, derived from the executable's file name.
    [[nodiscard]] static QString title();

    /// True once an event loop has taken a request to end the program: an information box
    /// that is open or opens from then on closes at once.
    [[nodiscard]] static bool ending() noexcept;

    /// A font of the form, its pixel height scaled with the screen like everything else.
    [[nodiscard]] static QFont formFont(const ui::Font& font = ui::formFont);

    /// Ends the program from outside its window (a termination signal) through the main
    /// window's ordinary close.
    static void endProgram(QWidget& mainWindow);

Q_SIGNALS:
    /// Every information box that is open closes now: the program is ending.
    void informationBoxesClosing();

protected:
    bool event(QEvent* event) override;

private:
    int runMainLoop() override;
    void endMainLoop() override;
    void processPendingEvents() override;
    [[nodiscard]] bool mouseButtonHeld() const override;
    void waitForInput(std::chrono::milliseconds bound) override;
    void showInformation(const std::string& text) override;
    void flashInformation(const std::string& text) override;
    void closeInformationBoxes() override;
    void showFailure(const std::string& text) override;

    void loadFonts();

    QTranslator m_qtTranslator;
    ui::Program m_program{*this};
};

}  // namespace app
