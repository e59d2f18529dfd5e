#include "Controllers/SceneKit.h"

#include <map>

namespace SceneKit {
namespace {

// 24-unit line icons, stroked in white; buttons and tinted views recolour them.
const std::map<std::string, std::string>& iconPaths() {
    static const std::map<std::string, std::string> paths = {
        {"menu", "<path d='M4 7h16M4 12h16M4 17h16'/>"},
        {"back", "<path d='M15 5l-7 7 7 7'/>"},
        {"chevron", "<path d='M9 5l7 7-7 7'/>"},
        {"power", "<path d='M12 3v8'/><path d='M6.3 7.2a8 8 0 1 0 11.4 0'/>"},
        {"globe", "<circle cx='12' cy='12' r='8.5'/><path d='M3.5 12h17M12 3.5c2.6 2.4 3.8 5.2 3.8 8.5s-1.2 6.1-3.8 8.5"
                  "c-2.6-2.4-3.8-5.2-3.8-8.5s1.2-6.1 3.8-8.5'/>"},
        {"support", "<circle cx='12' cy='12' r='8.5'/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .8-1 1.5v.7'/>"
                    "<path d='M12 17h.01'/>"},
        {"send", "<path d='M21 3L10 14'/><path d='M21 3l-7 18-4-7-7-4z'/>"},
        {"logout", "<path d='M9 4H5v16h4'/><path d='M16 8l4 4-4 4'/><path d='M20 12H9'/>"},
        {"shield", "<path d='M12 3l7 3v6c0 4.2-3 7.6-7 9-4-1.4-7-4.8-7-9V6z'/><path d='M8.5 12l2.5 2.5 4.5-5'/>"},
    };
    return paths;
}

}  // namespace

ui::Rect fromTop(double x, double y, double width, double height, double containerHeight) {
    return {x, containerHeight - y - height, width, height};
}

controls::CustomNSView* rootView() {
    auto* root = new controls::CustomNSView(ui::Rect{0, 0, kWidth, kHeight});
    root->setBackgroundColor(kBackground);
    return root;
}

controls::CustomNSView* panel(const ui::Rect& frame, ui::Color color, double cornerRadius) {
    auto* view = new controls::CustomNSView(frame);
    view->setBackgroundColor(color);
    view->layer()->setCornerRadius(cornerRadius);
    return view;
}

ui::TextField* label(const std::string& text, const ui::Rect& frame, double size, bool bold, ui::Color color,
                     ui::TextAlignment alignment) {
    auto* field = ui::TextField::labelWithString(text, frame);
    field->setFont(ui::Font(size, bold));
    field->setTextColor(color);
    field->setAlignment(alignment);
    return field;
}

ui::TextField* versionLabel() {
    return label("", ui::Rect{0, 12, kWidth, 16}, 10, false, kMutedText, ui::TextAlignment::Center);
}

ui::TextField* recommendedBadge(const ui::Rect& frame, ui::TextAlignment alignment) {
    return label("Recommended", frame, 10, true, kRecommended, alignment);
}

std::optional<ui::Image> icon(const std::string& name, double size) {
    const auto it = iconPaths().find(name);
    if (it == iconPaths().end()) return std::nullopt;
    const std::string side = std::to_string(static_cast<int>(size));
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + side + "' height='" + side +
                            "' viewBox='0 0 24 24' fill='none' stroke='#ffffff' stroke-width='2' "
                            "stroke-linecap='round' stroke-linejoin='round'>" +
                            it->second + "</svg>";
    return ui::Image::fromData(svg);
}

controls::FlatButton* flatButton(const std::string& title, const ui::Rect& frame) {
    auto* b = new controls::FlatButton(frame);
    b->setTitle(title);
    b->setFont(ui::Font(13, true));
    b->setCornerRadius(10);
    b->setButtonColor(kPanel);
    b->setActiveButtonColor(kAccent);
    b->setBorderColor(kPanelBorder);
    b->setActiveBorderColor(kAccent);
    b->setTextColor(ui::Color::white(0.85));
    b->setActiveTextColor(ui::Color::whiteColor());
    b->setIconColor(ui::Color::white(0.85));
    b->setActiveIconColor(ui::Color::whiteColor());
    b->awakeFromNib();
    return b;
}

controls::FlatButton* iconButton(const std::string& iconName, const ui::Rect& frame) {
    auto* b = flatButton("", frame);
    b->setImagePosition(ui::ImagePosition::ImageOnly);
    b->setImage(icon(iconName, 20));
    // An image-only button centres its icon by hand: the layout keeps the icon where it is.
    if (auto image = b->image()) {
        const double x = (frame.width() - image->size().width) / 2;
        const double y = (frame.height() - image->size().height) / 2;
        b->iconLayer()->setFrame({x, y, image->size().width, image->size().height});
        b->alternateIconLayer()->setFrame(b->iconLayer()->frame());
    }
    return b;
}

controls::FlatButton* cardButton(const ui::Rect& frame) {
    auto* b = flatButton("", frame);
    b->setCornerRadius(14);
    b->setActiveButtonColor(kPanelBorder);
    b->setActiveBorderColor(kAccent);
    return b;
}

void makeDestructive(controls::FlatButton& button) {
    button.setTextColor(kDanger);
    button.setBorderColor(kDanger.withAlpha(0.45));
    button.setActiveButtonColor(kDanger);
    button.setActiveBorderColor(kDanger);
}

ui::TextField* brandTitle() { return label("Zephyrmont", fromTop(kMargin, 26, 220, 26), 20, true); }

ui::TextField* pageTitle(const std::string& title) {
    return label(title, fromTop(70, 26, kWidth - 140, 26), 18, true, kText, ui::TextAlignment::Center);
}

controls::FlatButton* backButton() { return iconButton("back", fromTop(kMargin, 20, 38, 38)); }

controls::FlatButton* menuButton() { return iconButton("menu", fromTop(kWidth - kMargin - 38, 20, 38, 38)); }

namespace {

// A list row on a rounded panel; the panel, title and badge follow the width the table gives
// the row (less when its scroller shows).
class ListRow : public controls::CommonViewCell {
public:
    ListRow(double iconWidth, double iconHeight) : controls::CommonViewCell(ui::Rect{0, 0, kWidth - 2 * kMargin, 60}) {
        background_ = panel({}, kPanel, 12);
        addSubview(background_);
        auto* iconView = new ui::ImageView(ui::Rect{16, (60 - iconHeight) / 2, iconWidth, iconHeight});
        auto* title = label("", {}, 14, true);
        auto* detail = recommendedBadge({});
        addSubview(iconView);
        addSubview(title);
        addSubview(detail);
        setIconNSImageView(iconView);
        setTitleNSTextField(title);
        setDetailNSTextField(detail);
        titleX_ = 16 + iconWidth + 14;
        layout();
    }

