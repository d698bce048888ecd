/*
 * Runs the system's modal open-file dialog and remembers the confirmed path. The helpers turn the
 * shared settings into the filter string and flag bits that execute() passes on. The stored path
 * seeds the name buffer and is replaced only after a confirmation.
 */
#include "database_file_dialog.h"

#include "wide_text.h"

#include "ui/form.h"

#include <commdlg.h>

#include <vector>

namespace win {

namespace {

const ui::FileDialogSettings& settings = ui::databaseDialog;

// "description\0patterns\0\0": the one entry of the filter.
std::wstring filter() {
    std::wstring text = fromUtf8(settings.filterDescription);
    text += L'\0';
    text += fromUtf8(settings.filterPatterns);
    // Ends the patterns; the terminator that c_str() supplies is the second NUL, which closes the
    // list.
    text += L'\0';
    return text;
}

DWORD flags() {
    DWORD value = OFN_EXPLORER;
    if (settings.hideReadOnly) value |= OFN_HIDEREADONLY;
    if (settings.enableSizing) value |= OFN_ENABLESIZING;
    if (settings.fileMustExist) value |= OFN_FILEMUSTEXIST;
    if (settings.pathMustExist) value |= OFN_PATHMUSTEXIST;
    return value;
}

}  // namespace

bool DatabaseFileDialog::execute(HWND owner) {
    // These strings are named locals because the dialog structure keeps only pointers into them
    // until the call returns.
    const std::wstring filterText = filter();
    const std::wstring initialDir = fromUtf8(settings.initialDir);
    const std::wstring title = fromUtf8(settings.title);
    const std::wstring defaultExtension = fromUtf8(settings.defaultExtension);

    // The file-name field starts with the last confirmed path.
    std::vector<wchar_t> fileName(static_cast<std::size_t>(settings.fileNameChars), L'\0');
    // Strictly smaller, so a terminating NUL remains: with 260 characters, a path of 259 is
    // copied, while one of 260 leaves the field empty.
    if (m_fileName.size() < fileName.size()) m_fileName.copy(fileName.data(), m_fileName.size());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filterText.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = static_cast<DWORD>(fileName.size());
    dialog.lpstrInitialDir = initialDir.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    dialog.Flags = flags();
    // A cancel, a closed dialog and a choice too long for the field (FNERR_BUFFERTOOSMALL)
    // alike return nothing.
    if (GetOpenFileNameW(&dialog) == FALSE) return false;
    // Copies up to the first NUL, leaving out the buffer's padding.
    m_fileName.assign(fileName.data());
    return true;
}

}  // namespace win
