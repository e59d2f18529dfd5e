#pragma once
// The look every scene of the storyboard "Main" shares: one palette, one window size, and
// factories for the controls the page layouts are made of. Scenes set the controls' looks here,
// as a storyboard would; page code never does.
#include <optional>
#include <string>

#include "controls/CircularButton.h"
#include "controls/CommonViewCell.h"
#include "controls/CustomNSView.h"
#include "controls/FlatButton.h"
#include "controls/TintedImageView.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/Palette.h"
#include "ui/TableView.h"
#include "ui/TextField.h"

namespace SceneKit {

inline constexpr double kWidth = 400;
inline constexpr double kHeight = 640;
inline constexpr double kMargin = 20;

inline constexpr ui::Color kBackground = ui::palette::background;
inline constexpr ui::Color kPanel = ui::palette::panel;
inline constexpr ui::Color kPanelBorder = ui::palette::panelBorder;
inline constexpr ui::Color kAccent = ui::palette::accent;
inline constexpr ui::Color kText = ui::palette::text;
inline constexpr ui::Color kMutedText = ui::palette::mutedText;
inline constexpr ui::Color kRecommended = ui::palette::recommended;
inline constexpr ui::Color kDanger = ui::palette::danger;

// A frame given from the top of the window (as designers measure), in the window's
// bottom-left coordinates.
ui::Rect fromTop(double x, double y, double width, double height, double containerHeight = kHeight);

// The root of a page: the whole window, in the background colour.
controls::CustomNSView* rootView();

// A rounded panel in the given colour.
controls::CustomNSView* panel(const ui::Rect& frame, ui::Color color = kPanel, double cornerRadius = 14);

// A label (not editable, no bezel) in the given size and colour.
ui::TextField* label(const std::string& text, const ui::Rect& frame, double size = 13, bool bold = false,
                     ui::Color color = kText, ui::TextAlignment alignment = ui::TextAlignment::Left);

// The "Version : ..." label at the foot of a page.
ui::TextField* versionLabel();

// The green "Recommended" badge of the main page and of list rows.
ui::TextField* recommendedBadge(const ui::Rect& frame, ui::TextAlignment alignment = ui::TextAlignment::Right);

// The page's own line icons ("menu", "back", "chevron", "power", "globe", "support", "send",
// "logout", "shield"), drawn white at `size` points.
std::optional<ui::Image> icon(const std::string& name, double size);

// A flat button in the application's look: panel colour, accent when on.
controls::FlatButton* flatButton(const std::string& title, const ui::Rect& frame);
// A square flat button that shows only an icon.
controls::FlatButton* iconButton(const std::string& iconName, const ui::Rect& frame);
// A large rounded flat button that holds other views (a tappable card).
controls::FlatButton* cardButton(const ui::Rect& frame);
// Gives a flat button the look of an action that ends something (disconnect, log out).
void makeDestructive(controls::FlatButton& button);

// The page title bar: a title centred at the top, an optional back button on the left.
ui::TextField* pageTitle(const std::string& title);
// The application's name at the top left of the main and connected pages.
ui::TextField* brandTitle();
controls::FlatButton* backButton();
controls::FlatButton* menuButton();

// The row view of the list pages, its outlets connected; the icon is iconWidth x iconHeight.
controls::CommonViewCell* listCell(double iconWidth, double iconHeight);
// A list of rows made from the cell prototype registered under `identifier`, which is also
// the column's identifier.
ui::TableView* listTable(const ui::Rect& frame, const std::string& identifier, double iconWidth, double iconHeight);

// A list page: back button, title, a line under it, the list and the version label.
struct ListScene {
    controls::CustomNSView* root;
    controls::FlatButton* back;
    ui::TableView* table;
};
ListScene listScene(const std::string& title, const std::string& subtitle, const std::string& identifier,
                    double iconWidth, double iconHeight);

}  // namespace SceneKit