    void layout() override {
        const double w = frame().width();
        const double h = frame().height();
        background_->setFrame({0, 4, w, h - 8});
        if (auto* title = titleNSTextField()) title->setFrame({titleX_, (h - 20) / 2, w - titleX_ - 118, 20});
        if (auto* detail = detailNSTextField()) detail->setFrame({w - 110, (h - 16) / 2, 94, 16});
    }

private:
    controls::CustomNSView* background_ = nullptr;
    double titleX_ = 0;
};

}  // namespace

controls::CommonViewCell* listCell(double iconWidth, double iconHeight) { return new ListRow(iconWidth, iconHeight); }

ui::TableView* listTable(const ui::Rect& frame, const std::string& identifier, double iconWidth, double iconHeight) {
    auto* table = new ui::TableView(frame);
    table->setRowHeight(60);
    // A slim scroller in the page's colours, clear of the rows' badges.
    table->setStyleSheet("QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0 4px 0; }"
                         "QScrollBar::handle:vertical { background: #39414f; border-radius: 4px; min-height: 40px; }"
                         "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                         "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    table->addTableColumn(identifier);
    table->registerCellView(identifier, [iconWidth, iconHeight] { return listCell(iconWidth, iconHeight); });
    return table;
}

}  // namespace SceneKit

namespace SceneKit {

ListScene listScene(const std::string& title, const std::string& subtitle, const std::string& identifier,
                    double iconWidth, double iconHeight) {
    ListScene scene{rootView(), backButton(), nullptr};
    scene.root->addSubview(scene.back);
    scene.root->addSubview(pageTitle(title));
    scene.root->addSubview(label(subtitle, fromTop(0, 70, kWidth, 18), 12, false, kMutedText, ui::TextAlignment::Center));
    scene.table = listTable(fromTop(kMargin, 104, kWidth - 2 * kMargin, kHeight - 104 - 40), identifier, iconWidth, iconHeight);
    scene.root->addSubview(scene.table);
    scene.root->addSubview(versionLabel());
    return scene;
}

}  // namespace SceneKit
