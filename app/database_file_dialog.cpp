/*
 * Builds a fresh modal dialog from the shared settings on each execute() and keeps the chosen path
 * only when it passes the checks after acceptance. That path preselects the file at the next
 * opening; until there is one, initialFolder() supplies the starting folder. Small helpers turn
 * the settings' UTF-8 text into Qt strings.
 */
#include "database_file_dialog.h"

#include "focus_return.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace app {

namespace {

const ui::FileDialogSettings& settings = ui::databaseDialog;

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// "description (patterns)", the patterns separated by blanks.
QString nameFilter() {
    // A description "Data" with patterns "*.a;*.b" gives "Data (*.a *.b)".
    return text(settings.filterDescription) + QStringLiteral(" (") +
           text(settings.filterPatterns).replace(QLatin1Char(';'), QLatin1Char(' ')) +
           QLatin1Char(')');
}

}  // namespace

bool DatabaseFileDialog::execute() {
    // Declared before the dialog, so it is destroyed after it and the focus returns once the
    // dialog is gone.
    const FocusReturn focusReturn;
    QFileDialog dialog(m_owner);
    dialog.setObjectName(text(settings.name));
    // Qt's own dialog everywhere: a desktop's native one may insist on an existing file.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name of a file or folder that does not exist is accepted.
    dialog.setFileMode(settings.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter());
    if (!settings.title.empty()) {
        dialog.setWindowTitle(text(settings.title));
    }
    if (!settings.defaultExtension.empty()) {
        dialog.setDefaultSuffix(text(settings.defaultExtension));
    }
    if (!m_fileName.isEmpty()) {
        dialog.selectFile(m_fileName);
    } else if (const QString folder = initialFolder(); !folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    // A path of exactly maxPathLength characters still passes; a rejected one leaves the earlier
    // m_fileName in place.
    if (chosen.size() != 1 || chosen.front().size() > maxPathLength) {
        return false;
    }
    m_fileName = chosen.front();
    return true;
}

QString DatabaseFileDialog::initialFolder() {
    const QString folder = QDir::home().filePath(text(settings.initialDirUnderHome));
    // A plain file of that name also gives the empty string, and execute() then sets no directory.
    return QFileInfo(folder).isDir() ? folder : QString();
}

}  // namespace app
