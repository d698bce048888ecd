#include "message_boxes.h"

#include "application.h"
#include "focus_return.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace app {

namespace {

// The box the toolkit builds for a plain message: a fixed dialog frame with a close button
// only, the text, and one "OK" button that is both the default and the cancel button.
class InformationBox final : public QDialog {
public:
    explicit InformationBox(const QString& text) {
        setObjectName(QString::fromLatin1(informationBoxName));
        setWindowTitle(TApplication::title());
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
        setModal(true);

        auto* message = new QLabel(text, this);
        message->setObjectName(QStringLiteral("Message"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        // As wide as the longest line, wrapped at words once a line reaches half the screen;
        // a single word longer than that keeps its own width.
        const int wrapWidth = QGuiApplication::primaryScreen()->geometry().width() / 2;
        const QSize textSize =
            message->fontMetrics()
                .boundingRect(QRect(0, 0, wrapWidth, 0), Qt::AlignLeft | Qt::TextWordWrap, text)
                .size();
        // A little room above and below: the dot of "İ" and the like reach past the font's
        // ascent in the small bitmaps of the form font.
        message->setContentsMargins(0, 2, 0, 2);
        message->setFixedSize(textSize.width(), textSize.height() + 4);

        // The toolkit's own English caption, whatever the user's language.
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("OK"));
        ok->setDefault(true);
        ok->setFixedSize(75, 25);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->setContentsMargins(16, 16, 16, 12);
        layout->setSpacing(16);
        layout->addWidget(message);
        layout->addLayout(buttons);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        // Centred on the screen, not on whatever window happens to be active.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize outer = frameGeometry().size();
        move(screen.x() + (screen.width() - outer.width()) / 2,
             screen.y() + (screen.height() - outer.height()) / 2);
    }
};

}  // namespace

void showInformation(const QString& text) {
    TApplication::program().showInformation(text.toStdString());
}

void informationBox(const QString& text, InformationBoxEnd end) {
    const FocusReturn focusReturn;
    InformationBox box(text);
    if (end == InformationBoxEnd::AtOnce) {
        box.show();
        return;
    }
    if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance())) {
        QObject::connect(application, &TApplication::informationBoxesClosing, &box,
                         &QDialog::reject);
    }
    box.exec();
}

void failureBox(const QString& text) {
    const FocusReturn focusReturn;
    // Database errors end each line with CR LF; a label wants a plain line break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Critical, TApplication::title(), shown, QMessageBox::Ok);
    box.setObjectName(QString::fromLatin1(failureBoxName));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace app
