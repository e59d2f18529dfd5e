#pragma once
// Shows one image, scaled down proportionally to fit and centred.
#include <optional>

#include "ui/Control.h"
#include "ui/Image.h"

namespace ui {

class ImageView : public Control {
public:
    explicit ImageView(const Rect& frame = {});

    virtual std::optional<Image> image() const { return image_; }
    virtual void setImage(std::optional<Image> image);

    void drawRect(const Rect& dirtyRect) override;

    // Where the image goes inside the bounds (bottom-left coordinates).
    Rect imageRect() const;

private:
    std::optional<Image> image_;
};

}  // namespace ui
