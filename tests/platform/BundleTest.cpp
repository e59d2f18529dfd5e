/*
 * Tests of platform::bundle and of the default folders in platform::env. They cover info values
 * from the build, the executable path, and which names dataAsset reads under
 * ZEPHYRMONT_ASSETS_DIR. The root-only tests change owners and modes along the folder chain and
 * check which assets a root process refuses and what it prints. The last test runs a copy of this
 * program from a made prefix, so both branches of the default-folder check are exercised.
 */
#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Environment.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

namespace bundle = platform::bundle;

TEST(Bundle, InfoValuesComeFromTheBuild) {
    // ZEPHYRMONT_EXPECTED_VERSION comes from the build, and an unknown key gives an empty string.
    EXPECT_EQ(bundle::infoValue("CFBundleShortVersionString"), ZEPHYRMONT_EXPECTED_VERSION);
    EXPECT_FALSE(bundle::infoValue("CFBundleVersion").empty());
    EXPECT_EQ(bundle::infoValue("NoSuchKey"), "");
}

TEST(Bundle, ExecutablePathIsThisProgram) {
    const auto path = bundle::executablePath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Bundle, DataAssetsAreReadFromTheAssetFolderOnly) {
    testsupport::ScratchDir root;
    std::filesystem::create_directory(root.file("assets"));
    // The length 7 keeps the zero byte inside the string. The equality below then checks that the
    // asset is returned whole, not cut at that byte.
    const std::string bytes("\x7f" "ELF\0\x01\xff", 7);
    testsupport::writeFile(root.file("assets/tool.bin"), bytes);
    // secret sits beside the asset folder, so "../secret" would reach it if names were not kept
    // inside the folder.
    testsupport::writeFile(root.file("secret"), "outside");
    std::filesystem::create_directory(root.file("assets/folder"));
    testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", root.file("assets"));

    EXPECT_EQ(bundle::dataAsset("tool.bin"), bytes);
    // Each of these names gives no value: a missing file, an empty name, a folder, a path out of
    // the folder and the two dot entries.
    for (const std::string name : {"missing.bin", "", "folder", "../secret", ".", ".."}) {
        EXPECT_FALSE(bundle::dataAsset(name)) << name;
    }
}

// A root process reads assets only from a folder root alone can change, and only root's own
// files that nobody else may write, never through a link: it says on stderr what it refused.
TEST(Bundle, RootReadsOnlyAssetsOthersCannotChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    struct Case {
        const char* name;
        const char* part;  // changed, relative to the scratch folder; "" for none
        uid_t owner;
        mode_t mode;
        const char* problem;  // "" when the asset is read
    } cases[] = {
        {"allRoots", "", 0, 0, ""},
        {"stickyParentWritableByAll", "parent", 0, 01777, ""},
        {"folderOfAnotherUser", "parent/assets", 65534, 0755, "parent/assets is owned by uid 65534, not root"},
        {"parentOfAnotherUser", "parent", 65534, 0755, "parent is owned by uid 65534, not root"},
        {"folderGroupWritable", "parent/assets", 0, 0775, "parent/assets can be written by its group"},
        {"parentWritableByAll", "parent", 0, 0757, "parent can be written by every user"},
        {"assetOfAnotherUser", "parent/assets/tool.bin", 65534, 0644,
         "parent/assets/tool.bin is owned by uid 65534, not root"},
        {"assetGroupWritable", "parent/assets/tool.bin", 0, 0664, "parent/assets/tool.bin can be written by its group"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scratch folder per case keeps one case's owner or mode from carrying into the
        // next.
        testsupport::ScratchDir root;
        std::filesystem::create_directories(root.file("parent/assets"));
        testsupport::writeFile(root.file("parent/assets/tool.bin"), "root's tool");
        if (*c.part) {
            ASSERT_EQ(::chown(root.file(c.part).c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(root.file(c.part).c_str(), c.mode), 0);
        }
        testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", root.file("parent/assets"));
        // Capturing around the one call means err holds only what dataAsset printed.
        testing::internal::CaptureStderr();
        const auto bytes = bundle::dataAsset("tool.bin");
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.problem == '\0') {
            EXPECT_EQ(bytes, "root's tool");
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(bytes, std::nullopt);
        EXPECT_NE(err.find("zephyrmont: as root, not using "), std::string::npos) << err;
        // The message ends with the full path of the part at fault. For folderGroupWritable that
        // is "<scratch>/parent/assets can be written by its group".
        EXPECT_NE(err.find(": " + root.file(c.problem) + "\n"), std::string::npos) << err;
    }
}

TEST(Bundle, RootReadsNoAssetThroughALink) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check is for root processes";
    testsupport::ScratchDir root;
    std::filesystem::create_directories(root.file("assets"));
    testsupport::writeFile(root.file("elsewhere.bin"), "root's file outside the asset folder");
    // The link points at a root-owned file, so what is refused is the link itself.
    std::filesystem::create_symlink(root.file("elsewhere.bin"), root.file("assets/tool.bin"));
    testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", root.file("assets"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(bundle::dataAsset("tool.bin"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zephyrmont: as root, not using " + root.file("assets/tool.bin") +
                                                          ": " + root.file("assets/tool.bin") + " is a link\n");
}

// The installed program takes the assets and stand-ins installed with it (prefix/bin/program and
// prefix/lib/zephyrmont/{assets,standins}); a program elsewhere, like this one in the build tree,
// the build's. The installed case runs a copy of this test program placed in such a prefix.
TEST(Bundle, DefaultFoldersAreThoseInstalledBesideTheProgram) {
    ::unsetenv("ZEPHYRMONT_ASSETS_DIR");
    ::unsetenv("ZEPHYRMONT_STANDINS_DIR");
    // Set only for the copy run below, so the copy takes this branch and returns.
    const char* installedPrefix = std::getenv("ZEPHYRMONT_TEST_INSTALLED_PREFIX");
    if (installedPrefix) {
        EXPECT_EQ(platform::env::assetsDir(), std::string(installedPrefix) + "/lib/zephyrmont/assets");
        EXPECT_EQ(platform::env::standinsDir(), std::string(installedPrefix) + "/lib/zephyrmont/standins");
        return;
    }
    EXPECT_EQ(platform::env::assetsDir(), std::string(ZEPHYRMONT_BINARY_DIR) + "/assets");
    EXPECT_EQ(platform::env::standinsDir(), std::string(ZEPHYRMONT_BINARY_DIR) + "/standins");

    testsupport::ScratchDir prefix;
    for (const char* folder : {"bin", "lib/zephyrmont/assets", "lib/zephyrmont/standins"}) {
        std::filesystem::create_directories(prefix.file(folder));
    }
    std::filesystem::copy_file(bundle::executablePath(), prefix.file("bin/platform_tests"));
    // Set in this process right before the copy is run.
    testsupport::setEnv("ZEPHYRMONT_TEST_INSTALLED_PREFIX", prefix.path());
    const auto output = platform::runToCompletion(
        {prefix.file("bin/platform_tests"), "--gtest_filter=Bundle.DefaultFoldersAreThoseInstalledBesideTheProgram"});
    ASSERT_TRUE(output.has_value()) << "the installed copy failed";
    // gtest prints this line when the one filtered test passed in the copy.
    EXPECT_NE(output->find("[  PASSED  ] 1 test"), std::string::npos) << *output;
}
