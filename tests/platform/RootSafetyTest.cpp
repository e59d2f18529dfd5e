#include "platform/RootSafety.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/TestEnv.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

constexpr uid_t kOtherUser = 65534;

// A folder "top/folder" holding "file", all root's and 0755, in a scratch folder of root's; each
// case changes one part, and expects the problem to name that part (empty: trusted).
struct TreeCase {
    const char* name;
    std::function<void(const std::string& root)> change;
    const char* named;  // relative to the scratch folder; "" when trusted
    const char* problem;
};
void PrintTo(const TreeCase& row, std::ostream* out) { *out << row.name; }

std::function<void(const std::string&)> own(const char* part, uid_t owner) {
    return [=](const std::string& root) { ASSERT_EQ(::lchown((root + "/" + part).c_str(), owner, owner), 0); };
}
std::function<void(const std::string&)> mode(const char* part, mode_t bits) {
    return [=](const std::string& root) { ASSERT_EQ(::chmod((root + "/" + part).c_str(), bits), 0); };
}

const TreeCase kTrees[] = {
    {"allRoots", [](const std::string&) {}, "", ""},
    {"fileOfAnotherUser", own("top/folder/file", kOtherUser), "top/folder/file", "is owned by uid 65534, not root"},
    {"folderOfAnotherUser", own("top/folder", kOtherUser), "top/folder", "is owned by uid 65534, not root"},
    {"parentOfAnotherUser", own("top", kOtherUser), "top", "is owned by uid 65534, not root"},
    {"fileGroupWritable", mode("top/folder/file", 0775), "top/folder/file", "can be written by its group"},
    {"folderGroupWritable", mode("top/folder", 0775), "top/folder", "can be written by its group"},
    {"parentWritableByAll", mode("top", 0757), "top", "can be written by every user"},
    {"fileWritableByAll", mode("top/folder/file", 0757), "top/folder/file", "can be written by every user"},
    // Like /tmp: others may add entries but not rename or remove root's.
    {"parentStickyAndWritableByAll", mode("top", 01777), "", ""},
    {"stickyParentOfAnotherUser",
     [](const std::string& root) {
         own("top", kOtherUser)(root);
         mode("top", 01777)(root);
     },
     "top", "is owned by uid 65534, not root"},
    // A sticky file is no folder: the bit protects nothing.
    {"stickyFileWritableByAll", mode("top/folder/file", 01777), "top/folder/file", "can be written by every user"},
};

class RootTrustTree : public testing::TestWithParam<TreeCase> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
        fs::create_directories(scratch.file("top/folder"));
        ASSERT_EQ(::chmod(scratch.file("top").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(scratch.file("top/folder").c_str(), 0755), 0);
        testsupport::writeFile(scratch.file("top/folder/file"), "#!/bin/sh\n", 0755);
        GetParam().change(scratch.path());
    }
    testsupport::ScratchDir scratch;
};

}  // namespace

TEST_P(RootTrustTree, NamesThePartOthersControl) {
    const auto& row = GetParam();
    for (const char* target : {"top/folder/file", "top/folder"}) {
        if (std::string(row.named) == "top/folder/file" && std::string(target) == "top/folder") continue;
        SCOPED_TRACE(target);
        const std::string problem = platform::rootTrustProblem(scratch.file(target));
        if (*row.named == '\0') {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(platform::rootSafePath(scratch.file(target)), scratch.file(target));
        } else {
            EXPECT_EQ(problem, scratch.file(row.named) + " " + row.problem);
            testing::internal::CaptureStderr();
            EXPECT_EQ(platform::rootSafePath(scratch.file(target)), std::nullopt);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "zephyrmont: as root, not using " + scratch.file(target) + ": " + problem + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RootTrustTree, testing::ValuesIn(kTrees),
                         [](const auto& row) { return std::string(row.param.name); });

// A link is judged by where it leads, and what passes is the resolved path, so a link that
// someone else may change is not followed a second time.
TEST(RootTrust, LinksAreJudgedByWhereTheyLead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    testsupport::ScratchDir scratch;
    fs::create_directories(scratch.file("root/tools"));
    fs::create_directories(scratch.file("user/tools"));
    testsupport::writeFile(scratch.file("root/tools/route"), "#!/bin/sh\n", 0755);
    testsupport::writeFile(scratch.file("user/tools/route"), "#!/bin/sh\n", 0755);
    ASSERT_EQ(::chown(scratch.file("user").c_str(), kOtherUser, kOtherUser), 0);
    // Root's link into the user's folder, and the user's link to root's folder.
    fs::create_symlink(scratch.file("user/tools"), scratch.file("root/intoUser"));
    fs::create_symlink(scratch.file("root/tools"), scratch.file("user/toRoot"));

    EXPECT_EQ(platform::rootTrustProblem(scratch.file("root/intoUser/route")),
              scratch.file("user") + " is owned by uid 65534, not root");
    EXPECT_EQ(platform::rootTrustProblem(scratch.file("user/toRoot/route")), "");
    EXPECT_EQ(platform::rootSafePath(scratch.file("user/toRoot/route")), scratch.file("root/tools/route"));
    EXPECT_THAT(platform::rootTrustProblem(scratch.file("root/tools/missing")), HasSubstr("cannot be resolved"));
}

// The tests' own folders pass, so the tests' overrides keep working under a root instance: the
// checkout, the build tree and scratch folders under the temporary folder.
TEST(RootTrust, TheBuildTheSourcesAndScratchFoldersPass) {
    testsupport::ScratchDir scratch;
    for (const std::string& path : {std::string(ZEPHYRMONT_BINARY_DIR) + "/standins/route",
                                   std::string(ZEPHYRMONT_BINARY_DIR) + "/assets",
                                   std::string(ZEPHYRMONT_SOURCE_DIR) + "/tools/route", scratch.path()}) {
        EXPECT_EQ(platform::rootTrustProblem(path), "") << path;
    }
}

TEST(RootTrust, OpenFilesOfOthersAreRefusedToRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    testsupport::ScratchDir scratch;
    const std::pair<const char*, bool> rows[] = {{"root 0644", true}, {"other 0644", false}, {"root 0664", false}};
    for (const auto& [name, trusted] : rows) {
        SCOPED_TRACE(name);
        const std::string path = scratch.file(name);
        testsupport::writeFile(path, "x", std::string(name).ends_with("0664") ? 0664 : 0644);
        if (std::string(name).starts_with("other")) {
            ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::rootSafeFile(fd, path), trusted);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), trusted) << err;
        if (!trusted) {
            EXPECT_THAT(err, HasSubstr("not using " + path + ": " + path + " "));
        }
        ::close(fd);
    }
}
