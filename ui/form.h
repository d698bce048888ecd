#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// Pixels per inch for which every size of the form is given.
inline constexpr int designPixelsPerInch = 96;

/// A control's place at 96 pixels per inch: left and top within its parent's client area,
/// outer width and height.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

/// A font as Windows describes one: the face, the height in pixels at 96 pixels per inch
/// (negative: the height of the characters without the internal leading), the weight and the
/// character set (Windows' numbering).
struct Font {
    std::string_view face{};
    int height = 0;
    bool bold = false;
    int charset = 0;

    friend constexpr bool operator==(const Font&, const Font&) = default;
};

/// Windows' character sets that the form names.
inline constexpr int defaultCharset = 1;    // DEFAULT_CHARSET
inline constexpr int turkishCharset = 162;  // TURKISH_CHARSET

/// What a control is.
enum class ControlKind {
    PushButton,   ///< a push button with a caption
    GroupBox,     ///< a frame with a caption in its top line
    SpeedButton,  ///< a flat button with a picture; only the mouse reaches it
    Edit,         ///< a single-line edit box with a sunken border
};

/// One control of the form.
struct Control {
    std::string_view name{};
    ControlKind kind;
    /// The form ("Form1") or the group box the control sits in.
    std::string_view parent{};
    Rect bounds;
    /// UTF-8; empty for a control without a caption.
    std::string_view caption{};
    /// True when the control has a font of its own; otherwise it shows the form's.
    bool ownFont = false;
    Font font;
    /// Position in its parent's tab order; negative for a control that has none.
    int tabOrder = -1;
    /// Whether Tab stops on it.
    bool tabStop = false;
};

/// The form's own settings.
struct FormSettings {
    std::string_view name{};
    /// The caption of the window's own title bar (UTF-8). The application title, which the
    /// taskbar and the boxes show, comes from the executable's name instead.
    std::string_view caption{};
    int clientWidth = 0;
    int clientHeight = 0;
    Font font;
    /// A push button with the focus is the default button: Enter presses it (Space always
    /// does). No button is the default otherwise, and none is the cancel button, so Enter in
    /// the edit box and Esc anywhere press nothing.
    bool focusedButtonIsDefault = true;
};

/// The form font: Tahoma, 8 points at 96 pixels per inch, regular.
inline constexpr Font formFont{"Tahoma", -11, false, defaultCharset};
/// The push buttons' own font: the form font in bold, Turkish character set.
inline constexpr Font buttonFont{"Tahoma", -11, true, turkishCharset};

/// The main window, Form1.
inline constexpr FormSettings form{
    .name = "Form1",
    .caption = "Tornavel",
    .clientWidth = 308,
    .clientHeight = 89,
    .font = formFont,
};

/// The controls, in the order of their creation.
inline constexpr std::array<Control, 5> controls{{
    {.name = "Button2",
     .kind = ControlKind::PushButton,
     .parent = "Form1",
     .bounds = {158, 58, 143, 25},
     .caption = "Çıkış",
     .ownFont = true,
     .font = buttonFont,
     .tabOrder = 0,
     .tabStop = true},
    {.name = "GroupBox1",
     .kind = ControlKind::GroupBox,
     .parent = "Form1",
     .bounds = {6, 6, 295, 46},
     .caption = " Firma Seçimi ",
     .font = formFont,
     .tabOrder = 1},
    {.name = "SpeedButton1",
     .kind = ControlKind::SpeedButton,
     .parent = "GroupBox1",
     .bounds = {263, 16, 23, 22},
     .font = formFont},
    {.name = "edData",
     .kind = ControlKind::Edit,
     .parent = "GroupBox1",
     .bounds = {9, 16, 250, 21},
     .font = formFont,
     .tabOrder = 0,
     .tabStop = true},
    {.name = "Button1",
     .kind = ControlKind::PushButton,
     .parent = "Form1",
     .bounds = {6, 58, 143, 25},
     .caption = "Düzenle",
     .ownFont = true,
     .font = buttonFont,
     .tabOrder = 2,
     .tabStop = true},
}};

/// The size of the folder button's picture at 96 pixels per inch.
inline constexpr int glyphSize = 16;

/// The control of that name; throws std::out_of_range for a name the form does not have.
[[nodiscard]] const Control& control(std::string_view name);

/// The member of a front end's window that holds the control of that name, as Result (a
/// widget pointer, a window handle or a reference to one). Every front end names its members
/// as the form names its controls, so this is the one place that ties a name to a member.
/// Throws std::out_of_range for a name the form does not have.
template <typename Result, typename Window>
[[nodiscard]] Result controlMember(Window& window, std::string_view name) {
    if (name == "Button2") return window.Button2;
    if (name == "GroupBox1") return window.GroupBox1;
    if (name == "SpeedButton1") return window.SpeedButton1;
    if (name == "edData") return window.edData;
    if (name == "Button1") return window.Button1;
    throw std::out_of_range("The window has no control " + std::string(name));
}

/// The controls that Tab visits, in order: depth first through the parents by tab order,
/// skipping those that are no tab stop. Shift+Tab goes the other way.
[[nodiscard]] std::vector<std::string_view> tabSequence();

/// The first control of the tab sequence, which has the focus when the window opens.
[[nodiscard]] std::string_view startFocus();

/// The control's place relative to the form's client area, at 96 pixels per inch.
[[nodiscard]] Rect onForm(const Control& control);

/// A length given at 96 pixels per inch, at dpi pixels per inch: rounded to the nearest
/// pixel, halves away from zero (as Windows' MulDiv).
[[nodiscard]] constexpr int scaled(int value, int dpi) {
    const long long product = static_cast<long long>(value) * dpi;
    const long long half = designPixelsPerInch / 2;
    return static_cast<int>(product >= 0 ? (product + half) / designPixelsPerInch
                                         : -((-product + half) / designPixelsPerInch));
}

/// Each of the rectangle's four numbers scaled on its own, as the form scales its controls.
[[nodiscard]] constexpr Rect scaled(const Rect& rect, int dpi) {
    return {scaled(rect.left, dpi), scaled(rect.top, dpi), scaled(rect.width, dpi),
            scaled(rect.height, dpi)};
}

/// The control's place relative to the form's client area at dpi: its parent's scaled
/// position plus its own, so a control in the group box keeps its place in the box.
[[nodiscard]] Rect onFormScaled(const Control& control, int dpi);

/// The open-file dialog for the company database (GDB_Dialog).
struct FileDialogSettings {
    std::string_view name{};
    /// The one filter: its description and its patterns, ";" between two.
    std::string_view filterDescription{};
    std::string_view filterPatterns{};
    /// Where the dialog opens before the first choice: on Windows this folder; elsewhere the
    /// folder of the same name under the user's home folder, when it exists.
    std::string_view initialDir{};
    std::string_view initialDirUnderHome{};
    /// Characters of the file-name field, the terminating zero included; a longer choice is
    /// not returned.
    int fileNameChars = 0;
    /// The read-only box is hidden, the dialog can be resized, and a file or folder that
    /// does not exist is accepted. No title and no default extension of its own.
    bool hideReadOnly = true;
    bool enableSizing = true;
    bool fileMustExist = false;
    bool pathMustExist = false;
    std::string_view title{};
    std::string_view defaultExtension{};
};

inline constexpr FileDialogSettings databaseDialog{
    .name = "GDB_Dialog",
    .filterDescription = "Verkon Dosyalari",
    .filterPatterns = "*.gdb;*.fdb",
    .initialDir = "c:\\verkon\\data",
    .initialDirUnderHome = "verkon/data",
    .fileNameChars = 260,
};

}  // namespace ui
