#pragma once
// The look every scene of the storyboard "Main" shares: one palette, one window size, and
// factories for the controls the page layouts are made of. Scenes set the controls' looks here,
// as a storyboard would; page code never does.
#include <string>

#include "controls/CustomNSView.h"
#include "controls/FlatButton.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/TextField.h"

namespace SceneKit {

inline constexpr double kWidth = 400;
inline constexpr double kHeight = 640;

inline constexpr ui::Color kBackground{0.07, 0.08, 0.11};
inline constexpr ui::Color kPanel{0.11, 0.13, 0.18};
inline constexpr ui::Color kAccent{0.20, 0.56, 0.98};
inline constexpr ui::Color kText{1, 1, 1};
inline constexpr ui::Color kMutedText{0.62, 0.66, 0.74};
inline constexpr ui::Color kRecommended{0.45, 0.85, 0.55};

// The root of a page: the whole window, in the background colour.
controls::CustomNSView* rootView();

// A label (not editable, no bezel) in the given size and colour.
ui::TextField* label(const std::string& text, const ui::Rect& frame, double size = 13, bool bold = false,
                     ui::Color color = kText, ui::TextAlignment alignment = ui::TextAlignment::Left);

// The "Version : ..." label at the foot of a page.
ui::TextField* versionLabel();

// A flat button in the application's look: panel colour, accent when on.
controls::FlatButton* flatButton(const std::string& title, const ui::Rect& frame);

}  // namespace SceneKit
