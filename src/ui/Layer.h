#pragma once
// A small retained layer model: layers with colours, borders, corners, shadows, contents, masks
// and sublayers; shape and text layers; colour animations with presentation values taken from an
// injectable clock. Geometry has its origin at the bottom left of the superlayer.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPainterPath>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

class QPainter;

namespace ui {

class View;

// The time base of animations, in seconds. Tests replace it to step time by hand.
class AnimationClock {
public:
    static double now();
    static void setSource(std::function<double()> source);  // empty: back to the steady clock
};

enum class FillMode { Removed, Forwards, Backwards, Both };

struct BasicAnimation {
    static BasicAnimation animationWithKeyPath(const std::string& keyPath) {
        BasicAnimation a;
        a.keyPath = keyPath;
        return a;
    }

    std::string keyPath;
    std::optional<Color> fromValue;
    std::optional<Color> toValue;
    double duration = 0.0;
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::Removed;
    double beginTime = 0.0;  // set from the clock when added to a layer

    bool isRunning(double now) const { return now < beginTime + duration; }
};

// Whoever is told about a layer's drawing; stored, never owned.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static std::shared_ptr<Layer> layer() { return std::make_shared<Layer>(); }

    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }

    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c);
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> c);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    // Sublayers measured from the top (as under a flipped view); flips add up down the tree.
    bool isGeometryFlipped() const { return geometryFlipped_; }
    void setGeometryFlipped(bool flipped);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    float opacity() const { return opacity_; }
    void setOpacity(float o);

    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c);
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s);

    const std::optional<QImage>& contents() const { return contents_; }
    void setContents(std::optional<QImage> image);
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s);
    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* d) { delegate_ = d; }

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }

    // Key-value access to the animatable colours: "backgroundColor", "borderColor", "shadowColor"
    // (and "foregroundColor" of text layers). Unknown keys read as nothing and ignore writes.
    virtual std::optional<Color> valueForKey(const std::string& key) const;
    virtual void setValueForKey(const std::string& key, std::optional<Color> value);

    // Adds a copy under the key, replacing the animation held under it; begins now.
    void addAnimation(BasicAnimation animation, const std::string& key);
    void removeAllAnimations();
    void removeAnimationForKey(const std::string& key);
    const BasicAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // What is on screen for the key at time `now`: the animation's value while it runs or holds
    // its end, the model value otherwise.
    std::optional<Color> presentationValue(const std::string& key, double now) const;
    // Whether this layer or one below it has an animation still in progress.
    bool hasRunningAnimations(double now) const;

    // The view whose layer tree this is (set on the root by the view), found from any layer.
    View* hostView() const;
    void setHostView(View* view) { host_ = view; }
    void setNeedsDisplay();

    // Paints the layer and its sublayers with the painter's origin at the superlayer's top left,
    // the superlayer being `superHeight` points high; `superFlipped`: the frame is measured from
    // the superlayer's top.
    void render(QPainter& painter, double superHeight, double now, bool superFlipped = false);

protected:
    // Contents of the layer's own kind, drawn over the background and below the sublayers, with
    // the painter's origin at the layer's top left.
    virtual void drawOwnContents(QPainter& painter, double now);
    void changed();
    // Whether this layer's own space (its sublayers, mask and path) is measured from the top,
    // while it renders.
    bool spaceFlipped() const { return spaceFlipped_; }

private:
    void renderContent(QPainter& painter, double now);
    void pruneFinished(double now);
    bool shadowVisible(double now) const;

    Rect frame_;
    std::optional<Color> backgroundColor_;
    std::optional<Color> borderColor_ = Color::blackColor();
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    bool geometryFlipped_ = false;
    bool spaceFlipped_ = false;
    bool hidden_ = false;
    float opacity_ = 1.0f;
    std::optional<Color> shadowColor_ = Color::blackColor();
    float shadowOpacity_ = 0.0f;
    double shadowRadius_ = 3.0;
    Size shadowOffset_{0, -3};
    std::optional<QImage> contents_;
    std::shared_ptr<Layer> mask_;
    double contentsScale_ = 1.0;
    LayerDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    Layer* maskOwner_ = nullptr;
    View* host_ = nullptr;
    std::map<std::string, BasicAnimation> animations_;
};

// A layer that fills (and strokes) a path given in its own bottom-left coordinates.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> layer() { return std::make_shared<ShapeLayer>(); }

    const std::optional<QPainterPath>& path() const { return path_; }
    void setPath(std::optional<QPainterPath> path);
    std::optional<Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> c);
    std::optional<Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> c);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w);

protected:
    void drawOwnContents(QPainter& painter, double now) override;

private:
    std::optional<QPainterPath> path_;
    std::optional<Color> fillColor_ = Color::blackColor();
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1.0;
};

// A layer that shows one line of plain text from its top left corner.
class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> layer() { return std::make_shared<TextLayer>(); }

    const std::string& string() const { return string_; }
    void setString(const std::string& s);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);
    std::optional<Color> foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(std::optional<Color> c);

    std::optional<Color> valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, std::optional<Color> value) override;

protected:
    void drawOwnContents(QPainter& painter, double now) override;

private:
    std::string string_;
    Font font_{36.0};
    double fontSize_ = 36.0;
    std::optional<Color> foregroundColor_ = Color::whiteColor();
};

}  // namespace ui
