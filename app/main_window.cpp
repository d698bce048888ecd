#include "main_window.h"

#include "application.h"

#include "ui/form.h"

#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The picture of the folder button. Its bottom-left pixel gives the transparent colour.
QPixmap folderGlyph() {
    QImage image(QStringLiteral(":/tornavel/folder_open.xpm"));
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == transparent) {
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

template <typename... CompanyArguments>
TForm1::TForm1(QWidget* parent, CompanyArguments&&... company)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      Button2(new QPushButton(this)),
      GroupBox1(new QGroupBox(this)),
      SpeedButton1(new QToolButton(GroupBox1)),
      edData(new QLineEdit(GroupBox1)),
      Button1(new QPushButton(this)),
      Company(std::forward<CompanyArguments>(company)...),
      PasswordDatabase(Company.database()),
      PasswordTransaction(Company.transaction()),
      GDB_Dialog(this),
      Handlers(app::TApplication::program(), *this, Company),
      m_closeUnderBox(
          *this, *Button2, [] { return app::TApplication::program().boxOpen(); },
          [this] { app::TApplication::runHandler([this] { Handlers.Button2Click(); }); }) {
    setUpControls();
    wireEvents();
}

TForm1::TForm1(db::ClientLibrary library, db::ParamsSource params, QWidget* parent)
    : TForm1(parent, std::move(library), std::move(params)) {}

TForm1::TForm1(const std::filesystem::path& settingsFile, QWidget* parent)
    : TForm1(parent, settingsFile) {}

// The members go in reverse order: the file dialog, the transaction (rolled back if still
// active), the database (detached if still connected); then the controls with the window.
TForm1::~TForm1() = default;

void TForm1::setUpControls() {
    // Everything comes from the form's one definition, which the Windows window shares.
    const auto text = [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    setObjectName(text(ui::form.name));
    setWindowTitle(text(ui::form.caption));
    setFont(app::TApplication::formFont(ui::form.font));
    setFixedSize(ui::form.clientWidth, ui::form.clientHeight);

    const auto widget = [this](std::string_view name) {
        return ui::controlMember<QWidget*>(*this, name);
    };
    for (const ui::Control& c : ui::controls) {
        QWidget* control = widget(c.name);
        control->setObjectName(text(c.name));
        control->setGeometry(c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
        if (c.ownFont) control->setFont(app::TApplication::formFont(c.font));
        if (!c.tabStop) control->setFocusPolicy(Qt::NoFocus);
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            button->setText(text(c.caption));
            // A push button with the focus is the default one: Enter presses it, as Space
            // does.
            button->setAutoDefault(ui::form.focusedButtonIsDefault);
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setTitle(text(c.caption));
        }
    }

    SpeedButton1->setIcon(folderGlyph());
    SpeedButton1->setIconSize(QSize(ui::glyphSize, ui::glyphSize));
    // Flat: no frame until the mouse is over it, sunken while pressed; only the mouse
    // reaches it.
    SpeedButton1->setAutoRaise(true);

    // No length limit of its own: Qt's default of 32767 characters would be one.
    edData->setMaxLength(std::numeric_limits<int>::max());

    const std::vector<std::string_view> sequence = ui::tabSequence();
    for (std::size_t i = 1; i < sequence.size(); ++i)
        setTabOrder(widget(sequence[i - 1]), widget(sequence[i]));
}

void TForm1::wireEvents() {
    using app::TApplication;
    connect(Button1, &QPushButton::clicked, this,
            TApplication::guarded([this] { Handlers.Button1Click(); }));
    connect(SpeedButton1, &QToolButton::clicked, this,
            TApplication::guarded([this] { Handlers.SpeedButton1Click(); }));
    connect(Button2, &QPushButton::clicked, this,
            TApplication::guarded([this] { Handlers.Button2Click(); }));
}

std::optional<std::filesystem::path> TForm1::chooseDatabaseFile() {
    if (!GDB_Dialog.execute()) {
        return std::nullopt;
    }
    // The system's 8-bit file name, as the client library takes it.
    return std::filesystem::path(QFile::encodeName(GDB_Dialog.fileName()).toStdString());
}

void TForm1::showInEdit(const std::string& text) {
    edData->setText(QString::fromStdString(text));
}

void TForm1::closeMainWindow() {
    close();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        centreOnScreen();
    }
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A window manager adds its frame only once the window is up; centre the outer size
    // again the first time the window is activated.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        centreOnScreen();
    }
}

void TForm1::centreOnScreen() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize outer = frameGeometry().size();
    const QPoint topLeft(screen.x() + (screen.width() - outer.width()) / 2,
                         screen.y() + (screen.height() - outer.height()) / 2);
    if (frameGeometry().topLeft() != topLeft) {
        move(topLeft);
    }
}
