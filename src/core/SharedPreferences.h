#pragma once
// The settings store over the standard user defaults.
#include <optional>

#include "platform/UserDefaults.h"

class SharedPreferences {
public:
    static SharedPreferences& shared();

    // The stored value for key, or defaultValue unchanged when there is none.
    std::optional<platform::DefaultsValue> getValue(const std::string& key,
                                                    std::optional<platform::DefaultsValue> defaultValue) const;
    // Stores value under key, then synchronises.
    void setValue(const platform::DefaultsValue& value, const std::string& key);

    // Typed reads used by the callers; a value of another type reads as the default.
    std::string getText(const std::string& key, const std::string& defaultValue = {}) const;
    double getDouble(const std::string& key, double defaultValue) const;

    platform::UserDefaults& preferences;

private:
    SharedPreferences();
};
