#include "Controllers/DialogTools.h"

#include <QPointer>

#include "Controllers/SceneKit.h"
#include "ui/Alert.h"
#include "ui/TextField.h"

std::string DialogTools::promptSecureText(const std::string& title, const std::string& message, const std::string& defaultText) {
    ui::Alert alert;
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    alert.setMessageText(title);
    alert.setInformativeText(message);
    auto* field = new ui::SecureTextField(ui::Rect(0, 0, 200, 24));
    field->setStringValue(defaultText);
    // In the pages' colours, as the alert around it.
    field->setBezeled(false);
    field->setBackgroundColor(SceneKit::kBackground);
    field->setTextColor(SceneKit::kText);
    QPointer<ui::SecureTextField> guard(field);
    alert.setAccessoryView(field);
    const long response = alert.runModal();
    if (response == ui::AlertFirstButtonReturn && guard) return guard->stringValue();
    return "";
}
