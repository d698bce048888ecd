#include "application.h"

#include "app_texts.h"
#include "message_boxes.h"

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
#include <QTimer>
#include <QWidget>

namespace app {

namespace {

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

QFont TApplication::formFont(const ui::Font& form) {
    QFont font(QString::fromUtf8(form.face.data(), static_cast<qsizetype>(form.face.size())));
    // A negative height is the characters' own height in pixels, without the internal
    // leading: Qt's pixel size.
    font.setPixelSize(form.height < 0 ? -form.height : form.height);
    font.setBold(form.bold);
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

ui::Program& TApplication::program() {
    return static_cast<TApplication*>(instance())->m_program;
}

void TApplication::runHandler(const std::function<void()>& handler) noexcept {
    program().runHandler(handler);
}

int TApplication::run() {
    return program().run();
}

int TApplication::runMainLoop() {
    const int result = exec();
    // On the way out every window is hidden before any is destroyed.
    const QWidgetList windows = topLevelWidgets();
    for (QWidget* window : windows) {
        window->hide();
    }
    // Further requests to end have nothing left to end.
    removePostedEvents(this, QEvent::Quit);
    return result;
}

void TApplication::endMainLoop() {
    exit(0);
}

void TApplication::processPendingEvents() {
    processEvents();
}

bool TApplication::mouseButtonHeld() const {
    // Qt's record of the buttons, kept as it handles each press and release.
    return mouseButtons() != Qt::NoButton;
}

void TApplication::waitForInput(std::chrono::milliseconds bound) {
    // The timer wakes the wait when no input comes.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(bound);
    processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::showInformation(const std::string& text) {
    informationBox(QString::fromStdString(text), InformationBoxEnd::WhenDismissed);
}

void TApplication::flashInformation(const std::string& text) {
    informationBox(QString::fromStdString(text), InformationBoxEnd::AtOnce);
}

void TApplication::closeInformationBoxes() {
    Q_EMIT informationBoxesClosing();
}

void TApplication::showFailure(const std::string& text) {
    failureBox(QString::fromStdString(text));
}

void TApplication::setMainWindow(QWidget& window) {
    new MainWindowClose(window);
}

void TApplication::terminate() {
    // Taken here and now, not posted as a quit event for a loop to take later: a quit posted
    // while the run hands control to the event loop before its box never reached this object
    // (not in the box's loop, not after it), and while a quit is queued Qt drops every later
    // one as a duplicate, so "Çıkış" did nothing from then on.
    program().endRequested();
}

QString TApplication::title() {
    return applicationTitleFor(applicationFilePath());
}

bool TApplication::ending() noexcept {
    return program().ending();
}

void TApplication::endProgram(QWidget& mainWindow) {
    mainWindow.close();
}

bool TApplication::event(QEvent* event) {
    if (event->type() != QEvent::Quit) {
        return QApplication::event(event);
    }
    // What a request taken now does depends on the handlers running (ui::Program).
    m_program.endRequested();
    return true;
}

}  // namespace app
