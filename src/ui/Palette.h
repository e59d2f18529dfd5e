#pragma once
// The colours of the program's pages, shared by the pages and by what the toolkit draws itself
// (alerts), so both look alike.
#include "ui/Color.h"

namespace ui::palette {

inline constexpr Color background{0.07, 0.08, 0.11};
inline constexpr Color panel{0.11, 0.13, 0.18};
inline constexpr Color panelBorder{0.18, 0.21, 0.28};
inline constexpr Color accent{0.20, 0.56, 0.98};
inline constexpr Color text{1, 1, 1};
inline constexpr Color mutedText{0.62, 0.66, 0.74};
inline constexpr Color recommended{0.45, 0.85, 0.55};
inline constexpr Color danger{0.93, 0.36, 0.38};
inline constexpr Color caution{0.98, 0.73, 0.27};
// The ring around the control that has the keyboard focus.
inline constexpr Color focusRing{0.45, 0.72, 1.0};

}  // namespace ui::palette
