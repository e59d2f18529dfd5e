#include "platform/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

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

TEST(TemporaryDirectory, APrivateTmpdirWinsAndAlwaysEndsWithOneSlash) {
    testsupport::ScratchDir dir;
    testsupport::setEnv("TMPDIR", dir.path());
    EXPECT_EQ(temporaryDirectory(), dir.path() + "/");
    testsupport::setEnv("TMPDIR", dir.path() + "//");
    EXPECT_EQ(temporaryDirectory(), dir.path() + "/");
}

// $TMPDIR is used itself only when it is a folder of the user that nobody else may write, with no
// stranger able to rename anything on the way to it; else a private folder inside it, when no
// stranger can rename that one; else the private folder under /tmp. Never a shared folder.
struct TmpdirCase {
    const char* name;
    // Builds the candidate under base and gives the TMPDIR value.
    std::function<std::string(const std::string& base)> plant;
    enum { Itself, Inside, UnderTmp } expected;  // itself: base/candidate, where links lead
};
void PrintTo(const TmpdirCase& row, std::ostream* out) { *out << row.name; }

std::function<std::string(const std::string&)> folder(mode_t mode, uid_t owner = ::getuid()) {
    return [mode, owner](const std::string& base) {
        const std::string path = base + "/candidate";
        ::mkdir(path.c_str(), 0700);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
}

std::function<std::string(const std::string&)> linkTo(std::function<std::string(const std::string&)> target) {
    return [target](const std::string& base) {
        const std::string path = target(base);
        std::filesystem::create_directory_symlink(path, base + "/link");
        return base + "/link";
    };
}

class TemporaryDirectoryChoice : public ::testing::TestWithParam<TmpdirCase> {};

TEST_P(TemporaryDirectoryChoice, UsesOnlyAFolderNobodyElseCanChange) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand folders to another user";
    const auto& row = GetParam();
    testsupport::ScratchDir base;
    testsupport::setEnv("TMPDIR", row.plant(base.path()));
    const std::string uid = std::to_string(::getuid());
    testing::internal::CaptureStderr();
    const std::string chosen = temporaryDirectory();
    testing::internal::GetCapturedStderr();

    const std::string target = base.path() + "/candidate";
    switch (row.expected) {
        case TmpdirCase::Itself: EXPECT_EQ(chosen, target + "/"); break;
        case TmpdirCase::Inside: EXPECT_EQ(chosen, target + "/zephyrmont-" + uid + "/"); break;
        case TmpdirCase::UnderTmp: EXPECT_EQ(chosen, "/tmp/zephyrmont-" + uid + "/"); break;
    }
    const auto st = statOf(chosen.substr(0, chosen.size() - 1));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 022, 0u);
    EXPECT_EQ(temporaryDirectory(), chosen) << "the same folder at every use";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryDirectoryChoice,
    ::testing::Values(
        TmpdirCase{"ownPrivate", folder(0700), TmpdirCase::Itself},
        TmpdirCase{"ownReadableByAll", folder(0755), TmpdirCase::Itself},
        TmpdirCase{"sharedSticky", folder(01777, 0), TmpdirCase::Inside},
        TmpdirCase{"ownStickyWritableByAll", folder(01777), TmpdirCase::Inside},
        TmpdirCase{"stickyOfAnotherUser", folder(01777, 65534), TmpdirCase::UnderTmp},
        TmpdirCase{"anotherUsers", folder(0755, 65534), TmpdirCase::UnderTmp},
        TmpdirCase{"anotherUsersPrivate", folder(0700, 65534), TmpdirCase::UnderTmp},
        TmpdirCase{"ownGroupWritable", folder(0770), TmpdirCase::UnderTmp},
        TmpdirCase{"ownWritableByAllNotSticky", folder(0777), TmpdirCase::UnderTmp},
        TmpdirCase{"linkToOwnPrivate", linkTo(folder(0700)), TmpdirCase::Itself},
        TmpdirCase{"linkToSharedSticky", linkTo(folder(01777, 0)), TmpdirCase::Inside},
        TmpdirCase{"linkToAnotherUsers", linkTo(folder(0755, 65534)), TmpdirCase::UnderTmp},
        TmpdirCase{"aFile",
                   [](const std::string& base) {
                       testsupport::writeFile(base + "/candidate", "x", 0600);
                       return base + "/candidate";
                   },
                   TmpdirCase::UnderTmp},
        TmpdirCase{"missing", [](const std::string& base) { return base + "/candidate"; }, TmpdirCase::UnderTmp},
        TmpdirCase{"ownPrivateInsideAnotherUsers",
                   [](const std::string& base) {
                       const std::string parent = folder(0755, 65534)(base);
                       const std::string path = parent + "/mine";
                       EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
                       return path;
                   },
                   TmpdirCase::UnderTmp}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TemporaryDirectory, APlantedFolderInASharedOneGivesAFreshPrivateFolder) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand folders to another user";
    testsupport::ScratchDir base;
    const std::string shared = folder(01777, 0)(base.path());
    const std::string planted = shared + "/zephyrmont-" + std::to_string(::getuid());
    ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    testsupport::setEnv("TMPDIR", shared);
    testing::internal::CaptureStderr();
    const std::string chosen = temporaryDirectory();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(chosen.rfind(planted + "-", 0), 0u) << chosen;
    const auto st = statOf(chosen.substr(0, chosen.size() - 1));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(temporaryDirectory(), chosen) << "the same fresh folder at every use";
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

TEST(TemporaryDirectory, NoPrivateFolderUnderABaseIsNoFolderNeverTheBaseItself) {
    testsupport::ScratchDir dir;
    const std::string notAFolder = dir.file("file");
    testsupport::writeFile(notAFolder, "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(privateFolderUnder(notAFolder), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create a private temporary folder"), std::string::npos);
}
