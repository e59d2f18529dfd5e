// The control gallery: shows every control of the application in its looks. With --png PATH it
// writes a picture of the window and quits; --rss prints the resident memory; --idle-check fails
// when the window paints while nothing changes.
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "controls/CircularButton.h"
#include "controls/CommonViewCell.h"
#include "controls/CustomNSView.h"
#include "controls/FlatButton.h"
#include "controls/TintedImageView.h"
#include "controls/VerticallyAlignedTextFieldCell.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Timer.h"
#include "ui/Window.h"

using ui::Color;
using ui::Rect;

namespace {

const Color kPanel(0.11, 0.13, 0.18);
const Color kAccent(0.20, 0.56, 0.98);
const char* kServices[] = {"ic_openvpn", "ic_cisco", "ic_vpnconnect", "shadowsocks", "ipsec"};
const char* kServiceNames[] = {"OpenVPN", "Cisco", "VPN Connect", "Shadowsocks", "L2TP"};

ui::TextField* caption(const std::string& text, const Rect& frame) {
    auto* label = ui::TextField::labelWithString(text, frame);
    label->setTextColor(Color::white(0.75));
    label->setFont(ui::Font(11));
    return label;
}

// A small arrow, drawn here so the gallery needs no image files of its own.
ui::Image arrowImage(bool up) {
    QImage pixels(16, 16, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter p(&pixels);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    QPolygonF tri;
    if (up) tri << QPointF(8, 2) << QPointF(14, 13) << QPointF(2, 13);
    else tri << QPointF(2, 3) << QPointF(14, 3) << QPointF(8, 14);
    p.drawPolygon(tri);
    p.end();
    return ui::Image(ui::Size{16, 16}, pixels);
}

controls::FlatButton* flatButton(const std::string& title, const Rect& frame) {
    auto* b = new controls::FlatButton(frame);
    b->setTitle(title);
    b->setFont(ui::Font(13, true));
    b->setOffAnimationDuration(0);
    b->setButtonColor(kPanel);
    b->setActiveButtonColor(kAccent);
    b->setBorderColor(Color::white(0.45));
    b->setActiveBorderColor(kAccent);
    b->setTextColor(Color::white(0.85));
    b->setActiveTextColor(Color::whiteColor());
    b->setIconColor(Color::white(0.85));
    b->setActiveIconColor(Color::whiteColor());
    b->awakeFromNib();
    return b;
}

class ServiceList : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int numberOfRowsInTableView(ui::TableView&) override { return 5; }
    ui::View* viewForTableColumn(ui::TableView& table, const std::string& column, int row) override {
        auto* cell = dynamic_cast<controls::CommonViewCell*>(table.makeViewWithIdentifier(column));
        if (!cell) return nullptr;
        cell->titleNSTextField()->setStringValue(kServiceNames[row]);
        cell->detailNSTextField()->setHidden(row != 0);
        cell->iconNSImageView()->setImage(ui::Image::named(kServices[row]));
        return cell;
    }
};

controls::CommonViewCell* makeCell() {
    auto* cell = new controls::CommonViewCell(Rect(0, 0, 260, 36));
    auto* icon = new ui::ImageView(Rect(8, 6, 24, 24));
    auto* title = ui::TextField::labelWithString("", Rect(42, 8, 140, 20));
    title->setTextColor(Color::whiteColor());
    auto* detail = ui::TextField::labelWithString("Recommended", Rect(170, 10, 84, 16));
    detail->setTextColor(Color(0.45, 0.85, 0.55));
    detail->setFont(ui::Font(10));
    cell->addSubview(icon);
    cell->addSubview(title);
    cell->addSubview(detail);
    cell->setIconNSImageView(icon);
    cell->setTitleNSTextField(title);
    cell->setDetailNSTextField(detail);
    return cell;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (std::getenv("GALLERY_DEBUG")) std::printf("paint: %s\n", watched->metaObject()->className());
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    QString pngPath;
    bool printRss = false;
    bool idleCheck = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png" && i + 1 < argc) pngPath = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--rss") printRss = true;
        else if (arg == "--idle-check") idleCheck = true;
    }

    ui::Window window(Rect(0, 0, 640, 480));
    window.setTitle("Zephyrmont controls");
    auto* root = new controls::CustomNSView(Rect(0, 0, 640, 480));
    root->setBackgroundColor(Color(0.07, 0.08, 0.11));
    window.setContentView(root);

    // Flat buttons: off and on looks, image positions, alternate image, glow, disabled.
    root->addSubview(caption("FlatButton", Rect(20, 450, 200, 18)));
    auto* off = flatButton("Login", Rect(20, 400, 130, 40));
    root->addSubview(off);
    off->applyState(false);
    auto* on = flatButton("Login", Rect(165, 400, 130, 40));
    on->setMomentary(false);
    root->addSubview(on);
    on->setOn(true);
    const std::pair<ui::ImagePosition, const char*> positions[] = {
        {ui::ImagePosition::ImageLeft, "Left"},
        {ui::ImagePosition::ImageRight, "Right"},
        {ui::ImagePosition::ImageAbove, "Above"},
        {ui::ImagePosition::ImageBelow, "Below"},
    };
    double x = 20;
    for (const auto& [position, name] : positions) {
        auto* b = flatButton(name, Rect(x, 330, 90, 56));
        b->setImagePosition(position);
        b->setImage(arrowImage(true));
        root->addSubview(b);
        b->applyState(false);
        x += 100;
    }
    auto* alternate = flatButton("Menu", Rect(20, 280, 130, 40));
    alternate->setImagePosition(ui::ImagePosition::ImageLeft);
    alternate->setImage(arrowImage(false));
    alternate->setAlternateImage(arrowImage(true));
    alternate->setMomentary(false);
    root->addSubview(alternate);
    alternate->setOn(true);
    auto* glow = flatButton("Glow", Rect(165, 280, 130, 40));
    glow->setGlowRadius(6);
    glow->setGlowOpacity(0.9f);
    glow->setActiveIconColor(Color(0.55, 0.9, 1.0));
    glow->setMomentary(false);
    root->addSubview(glow);
    glow->setOn(true);
    auto* disabled = flatButton("Disabled", Rect(310, 280, 110, 40));
    root->addSubview(disabled);
    disabled->applyState(false);
    disabled->setEnabled(false);

    // Circular buttons in the main page's looks.
    root->addSubview(caption("CircularButton", Rect(440, 450, 180, 18)));
    auto* idle = new controls::CircularButton(Rect(440, 360, 80, 80));
    idle->setFillColor(Color::whiteColor());
    root->addSubview(idle);
    auto* connecting = new controls::CircularButton(Rect(535, 360, 80, 80));
    connecting->setFillColor(Color::named("connectingColor"));
    root->addSubview(connecting);
    auto* connected = new controls::CircularButton(Rect(440, 270, 80, 80));
    connected->setFillColor(Color(0.30, 0.78, 0.45));
    root->addSubview(connected);
    auto* plain = new controls::CircularButton(Rect(535, 270, 80, 80));  // no colour: the context's fill
    root->addSubview(plain);

    // Tinted service icons.
    root->addSubview(caption("TintedImageView", Rect(20, 245, 200, 18)));
    x = 20;
    for (const char* name : kServices) {
        auto* icon = new controls::TintedImageView(Rect(x, 205, 32, 32));
        icon->setImage(ui::Image::named(name));
        icon->setFillColor(x < 100 ? kAccent : Color::white(0.85));
        root->addSubview(icon);
        auto* original = new ui::ImageView(Rect(x, 165, 32, 32));
        original->setImage(ui::Image::named(name));
        root->addSubview(original);
        x += 44;
    }

    // Text fields with the centred cells, a check box and a push button.
    root->addSubview(caption("Text fields", Rect(20, 135, 200, 18)));
    auto* user = new ui::TextField(Rect(20, 95, 220, 36), std::make_unique<controls::VerticallyAlignedTextFieldCell>());
    user->setPlaceholderString("Username");
    user->setStringValue("subscriber");
    root->addSubview(user);
    auto* password = new ui::SecureTextField(Rect(20, 50, 220, 36), std::make_unique<controls::VerticallyAlignedSecureTextFieldCell>());
    password->setStringValue("password");
    root->addSubview(password);
    auto* strip = new controls::CustomNSView(Rect(14, 12, 150, 30));
    strip->setBackgroundColor(Color::white(0.92));
    root->addSubview(strip);
    auto* remember = ui::Button::checkBox("Remember me", Rect(20, 15, 140, 24));
    remember->setState(ui::StateOn);
    root->addSubview(remember);
    auto* push = new ui::Button(Rect(170, 12, 90, 30));
    push->setTitle("Push");
    root->addSubview(push);

    // The list cell in a table.
    root->addSubview(caption("CommonViewCell", Rect(300, 245, 200, 18)));
    auto* panel = new controls::CustomNSView(Rect(300, 20, 320, 220));
    panel->setBackgroundColor(kPanel);
    root->addSubview(panel);
    ServiceList list;
    auto* table = new ui::TableView(Rect(10, 10, 300, 200));
    table->addTableColumn("ServiceCell");
    table->setRowHeight(38);
    table->registerCellView("ServiceCell", [] { return makeCell(); });
    table->setDataSource(&list);
    table->setDelegate(&list);
    panel->addSubview(table);
    table->reloadData();

    window.makeKeyAndOrderFront();
    if (pngPath.isEmpty()) return app.run();

    int status = 0;
    PaintCounter counter;
    QTimer::singleShot(300, [&] {
        const QImage picture = window.grab().toImage();
        QDir().mkpath(QFileInfo(pngPath).absolutePath());
        if (picture.isNull() || picture.pixelColor(5, 5) == picture.pixelColor(480, 60) || !picture.save(pngPath, "PNG")) {
            std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(pngPath));
            status = 1;
        } else {
            std::printf("gallery: wrote %s (%dx%d)\n", qPrintable(pngPath), picture.width(), picture.height());
        }
        if (printRss) std::printf("gallery: resident memory %ld kB\n", residentKilobytes());
        if (!idleCheck) {
            QCoreApplication::exit(status);
            return;
        }
        // A focused text field's caret blinks (Qt's own timer); idle means nothing being edited.
        if (QWidget* focused = QApplication::focusWidget(); focused && !std::getenv("GALLERY_KEEP_FOCUS")) focused->clearFocus();
        QCoreApplication::processEvents();
        qApp->installEventFilter(&counter);
        QTimer::singleShot(1000, [&] {
            qApp->removeEventFilter(&counter);
            std::printf("gallery: idle second: %d paint events, %d animation timers, %d timers\n", counter.paints,
                        ui::View::activeAnimationTimers(), ui::Timer::scheduledCount());
            if (counter.paints != 0 || ui::View::activeAnimationTimers() != 0) status = 1;
            QCoreApplication::exit(status);
        });
    });
    QApplication::exec();
    std::fflush(stdout);
    return status;
}
