#include "platform/SystemCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Process.h"
#include "support/TestEnv.h"

using platform::resolveCommand;
using testing::HasSubstr;

namespace {

// A stand-in folder with every stand-in of the table, as the build lays it out.
struct StandinFolder {
    StandinFolder() {
        for (const char* name : {"xattr", "route", "networksetup", "scutil"}) {
            testsupport::writeScript(folder.file(name), "echo stand-in\n");
        }
        testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", folder.path());
    }
    std::string file(const std::string& name) const { return folder.file(name); }
    testsupport::ScratchDir folder;
};

}  // namespace

TEST(SystemCommands, MapsEveryNamedCommand) {
    StandinFolder standins;
    ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/whoami", "/usr/bin/whoami"},
        {"/bin/chmod", "/bin/chmod"},
        {"/usr/bin/pkill", "/usr/bin/pkill"},
        {"/bin/bash", "/bin/bash"},
        {"/usr/bin/xattr", standins.file("xattr")},
        {"/sbin/route", standins.file("route")},
        {"/usr/sbin/networksetup", standins.file("networksetup")},
        {"/usr/sbin/scutil", standins.file("scutil")},
        {"/tmp/zephyrmont-0/openvpn", "/tmp/zephyrmont-0/openvpn"},
        {"/usr/sbin/route", "/usr/sbin/route"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(resolveCommand(in), out) << in;
}

TEST(SystemCommands, ToolsDirComesFirstForExecutableReplacementsOnly) {
    StandinFolder standins;
    testsupport::ScratchDir tools;
    testsupport::writeScript(tools.file("scutil"), "exit 0\n");
    testsupport::writeFile(tools.file("route"), "not executable", 0644);
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    EXPECT_EQ(resolveCommand("/usr/sbin/scutil"), tools.file("scutil"));
    EXPECT_EQ(resolveCommand("/sbin/route"), standins.file("route"));
    EXPECT_EQ(resolveCommand("/usr/bin/whoami"), "/usr/bin/whoami");
}

// A root process runs replacements and stand-ins only from where root alone can change them:
// a folder of another user, or one its group or every user may write, or a parent folder like
// that, is refused with a line naming it; the replacement never runs, a stand-in does not start.
struct PlantedFolder {
    const char* name;
    const char* part;  // what is handed over or opened up: "folder", "parent" or "folder/<file>"
    uid_t owner;
    mode_t mode;
    const char* problem;
};
void PrintTo(const PlantedFolder& row, std::ostream* out) { *out << row.name; }

const PlantedFolder kPlantedFolders[] = {
    {"folderOfAnotherUser", "parent/folder", 65534, 0755, "is owned by uid 65534, not root"},
    {"parentOfAnotherUser", "parent", 65534, 0755, "is owned by uid 65534, not root"},
    {"folderGroupWritable", "parent/folder", 0, 0775, "can be written by its group"},
    {"parentWritableByAll", "parent", 0, 0777, "can be written by every user"},
    {"toolOfAnotherUser", "parent/folder/scutil", 65534, 0755, "is owned by uid 65534, not root"},
    {"toolWritableByAll", "parent/folder/scutil", 0, 0777, "can be written by every user"},
};

class SystemCommandsAsRoot : public testing::TestWithParam<PlantedFolder> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand folders to another user";
        std::filesystem::create_directories(scratch.file("parent/folder"));
        // Records that it ran; as a stand-in or as a replacement it must not.
        testsupport::writeScript(folder("scutil"), "touch " + scratch.file("ran") + "\necho planted\n");
        testsupport::writeScript(folder("route"), "touch " + scratch.file("ran") + "\necho planted\n");
        const auto& row = GetParam();
        const std::string part = scratch.file(row.part);
        ASSERT_EQ(::chown(part.c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(::chmod(part.c_str(), row.mode), 0);
    }
    std::string folder(const std::string& name = "") const {
        return scratch.file("parent/folder") + (name.empty() ? "" : "/" + name);
    }
    bool ran() const { return std::filesystem::exists(scratch.file("ran")); }
    std::string expectedLine(const std::string& used) const {
        return "zephyrmont: as root, not using " + used + ": " + scratch.file(GetParam().part) + " " +
               GetParam().problem + "\n";
    }
    testsupport::ScratchDir scratch;
};

TEST_P(SystemCommandsAsRoot, AToolsFolderOthersControlIsPassedOver) {
    StandinFolder standins;
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", folder());
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolveCommand("/usr/sbin/scutil"), standins.file("scutil"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expectedLine(folder("scutil")));
    EXPECT_EQ(platform::runToCompletion({"/usr/sbin/scutil"}), "stand-in\n");
    EXPECT_FALSE(ran());
}

TEST_P(SystemCommandsAsRoot, AStandinFolderOthersControlStartsNothing) {
    ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
    testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", folder());
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolveCommand("/usr/sbin/scutil"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expectedLine(folder("scutil")));
    EXPECT_EQ(platform::runToCompletion({"/usr/sbin/scutil", "--nc", "status", "x"}), std::nullopt);
    EXPECT_FALSE(ran());
}

INSTANTIATE_TEST_SUITE_P(Table, SystemCommandsAsRoot, testing::ValuesIn(kPlantedFolders),
                         [](const auto& row) { return std::string(row.param.name); });

// The same folders once root's alone (sticky like /tmp above them is fine) serve as before.
TEST(SystemCommandsAsRootTrusted, RootsOwnFoldersServe) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check is for root processes";
    testsupport::ScratchDir scratch;
    std::filesystem::create_directories(scratch.file("sticky/folder"));
    ASSERT_EQ(::chmod(scratch.file("sticky").c_str(), 01777), 0);
    testsupport::writeScript(scratch.file("sticky/folder/scutil"), "echo replacement\n");
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", scratch.file("sticky/folder"));
    testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", scratch.file("sticky/folder"));
    testsupport::writeScript(scratch.file("sticky/folder/route"), "echo stand-in\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::runToCompletion({"/usr/sbin/scutil"}), "replacement\n");
    EXPECT_EQ(platform::runToCompletion({"/sbin/route"}), "stand-in\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
