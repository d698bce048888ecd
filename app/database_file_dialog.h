#pragma once

#include "ui/form.h"

#include <QString>

class QWidget;

namespace app {

/// Qt's open-file dialog for the company database, with the settings of ui::databaseDialog:
/// its one filter, no title and no default extension of its own, a typed name of a file that
/// does not exist accepted, the file-name field's limit; each opening starts from the last
/// confirmed path.
class DatabaseFileDialog {
public:
    /// The file name field holds at most this many characters; a longer choice counts as a
    /// cancel.
    static constexpr qsizetype maxPathLength = ui::databaseDialog.fileNameChars - 1;

    /// The dialog opens over owner.
    explicit DatabaseFileDialog(QWidget* owner) : m_owner(owner) {}

    /// Shows the dialog modally. True when the user confirmed a file; fileName() is then its
    /// full path. False when the dialog was cancelled or closed, which changes nothing.
    [[nodiscard]] bool execute();

    /// The full path of the last confirmed choice; empty before the first one.
    [[nodiscard]] const QString& fileName() const noexcept { return m_fileName; }

    /// Where the dialog starts before the first choice: the data folder of the company
    /// application under the home folder (~/verkon/data) when it exists; else empty (the
    /// dialog's own default).
    [[nodiscard]] static QString initialFolder();

private:
    QWidget* m_owner;
    QString m_fileName;
};

}  // namespace app
