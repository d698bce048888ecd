#pragma once

#include "database_file_dialog.h"

#include "resync/company_database.h"
#include "ui/form_controller.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <type_traits>

namespace win {

class TApplication;

/// Owns a GDI object (a font, a bitmap) and deletes it.
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

/// The program's one window (Form1), built from the form's table, the Win32 front end of
/// ui::FormController: the choice of the company database in the " Firma Seçimi " group,
/// "Düzenle" to set the generators, "Çıkış" to leave. The handlers are the controller's.
class TForm1 final : private ui::FormFrontEnd {
public:
    /// The window, hidden until show(); its database reads its connection parameters from
    /// settingsFile at the first connect.
    TForm1(TApplication& application, const std::filesystem::path& settingsFile);
    /// The window and its controls go first; then the file dialog, the transaction (rolled
    /// back if still active) and the database (detached if still connected).
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    [[nodiscard]] HWND handle() const noexcept { return m_window; }

    /// Shows the window, centred, with the focus on the first control of the tab sequence.
    void show();

private:
    std::optional<std::filesystem::path> chooseDatabaseFile() override;
    void showInEdit(const std::string& text) override;
    void closeMainWindow() override;

    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept;
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void layOut(int dpi);
    void centreOnScreen();
    void onCommand(int id, int notification);
    void defaultButtonFollowsFocus(HWND focus);
    void mouseButton(HWND window, int hitTest, UINT mouseMessage);
    [[nodiscard]] HWND& slot(std::string_view name);
    [[nodiscard]] HWND control(std::string_view name);

    TApplication& m_application;
    HWND m_window = nullptr;
    /// The last press of the first mouse button was on "Çıkış".
    bool m_pressedOnExit = false;
    GdiObject<HFONT> m_formFont;
    GdiObject<HFONT> m_buttonFont;
    GdiObject<HBITMAP> m_folderGlyph;

public:
    // The window's members, in the order of their creation.
    HWND Button2 = nullptr;
    HWND GroupBox1 = nullptr;
    HWND SpeedButton1 = nullptr;
    HWND edData = nullptr;
    HWND Button1 = nullptr;
    resync::CompanyDatabase Company;
    DatabaseFileDialog GDB_Dialog;
    /// The handlers: Button1Click, SpeedButton1Click, Button2Click, SelectDatabase.
    ui::FormController Handlers;
};

}  // namespace win
