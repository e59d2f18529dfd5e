#include "ui/Alert.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/Application.h"
#include "ui/View.h"

namespace ui {
namespace {
// Escape and the close box answer the "Cancel" button when there is one; otherwise the alert
// stays until a button is chosen, as an alert has no answer of its own.
class AlertDialog : public QDialog {
public:
    long cancelResponse = 0;
    void reject() override {
        if (cancelResponse != 0) done(static_cast<int>(cancelResponse));
    }
};

Alert::ModalHandler& handler() {
    static Alert::ModalHandler h;
    return h;
}
}  // namespace

Alert::Alert() = default;

Alert::~Alert() { delete accessory_.data(); }

void Alert::addButtonWithTitle(const std::string& title) { buttons_.push_back(title); }

std::vector<std::string> Alert::shownButtonTitles() const {
    if (buttons_.empty()) return {"OK"};
    return buttons_;
}

void Alert::setAccessoryView(View* view) {
    if (accessory_ && accessory_ != view) delete accessory_.data();
    accessory_ = view;
}

void Alert::setModalHandler(ModalHandler h) { handler() = std::move(h); }

long Alert::runModal() {
    // The program is ending: nothing more is asked of the user, and no handler answers for one.
    if (Application* app = Application::shared(); app && app->isTerminating()) return 0;
    if (handler()) {
        auto h = handler();
        return h(*this);
    }

    AlertDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(message_));
    dialog.setModal(true);
    auto* outer = new QHBoxLayout(&dialog);
    auto* icon = new QLabel;
    const auto pixmap = style_ == AlertStyle::Critical ? QStyle::SP_MessageBoxCritical
                        : style_ == AlertStyle::Informational ? QStyle::SP_MessageBoxInformation
                                                              : QStyle::SP_MessageBoxWarning;
    icon->setPixmap(dialog.style()->standardIcon(pixmap).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    outer->addWidget(icon);
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    if (!message_.empty()) {
        auto* message = new QLabel(QString::fromStdString(message_));
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        message->setWordWrap(true);
        column->addWidget(message);
    }
    if (!informative_.empty()) {
        auto* info = new QLabel(QString::fromStdString(informative_));
        info->setWordWrap(true);
        column->addWidget(info);
    }
    if (accessory_) {
        accessory_->setMinimumSize(accessory_->size());
        column->addWidget(accessory_);
        accessory_->show();
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    column->addLayout(row);
    const auto titles = shownButtonTitles();
    // The first button sits on the right and is the default one.
    for (std::size_t i = titles.size(); i-- > 0;) {
        auto* b = new QPushButton(QString::fromStdString(titles[i]));
        const long response = AlertFirstButtonReturn + static_cast<long>(i);
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, response] { dialog.done(static_cast<int>(response)); });
        if (i == 0) b->setDefault(true);
        if (titles[i] == "Cancel") dialog.cancelResponse = response;
        row->addWidget(b);
    }
    const long answer = dialog.exec();
    if (accessory_) {
        column->removeWidget(accessory_);
        accessory_->hide();
        accessory_->setParent(nullptr);
    }
    return answer;
}

}  // namespace ui
