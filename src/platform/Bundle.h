#pragma once
// The application's own identity and shipped data.
#include <optional>
#include <string>

namespace platform::bundle {

// Info values: "CFBundleVersion" (build number) and "CFBundleShortVersionString"; empty for others.
std::string infoValue(const std::string& key);

// Absolute path of the running executable.
std::string executablePath();

// Bytes of the named data asset from the asset folder, or nothing when there is none. A root
// process reads only a regular file of root's, not a link, in a folder root alone can change; it
// says on stderr what it refused.
std::optional<std::string> dataAsset(const std::string& name);

}  // namespace platform::bundle
