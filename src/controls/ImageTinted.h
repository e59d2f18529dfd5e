#pragma once
// Recolouring an image: a copy painted in one colour wherever the image has opacity.
#include "ui/Color.h"
#include "ui/Image.h"

namespace controls {

// The colour laid source-atop over a copy: transparent parts stay transparent, every pixel keeps
// its opacity, and an opaque colour gives the image's silhouette. The image itself is unchanged.
ui::Image tinted(const ui::Image& image, const ui::Color& color);

}  // namespace controls
