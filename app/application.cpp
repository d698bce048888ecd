#include "application.h"

#include "app_texts.h"
#include "message_boxes.h"
#include "silent_abort.h"

#include "db/errors.h"
#include "db/text.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QWidget>

#include <exception>
#include <optional>

namespace app {

namespace {

bool s_mainLoopRunning = false;
bool s_ending = false;
int s_handlersRunning = 0;
bool s_tahomaBitmaps = false;

// Qt reads its own options (-style, -platform, ...) from the command line; the program reads
// none, so Qt sees the program's name only.
int& programNameOnly(int& argc) {
    argc = argc > 0 ? 1 : 0;
    return argc;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(programNameOnly(argc), argv) {
    setApplicationName(title());
    setApplicationVersion(QStringLiteral(TORNAVEL_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/tornavel/tornavel.xpm")));
    // The standard controls in the classic look the program was designed with.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        setStyle(classic);
    }
    loadFonts();
    // Qt's own texts (the file dialog, the failure box's button) in the user's language;
    // without a translation they stay English.
    if (m_qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&m_qtTranslator);
    }
}

TApplication::~TApplication() = default;

void TApplication::loadFonts() {
    // Tahoma comes with Debian's fonts-wine in a folder that fontconfig does not search.
    const QString family = QStringLiteral("Tahoma");
    const QScreen* screen = primaryScreen();
    const bool unscaled = screen == nullptr || screen->devicePixelRatio() == 1.0;
    if (!QFontDatabase::families().contains(family)) {
        const QStringList dataFolders =
            QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& folder : dataFolders) {
            const QDir fonts(folder + QStringLiteral("/wine/fonts"));
            if (!fonts.exists(QStringLiteral("tahoma.ttf"))) {
                continue;
            }
            QFontDatabase::addApplicationFont(fonts.filePath(QStringLiteral("tahoma.ttf")));
            // This Tahoma is bold only in the bitmaps it carries for whole pixel sizes, which
            // a scaled screen cannot use; there the regular face is emboldened instead.
            if (unscaled) {
                QFontDatabase::addApplicationFont(fonts.filePath(QStringLiteral("tahomabd.ttf")));
                s_tahomaBitmaps = true;
            }
            break;
        }
    }
    setFont(formFont());
}

QFont TApplication::formFont(bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    // 8 points at 96 pixels per inch; scaled with the screen like everything else.
    font.setPixelSize(11);
    font.setBold(bold);
    if (s_tahomaBitmaps) {
        // Drawn from the face's own bitmaps: plain (not smoothed) glyphs, each glyph's own
        // advance, no kerning.
        font.setStyleStrategy(QFont::NoAntialias);
        font.setHintingPreference(QFont::PreferFullHinting);
        font.setKerning(false);
    }
    return font;
}

namespace {

// Runs the handler; the text to show when a failure left it, nothing when it ended normally
// or by a silent abort.
std::optional<QString> failureOf(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const SilentAbort&) {
        return std::nullopt;
    } catch (const db::Error& error) {
        return QString::fromStdString(db::toDisplayText(error.what()));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

// The main window's close: the window stays, and the program is asked to end instead.
class MainWindowClose final : public QObject {
public:
    explicit MainWindowClose(QWidget& window) : QObject(&window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::Close) {
            return false;
        }
        event->ignore();
        TApplication::terminate();
        return true;
    }
};

}  // namespace

void TApplication::runHandler(const std::function<void()>& handler) noexcept {
    ++s_handlersRunning;
    // Shown outside the handler: the failed handler is not resumed, and its exception is gone
    // before the box runs its own event loop.
    if (const std::optional<QString> failure = failureOf(handler)) {
        showFailure(*failure);
    }
    --s_handlersRunning;
    // A request to end the program taken during the handler has waited for it and for its
    // failure box; now the main loop ends.
    if (s_handlersRunning == 0 && s_ending) {
        exit(0);
    }
}

int TApplication::run() {
    s_ending = false;
    s_mainLoopRunning = true;
    const int result = exec();
    s_mainLoopRunning = false;
    // On the way out every window is hidden before any is destroyed.
    const QWidgetList windows = topLevelWidgets();
    for (QWidget* window : windows) {
        window->hide();
    }
    // Further requests to end have nothing left to end.
    removePostedEvents(instance(), QEvent::Quit);
    s_ending = false;
    return result;
}

void TApplication::setMainWindow(QWidget& window) {
    new MainWindowClose(window);
}

void TApplication::terminate() {
    if (s_mainLoopRunning) {
        postEvent(instance(), new QEvent(QEvent::Quit));
    }
}

QString TApplication::title() {
    return applicationTitleFor(applicationFilePath());
}

bool TApplication::ending() noexcept {
    return s_ending;
}

void TApplication::endProgram(QWidget& mainWindow) {
    mainWindow.close();
}

bool TApplication::event(QEvent* event) {
    if (event->type() != QEvent::Quit) {
        return QApplication::event(event);
    }
    // Taking the request does not end the loop while a handler runs. Ending it at once would
    // make every event loop started from then on return at once as well, and a failure box
    // shown afterwards in that handler would vanish before the user could read it. So the
    // handler goes on, an information box closes at once, and the outermost handler ends the
    // main loop when it is done (runHandler).
    if (s_mainLoopRunning && !s_ending) {
        s_ending = true;
        Q_EMIT endingBegun();
    }
    if (s_mainLoopRunning && s_handlersRunning == 0) {
        exit(0);
    }
    return true;
}

}  // namespace app
