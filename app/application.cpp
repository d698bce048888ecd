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

namespace app {

namespace {

bool s_ending = false;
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

void TApplication::runHandler(const std::function<void()>& handler) noexcept {
    QString failure;
    try {
        handler();
        return;
    } catch (const SilentAbort&) {
        return;
    } catch (const db::Error& error) {
        failure = QString::fromStdString(db::toDisplayText(error.what()));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Shown outside the handler: the failed handler is not resumed, and its exception is gone
    // before the box runs its own event loop.
    showFailure(failure);
}

int TApplication::run() {
    s_ending = false;
    const int result = exec();
    s_ending = false;
    return result;
}

QString TApplication::title() {
    return applicationTitleFor(applicationFilePath());
}

bool TApplication::ending() noexcept {
    return s_ending;
}

void TApplication::endProgram(QWidget& mainWindow) {
    s_ending = true;
    mainWindow.close();
    exit(0);
}

bool TApplication::event(QEvent* event) {
    const bool handled = QApplication::event(event);
    if (event->type() == QEvent::Quit && event->isAccepted()) {
        s_ending = true;
    }
    return handled;
}

}  // namespace app
