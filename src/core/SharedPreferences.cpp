#include "core/SharedPreferences.h"

SharedPreferences::SharedPreferences() : preferences(platform::UserDefaults::standard()) {}

SharedPreferences& SharedPreferences::shared() {
    static SharedPreferences* const instance = new SharedPreferences();  // never destroyed: read from any thread
    return *instance;
}

std::optional<platform::DefaultsValue> SharedPreferences::getValue(
    const std::string& key, std::optional<platform::DefaultsValue> defaultValue) const {
    if (auto stored = preferences.objectForKey(key)) return stored;
    return defaultValue;
}

void SharedPreferences::setValue(const platform::DefaultsValue& value, const std::string& key) {
    preferences.setObject(value, key);
    preferences.synchronize();
}

std::string SharedPreferences::getText(const std::string& key, const std::string& defaultValue) const {
    const auto value = getValue(key, defaultValue);
    if (const auto* text = value ? std::get_if<std::string>(&*value) : nullptr) return *text;
    return defaultValue;
}

double SharedPreferences::getDouble(const std::string& key, double defaultValue) const {
    const auto value = getValue(key, defaultValue);
    if (const auto* number = value ? std::get_if<double>(&*value) : nullptr) return *number;
    return defaultValue;
}
