#pragma once
// Images with a size in points over a pixel buffer (premultiplied ARGB). Copies share pixels
// until one of them is drawn into.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "ui/Geometry.h"

namespace ui {

class GraphicsContext;

class Image {
public:
    Image() = default;
    // A transparent image of the given size, `scale` pixels per point.
    explicit Image(Size points, double scale = 2.0);
    Image(Size points, QImage pixels);
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;
    ~Image();

    // PNG or SVG bytes (SVG is rasterised at `scale` pixels per point); nothing when unreadable.
    static std::optional<Image> fromData(const std::string& bytes, double scale = 2.0);
    static std::optional<Image> fromFile(const std::string& path, double scale = 2.0);
    // From the image catalogue: service icons, flags by region code, images added at run time.
    static std::optional<Image> named(const std::string& name);

    bool isNull() const { return pixels_.isNull(); }
    Size size() const { return size_; }
    const QImage& pixels() const { return pixels_; }
    double scale() const;

    Image copy() const { return *this; }

    // Drawing into the image: the current graphics context is the image until unlockFocus.
    void lockFocus();
    void unlockFocus();

    // The pixels for a proposed rectangle; the rectangle is left as proposed.
    QImage cgImageForProposedRect(Rect& proposed) const;

private:
    struct Focus;
    Size size_;
    QImage pixels_;
    std::unique_ptr<Focus> focus_;
};

// Name -> image. Built-in service icons come from the resources; other sources can be added.
// A name found nowhere is remembered as missing until a source is added, so lists that ask for
// it row after row do not search again.
class ImageCatalogue {
public:
    using Provider = std::function<std::optional<Image>(const std::string& name)>;

    static void registerImage(const std::string& name, const Image& image);
    // A folder searched for "<name>.svg" and "<name>.png", latest first.
    static void addSearchDirectory(const std::string& directory);
    // Asked, latest first, for names that neither the resources nor the folders hold.
    static void addProvider(Provider provider);
    static std::optional<Image> lookup(const std::string& name);
};

}  // namespace ui
