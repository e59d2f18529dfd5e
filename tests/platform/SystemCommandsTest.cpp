#include "platform/SystemCommands.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"

using platform::resolveCommand;

TEST(SystemCommands, MapsEveryNamedCommand) {
    testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", "/opt/standins");
    ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/whoami", "/usr/bin/whoami"},
        {"/bin/chmod", "/bin/chmod"},
        {"/usr/bin/pkill", "/usr/bin/pkill"},
        {"/bin/bash", "/bin/bash"},
        {"/usr/bin/xattr", "/opt/standins/xattr"},
        {"/sbin/route", "/opt/standins/route"},
        {"/usr/sbin/networksetup", "/opt/standins/networksetup"},
        {"/usr/sbin/scutil", "/opt/standins/scutil"},
        {"/tmp/zephyrmont-0/openvpn", "/tmp/zephyrmont-0/openvpn"},
        {"/usr/sbin/route", "/usr/sbin/route"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(resolveCommand(in), out) << in;
}

TEST(SystemCommands, ToolsDirComesFirstForExecutableReplacementsOnly) {
    testsupport::ScratchDir tools;
    testsupport::writeScript(tools.file("scutil"), "exit 0\n");
    testsupport::writeFile(tools.file("route"), "not executable", 0644);
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", "/opt/standins");
    EXPECT_EQ(resolveCommand("/usr/sbin/scutil"), tools.file("scutil"));
    EXPECT_EQ(resolveCommand("/sbin/route"), "/opt/standins/route");
    EXPECT_EQ(resolveCommand("/usr/bin/whoami"), "/usr/bin/whoami");
}
