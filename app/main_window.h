#pragma once

#include "close_under_box.h"
#include "database_file_dialog.h"

#include "resync/company_database.h"
#include "ui/form_controller.h"

#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

/// The program's one window (Form1), the Qt front end of ui::FormController: the choice of
/// the company database in the " Firma Seçimi " group, "Düzenle" to set the generators,
/// "Çıkış" to leave. The handlers are the controller's.
class TForm1 final : public QWidget, private ui::FormFrontEnd {
    Q_OBJECT

public:
    /// library is the client library the database opens through; params gives the connection
    /// parameter lines at the first connect.
    TForm1(db::ClientLibrary library, db::ParamsSource params, QWidget* parent = nullptr);
    /// The client library and the connection parameter lines come from the settings file, as
    /// in every other front end.
    explicit TForm1(const std::filesystem::path& settingsFile, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The window's members, in the order of their creation. The window owns them all; when
    // it goes, the transaction is ended before its database is detached.
    QPushButton* const Button2;
    QGroupBox* const GroupBox1;
    QToolButton* const SpeedButton1;
    QLineEdit* const edData;
    QPushButton* const Button1;
    resync::CompanyDatabase Company;
    db::Database& PasswordDatabase;
    db::Transaction& PasswordTransaction;
    app::DatabaseFileDialog GDB_Dialog;
    /// The handlers: Button1Click, SpeedButton1Click, Button2Click, SelectDatabase.
    ui::FormController Handlers;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Both public constructors: company holds what the company database is made from.
    template <typename... CompanyArguments>
    TForm1(QWidget* parent, CompanyArguments&&... company);

    std::optional<std::filesystem::path> chooseDatabaseFile() override;
    void showInEdit(const std::string& text) override;
    void closeMainWindow() override;

    void setUpControls();
    void wireEvents();
    void centreOnScreen();

    bool m_shown = false;
    bool m_activated = false;
    /// "Çıkış" clicked while a box has disabled the window: still the request to end.
    app::CloseUnderBox m_closeUnderBox;
};
