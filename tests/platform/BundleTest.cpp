#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestEnv.h"

namespace bundle = platform::bundle;

TEST(Bundle, InfoValuesComeFromTheBuild) {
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
    const std::string bytes("\x7f" "ELF\0\x01\xff", 7);
    testsupport::writeFile(root.file("assets/tool.bin"), bytes);
    testsupport::writeFile(root.file("secret"), "outside");
    std::filesystem::create_directory(root.file("assets/folder"));
    testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", root.file("assets"));

    EXPECT_EQ(bundle::dataAsset("tool.bin"), bytes);
    for (const std::string name : {"missing.bin", "", "folder", "../secret", ".", ".."}) {
        EXPECT_FALSE(bundle::dataAsset(name)) << name;
    }
}
