#pragma once

#include "database_file_dialog.h"

#include "resync/company_database.h"

#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

/// The program's one window (Form1): the choice of the company database in the " Firma
/// Seçimi " group, "Düzenle" to set the generators, "Çıkış" to leave.
class TForm1 final : public QWidget {
    Q_OBJECT

public:
    /// library is the client library the database opens through; params gives the connection
    /// parameter lines at the first connect.
    TForm1(db::ClientLibrary library, db::ParamsSource params, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    /// "Düzenle": sets every generator of the list from its table, on the chosen database.
    void Button1Click();
    /// The folder button: chooses the company database; does nothing while a run is in
    /// progress, so that one run never spans two databases.
    void SpeedButton1Click();
    /// "Çıkış": closes the window the ordinary way, which ends the program.
    void Button2Click();
    /// Asks for the database file and connects to it: directly by its path, and if that fails
    /// in any way, once more through the server on this machine ("127.0.0.1:" + path). Only a
    /// failure of that second attempt is raised.
    void SelectDatabase();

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

Q_SIGNALS:
    /// A database selection tried to connect: the client library may have put in signal
    /// handlers of its own meanwhile.
    void connectAttempted();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUpControls();
    void wireEvents();
    void centreOnScreen();

    int m_runsInProgress = 0;
    bool m_shown = false;
    bool m_activated = false;
};
