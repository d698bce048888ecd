#include "database_file_dialog.h"

#include "focus_return.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace app {

bool DatabaseFileDialog::execute() {
    const FocusReturn focusReturn;
    QFileDialog dialog(m_owner);
    dialog.setObjectName(QStringLiteral("GDB_Dialog"));
    // Qt's own dialog everywhere: a desktop's native one may insist on an existing file.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Verkon Dosyalari (*.gdb *.fdb)"));
    if (!m_fileName.isEmpty()) {
        dialog.selectFile(m_fileName);
    } else if (const QString folder = initialFolder(); !folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().size() > maxPathLength) {
        return false;
    }
    m_fileName = chosen.front();
    return true;
}

QString DatabaseFileDialog::initialFolder() {
    const QString folder = QDir::home().filePath(QStringLiteral("verkon/data"));
    return QFileInfo(folder).isDir() ? folder : QString();
}

}  // namespace app
