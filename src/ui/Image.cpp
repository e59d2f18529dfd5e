#include "ui/Image.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/GraphicsContext.h"

void zephyrmontInitUiResources();

namespace ui {

struct Image::Focus {
    QPainter painter;
    std::unique_ptr<GraphicsContext> context;
};

Image::Image(Size points, double scale) : size_(points) {
    const int w = std::max(1, static_cast<int>(std::lround(points.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(points.height * scale)));
    pixels_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels_.fill(Qt::transparent);
}

Image::Image(Size points, QImage pixels)
    : size_(points), pixels_(pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

Image::Image(const Image& other) : size_(other.size_), pixels_(other.pixels_) {}

Image& Image::operator=(const Image& other) {
    if (this != &other) {
        focus_.reset();
        size_ = other.size_;
        pixels_ = other.pixels_;
    }
    return *this;
}

Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::~Image() = default;

double Image::scale() const {
    if (pixels_.isNull() || size_.width <= 0) return 1.0;
    return pixels_.width() / size_.width;
}

std::optional<Image> Image::fromData(const std::string& bytes, double scale) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    const auto start = bytes.find_first_not_of(" \t\r\n");
    const bool looksSvg = start != std::string::npos && bytes[start] == '<';
    if (looksSvg) {
        QSvgRenderer renderer(data);
        if (!renderer.isValid()) return std::nullopt;
        const QSizeF points = renderer.defaultSize();
        if (points.isEmpty()) return std::nullopt;
        Image image(Size{points.width(), points.height()}, scale);
        QPainter painter(&image.pixels_);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.pixels_.size())));
        painter.end();
        return image;
    }
    QImage pixels;
    if (!pixels.loadFromData(data)) return std::nullopt;
    // A bitmap's pixels are points, unless it says otherwise through its resolution.
    double perPoint = 1.0;
    if (pixels.dotsPerMeterX() > 0) perPoint = std::max(1.0, std::round(pixels.dotsPerMeterX() / (72.0 / 0.0254)));
    return Image(Size{pixels.width() / perPoint, pixels.height() / perPoint}, pixels);
}

std::optional<Image> Image::fromFile(const std::string& path, double scale) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return fromData(file.readAll().toStdString(), scale);
}

std::optional<Image> Image::named(const std::string& name) { return ImageCatalogue::lookup(name); }

void Image::lockFocus() {
    if (focus_ || pixels_.isNull()) return;
    pixels_.detach();
    focus_ = std::make_unique<Focus>();
    focus_->painter.begin(&pixels_);
    const double s = scale();
    focus_->painter.scale(s, pixels_.height() / std::max(1e-9, size_.height));
    focus_->context = std::make_unique<GraphicsContext>(focus_->painter, size_.height);
}

void Image::unlockFocus() {
    if (!focus_) return;
    focus_->context.reset();
    focus_->painter.end();
    focus_.reset();
}

QImage Image::cgImageForProposedRect(Rect& proposed) const {
    (void)proposed;
    return pixels_;
}

namespace {

struct Catalogue {
    std::mutex mutex;
    std::map<std::string, Image> registered;
    std::map<std::string, Image> cache;
    std::set<std::string> missing;
    std::vector<std::string> directories;
    std::vector<ImageCatalogue::Provider> providers;
};

Catalogue& catalogue() {
    static Catalogue* const instance = new Catalogue();  // never destroyed: images load on any thread
    return *instance;
}

std::optional<Image> loadFromSources(const std::string& name, const std::vector<std::string>& directories,
                                    const std::vector<ImageCatalogue::Provider>& providers) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
    zephyrmontInitUiResources();
    for (const char* ext : {".svg", ".png"}) {
        if (auto image = Image::fromFile(":/icons/" + name + ext)) return image;
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        for (const char* ext : {".svg", ".png"}) {
            if (auto image = Image::fromFile(*it + "/" + name + ext)) return image;
        }
    }
    for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
        if (auto image = (*it)(name)) return image;
    }
    return std::nullopt;
}

}  // namespace

void ImageCatalogue::registerImage(const std::string& name, const Image& image) {
    auto& c = catalogue();
    std::lock_guard lock(c.mutex);
    c.registered[name] = image;
}

void ImageCatalogue::addSearchDirectory(const std::string& directory) {
    auto& c = catalogue();
    std::lock_guard lock(c.mutex);
    c.directories.push_back(directory);
    c.cache.clear();
    c.missing.clear();
}

void ImageCatalogue::addProvider(Provider provider) {
    auto& c = catalogue();
    std::lock_guard lock(c.mutex);
    c.providers.push_back(std::move(provider));
    c.missing.clear();
}

std::optional<Image> ImageCatalogue::lookup(const std::string& name) {
    auto& c = catalogue();
    std::vector<std::string> directories;
    std::vector<Provider> providers;
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.registered.find(name); it != c.registered.end()) return it->second;
        if (auto it = c.cache.find(name); it != c.cache.end()) return it->second;
        if (c.missing.count(name)) return std::nullopt;
        directories = c.directories;
        providers = c.providers;
    }
    auto image = loadFromSources(name, directories, providers);
    std::lock_guard lock(c.mutex);
    if (image) c.cache[name] = *image;
    else c.missing.insert(name);
    return image;
}

}  // namespace ui
