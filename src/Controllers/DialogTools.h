#pragma once
// The modal dialog that asks for a secret text with the typed characters hidden.
#include <string>

class DialogTools {
public:
    DialogTools() = delete;

    // Runs on the main thread and returns once the dialog is closed: the field's text when the
    // user chose "OK" (possibly empty), the empty text when the user cancelled.
    static std::string promptSecureText(const std::string& title, const std::string& message, const std::string& defaultText);
};
