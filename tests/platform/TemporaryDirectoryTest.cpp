#include "platform/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TestEnv.h"

using platform::privateFolderUnder;
using platform::temporaryDirectory;

namespace {
struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}
}  // namespace

TEST(TemporaryDirectory, TmpdirWinsAndAlwaysEndsWithOneSlash) {
    testsupport::setEnv("TMPDIR", "/some/where");
    EXPECT_EQ(temporaryDirectory(), "/some/where/");
    testsupport::setEnv("TMPDIR", "/some/where/");
    EXPECT_EQ(temporaryDirectory(), "/some/where/");
}

TEST(TemporaryDirectory, WithoutTmpdirAPrivateFolderOfTheUser) {
    ::unsetenv("TMPDIR");
    const std::string folder = temporaryDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const auto st = statOf(folder.substr(0, folder.size() - 1));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(temporaryDirectory(), folder) << "one folder for the whole process";
}

TEST(TemporaryDirectory, PrivateFolderIsCreatedOrRepairedOrReplaced) {
    testsupport::ScratchDir base;
    const std::string wanted = base.path() + "/zephyrmont-" + std::to_string(::getuid());

    // Created when missing.
    EXPECT_EQ(privateFolderUnder(base.path()), wanted + "/");
    EXPECT_EQ(statOf(wanted).st_mode & 0777, 0700u);

    // Ours but opened up: made private again and kept.
    ::chmod(wanted.c_str(), 0777);
    EXPECT_EQ(privateFolderUnder(base.path()), wanted + "/");
    EXPECT_EQ(statOf(wanted).st_mode & 0777, 0700u);

    // Not a folder (a file, or a link to a folder somebody else controls): never used.
    std::filesystem::remove_all(wanted);
    testsupport::writeFile(wanted, "planted");
    testing::internal::CaptureStderr();
    const std::string replaced = privateFolderUnder(base.path());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(replaced, wanted + "/");
    EXPECT_EQ(replaced.rfind(wanted + "-", 0), 0u);
    EXPECT_TRUE(S_ISDIR(statOf(replaced).st_mode));
    EXPECT_EQ(statOf(replaced).st_mode & 0777, 0700u);

    std::filesystem::remove(wanted);
    std::filesystem::create_directory(base.file("elsewhere"));
    std::filesystem::create_directory_symlink(base.file("elsewhere"), wanted);
    testing::internal::CaptureStderr();
    EXPECT_NE(privateFolderUnder(base.path()), wanted + "/");
    testing::internal::GetCapturedStderr();
}

TEST(TemporaryDirectory, AFolderOwnedBySomebodyElseIsNeverUsed) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    testsupport::ScratchDir base;
    const std::string wanted = base.path() + "/zephyrmont-0";
    ASSERT_EQ(::mkdir(wanted.c_str(), 0700), 0);
    ASSERT_EQ(::chown(wanted.c_str(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    const std::string chosen = privateFolderUnder(base.path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(chosen, wanted + "/");
    EXPECT_EQ(statOf(chosen).st_uid, 0u);
    EXPECT_NE(err.find("not a private folder"), std::string::npos);
}
