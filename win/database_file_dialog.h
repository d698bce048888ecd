#pragma once

#include <windows.h>

#include <string>

namespace win {

/// The system's open-file dialog for the company database (GDB_Dialog), with the form's
/// settings: the one filter "Verkon Dosyalari" for *.gdb and *.fdb, c:\verkon\data as the
/// starting folder, no title and no default extension of its own, a file that does not exist
/// accepted, a file-name field of 260 characters; each opening starts from the last confirmed
/// path.
class DatabaseFileDialog {
public:
    /// Shows the dialog modally over owner. True when the user confirmed a file; fileName() is
    /// then its full path. False when the dialog was cancelled or closed, or the choice did
    /// not fit in the file-name field, which changes nothing.
    [[nodiscard]] bool execute(HWND owner);

    /// The full path of the last confirmed choice; empty before the first one.
    [[nodiscard]] const std::wstring& fileName() const noexcept { return m_fileName; }

private:
    std::wstring m_fileName;
};

}  // namespace win
