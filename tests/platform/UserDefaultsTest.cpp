#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/TestEnv.h"

using platform::DefaultsValue;
using platform::UserDefaults;

namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs fn in a child process and waits for it, so a value must survive through the file.
void inChildProcess(const std::function<void()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        fn();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

TEST(UserDefaults, ValuesSurviveIntoANewProcess) {
    testsupport::IsolatedEnv env;
    inChildProcess([] {
        auto& d = UserDefaults::standard();
        d.setObject(std::string("alice"), "USERNAME");
        d.setObject(std::string("p&ss \"word\"\n"), "PASSWORD");
        d.setObject(1765700000.25, "CONNECTED_TIME");
        d.setObject(true, "Flag");
        d.synchronize();
    });
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.filePath(), env.configDir() + "/zephyrmont/defaults.json");
    EXPECT_EQ(d.objectForKey("USERNAME"), DefaultsValue(std::string("alice")));
    EXPECT_EQ(d.objectForKey("PASSWORD"), DefaultsValue(std::string("p&ss \"word\"\n")));
    EXPECT_EQ(d.objectForKey("CONNECTED_TIME"), DefaultsValue(1765700000.25));
    EXPECT_EQ(d.objectForKey("Flag"), DefaultsValue(true));
    EXPECT_FALSE(d.objectForKey("missing"));
    EXPECT_EQ(modeOf(d.filePath()), 0600u);
    EXPECT_EQ(modeOf(env.configDir() + "/zephyrmont"), 0700u);
}

TEST(UserDefaults, UnsynchronisedValuesAreNotOnDiskAndRemovalPersists) {
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    {
        UserDefaults d(folder);
        d.setObject(std::string("x"), "A");
        d.setObject(std::string("y"), "B");
        d.synchronize();
        d.removeObjectForKey("A");
        d.setObject(std::string("z"), "B");  // not synchronised
    }
    UserDefaults again(folder);
    EXPECT_EQ(again.objectForKey("A"), DefaultsValue(std::string("x")));
    EXPECT_EQ(again.objectForKey("B"), DefaultsValue(std::string("y")));
    again.removeObjectForKey("A");
    again.synchronize();
    EXPECT_FALSE(UserDefaults(folder).objectForKey("A"));
}

TEST(UserDefaults, AWriteInterruptedBeforeTheRenameLeavesTheOldFileWhole) {
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    {
        UserDefaults d(folder);
        d.setObject(std::string("old"), "USERNAME");
        ASSERT_TRUE(d.synchronize());
    }
    const std::string before = testsupport::readFile(folder + "/defaults.json");
    inChildProcess([&] {
        UserDefaults d(folder);
        d.setObject(std::string("new"), "USERNAME");
        UserDefaults::setBeforeReplaceHookForTesting([] { ::_exit(9); });  // dies mid-write
        d.synchronize();
    });
    EXPECT_EQ(testsupport::readFile(folder + "/defaults.json"), before);
    EXPECT_EQ(UserDefaults(folder).objectForKey("USERNAME"), DefaultsValue(std::string("old")));
}

// A settings file that cannot be used: its content is no settings document, or it cannot be
// read at all. Each is reported on stderr, kept aside under a new name and never overwritten.
struct UnusableCase {
    const char* name;
    std::function<void(const std::string& path)> plant;
    uid_t runAs = 0;  // the user that starts the program
};
void PrintTo(const UnusableCase& row, std::ostream* out) { *out << row.name; }

std::function<void(const std::string&)> withContent(std::string content) {
    return [content](const std::string& path) { testsupport::writeFile(path, content, 0600); };
}

class UnusableSettingsFile : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableSettingsFile, IsReportedKeptAsideAndNeverOverwritten) {
    const auto& row = GetParam();
    if (row.runAs != ::getuid() && ::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    const std::string path = folder + "/defaults.json";
    std::filesystem::create_directories(folder);
    row.plant(path);
    struct stat planted {};
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);

    // Load, then one write, as the user; what it printed and found goes to files for this process.
    const std::string report = env.root() + "/report";
    if (row.runAs != ::getuid()) {
        ASSERT_EQ(::chmod(env.root().c_str(), 0755), 0);
        ASSERT_EQ(::chown(env.configDir().c_str(), row.runAs, row.runAs), 0);
        ASSERT_EQ(::chown(folder.c_str(), row.runAs, row.runAs), 0);
        ASSERT_EQ(::chown(env.root().c_str(), row.runAs, row.runAs), 0);
    }
    inChildProcess([&] {
        if (row.runAs != ::getuid() && (::setgid(row.runAs) != 0 || ::setuid(row.runAs) != 0)) ::_exit(3);
        testing::internal::CaptureStderr();
        UserDefaults d(folder);
        const bool empty = !d.objectForKey("USERNAME");
        d.setObject(std::string("fresh"), "USERNAME");
        const bool saved = d.synchronize();
        const std::string err = testing::internal::GetCapturedStderr();
        testsupport::writeFile(report, std::string(empty ? "empty" : "values") + "\n" + (saved ? "saved" : "unsaved") +
                                           "\n" + err);
    });
    const std::string printed = testsupport::readFile(report);
    EXPECT_EQ(printed.rfind("empty\nsaved\n", 0), 0u) << printed;
    EXPECT_NE(printed.find(path), std::string::npos) << printed;
    EXPECT_NE(printed.find("moved to"), std::string::npos) << printed;

    const auto names = filesIn(folder);
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    EXPECT_EQ(names[0], "defaults.json");
    EXPECT_EQ(names[1].rfind("defaults.json.", 0), 0u);
    struct stat aside {};
    ASSERT_EQ(::lstat((folder + "/" + names[1]).c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, planted.st_ino) << "the very entry that was there is kept";
    // Read as the file's text: root reads nothing from a folder of another user.
    EXPECT_NE(testsupport::readFile(path).find(R"("USERNAME": "fresh")"), std::string::npos);
}

std::string deeplyNested() {
    return R"({"USERNAME":"bob","a":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableSettingsFile,
    ::testing::Values(
        UnusableCase{"truncated", withContent("{\"USERNAME\": \"bo")},
        UnusableCase{"arrayRoot", withContent("[1,2]")},
        UnusableCase{"notUtf8", withContent("\xff\xfe")},
        UnusableCase{"nestedTooDeep", withContent(deeplyNested())},
        UnusableCase{"symlinkLoop", [](const std::string& path) { std::filesystem::create_symlink(path, path); }},
        UnusableCase{"danglingSymlink",
                     [](const std::string& path) { std::filesystem::create_symlink(path + ".gone", path); }},
        UnusableCase{"directory",
                     [](const std::string& path) {
                         std::filesystem::create_directory(path);
                         testsupport::writeFile(path + "/inside", "kept");
                     }},
        UnusableCase{"rootsFileTheUserCannotRead",
                     [](const std::string& path) { testsupport::writeFile(path, R"({"USERNAME":"root"})", 0600); },
                     65534}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UserDefaults, AFileThatCouldNotBeMovedAsideAtLoadIsMovedBeforeTheWrite) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    const std::string path = folder + "/defaults.json";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(path, R"({"USERNAME":"root"})", 0600);  // root's, unreadable for the user
    struct stat planted {};
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);
    for (const std::string& owned : {env.root(), env.configDir(), folder}) {
        ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);  // nothing can be renamed there at load
    const std::string report = env.root() + "/report";
    inChildProcess([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        testing::internal::CaptureStderr();
        UserDefaults d(folder);
        const std::string atLoad = testing::internal::GetCapturedStderr();
        ::chmod(folder.c_str(), 0700);
        d.setObject(std::string("fresh"), "USERNAME");
        testing::internal::CaptureStderr();
        const bool saved = d.synchronize();
        const std::string atWrite = testing::internal::GetCapturedStderr();
        testsupport::writeFile(report, std::string(saved ? "saved" : "unsaved") + "\n" + atLoad + "--\n" + atWrite);
    });
    const std::string printed = testsupport::readFile(report);
    EXPECT_EQ(printed.rfind("saved\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("left in place"), std::string::npos) << printed;
    EXPECT_NE(printed.find("moved to", printed.find("--")), std::string::npos) << printed;
    const auto names = filesIn(folder);
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    struct stat aside {};
    ASSERT_EQ(::lstat((folder + "/" + names[1]).c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, planted.st_ino);
    EXPECT_EQ(testsupport::readFile(folder + "/" + names[1]), R"({"USERNAME":"root"})");
}

TEST(UserDefaults, ValuesOfOtherJsonTypesAreSkippedNotFatal) {
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder + "/defaults.json", R"({"USERNAME": ["x"], "PASSWORD": null, "N": 3})", 0600);
    UserDefaults d(folder);
    EXPECT_FALSE(d.objectForKey("USERNAME"));
    EXPECT_FALSE(d.objectForKey("PASSWORD"));
    EXPECT_EQ(d.objectForKey("N"), DefaultsValue(3.0));
}

TEST(UserDefaults, SafeUnderConcurrentUse) {
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    UserDefaults d(folder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                d.setObject(static_cast<double>(i), "k" + std::to_string(t));
                d.objectForKey("k" + std::to_string((t + 1) % 4));
                EXPECT_TRUE(d.synchronize());
            }
        });
    }
    for (auto& t : threads) t.join();
    UserDefaults reread(folder);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.objectForKey("k" + std::to_string(t)), DefaultsValue(49.0));
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"defaults.json"}) << "no temporary file left behind";
}

TEST(UserDefaults, StandardFolderFollowsXdgConfigHomeThenHome) {
    testsupport::IsolatedEnv env;
    EXPECT_EQ(UserDefaults::standardFolder(), env.configDir() + "/zephyrmont");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::standardFolder(), env.root() + "/.config/zephyrmont");
}

// ---- links and folders that another user could have planted

namespace {

constexpr uid_t kDesktopUser = 65534;

// Every entry under the folder as it is on disk (links not followed): name, type and mode, owner,
// and the content of files.
std::string snapshot(const std::string& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        text += entry.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISREG(st.st_mode)) text += " " + testsupport::readFile(entry.path());
        text += "\n";
    }
    return text;
}

// What the desktop user left in a home of theirs for root (run with that HOME) to meet; answers
// the settings folder root is pointed at. rootsOwn is a folder of root's, holding a file.
struct PlantedCase {
    const char* name;
    std::function<std::string(const std::string& home, const std::string& rootsOwn)> plant;
};
void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }

void ownedByDesktopUser(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kDesktopUser, kDesktopUser), 0); }

class PlantedForRoot : public ::testing::TestWithParam<PlantedCase> {};

}  // namespace

TEST_P(PlantedForRoot, IsNeitherReadNorWrittenThrough) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act for another user";
    testsupport::IsolatedEnv env;
    ASSERT_EQ(::chmod(env.root().c_str(), 0755), 0);
    const std::string home = env.root() + "/home";
    const std::string rootsOwn = env.root() + "/roots-own";
    for (const std::string& folder : {home, rootsOwn}) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ownedByDesktopUser(home);
    testsupport::writeFile(rootsOwn + "/keep", R"({"USERNAME":"root's"})", 0644);
    const std::string folder = GetParam().plant(home, rootsOwn);
    const std::string before = snapshot(env.root());

    testing::internal::CaptureStderr();
    UserDefaults d(folder);
    EXPECT_FALSE(d.objectForKey("USERNAME")) << "nothing read";
    d.setObject(std::string("fresh"), "USERNAME");
    EXPECT_FALSE(d.synchronize());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("zephyrmont: settings folder " + folder), std::string::npos) << printed;
    EXPECT_NE(printed.find("settings are neither read nor saved"), std::string::npos) << printed;
    EXPECT_EQ(snapshot(env.root()), before) << "nothing created, changed or written anywhere";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedForRoot,
    ::testing::Values(
        PlantedCase{"settingsFolderIsALink",
                    [](const std::string& home, const std::string& rootsOwn) {
                        ::mkdir((home + "/.config").c_str(), 0755);
                        ownedByDesktopUser(home + "/.config");
                        std::filesystem::create_symlink(rootsOwn, home + "/.config/zephyrmont");
                        ownedByDesktopUser(home + "/.config/zephyrmont");
                        return home + "/.config/zephyrmont";
                    }},
        PlantedCase{"configFolderIsALink",
                    [](const std::string& home, const std::string& rootsOwn) {
                        std::filesystem::create_symlink(rootsOwn, home + "/.config");
                        ownedByDesktopUser(home + "/.config");
                        return home + "/.config/zephyrmont";
                    }},
        PlantedCase{"settingsFolderOfTheUser",
                    [](const std::string& home, const std::string&) {
                        for (const std::string& folder : {home + "/.config", home + "/.config/zephyrmont"}) {
                            ::mkdir(folder.c_str(), 0755);
                            ownedByDesktopUser(folder);
                        }
                        testsupport::writeFile(home + "/.config/zephyrmont/defaults.json", R"({"USERNAME":"planted"})",
                                               0644);
                        ownedByDesktopUser(home + "/.config/zephyrmont/defaults.json");
                        return home + "/.config/zephyrmont";
                    }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UserDefaults, ALinkInPlaceOfTheFileIsKeptAsideNeverReadOrWrittenThrough) {
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string target = env.root() + "/target";
    testsupport::writeFile(target, R"({"USERNAME":"target"})", 0644);
    std::filesystem::create_symlink(target, folder + "/defaults.json");

    testing::internal::CaptureStderr();
    UserDefaults d(folder);
    EXPECT_FALSE(d.objectForKey("USERNAME")) << "nothing read through the link";
    d.setObject(std::string("fresh"), "USERNAME");
    EXPECT_TRUE(d.synchronize());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testsupport::readFile(target), R"({"USERNAME":"target"})");
    EXPECT_EQ(modeOf(target), 0644u);
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/defaults.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const auto names = filesIn(folder);
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + names[1])) << "the link itself is kept aside";
}

// A link that only the user (or root) could have made, such as ~/.config pointing into the
// user's own dotfiles, is followed as before, for root and for a user alike.
class OwnLink : public ::testing::TestWithParam<uid_t> {};

TEST_P(OwnLink, IsFollowed) {
    const uid_t user = GetParam();
    if (user != ::getuid() && ::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testsupport::IsolatedEnv env;
    const std::string base = env.root();
    std::filesystem::create_directories(base + "/dotfiles/config");
    std::filesystem::create_symlink("dotfiles/config", base + "/.config");
    for (const std::string& path : {base, base + "/dotfiles", base + "/dotfiles/config", base + "/.config"}) {
        ASSERT_EQ(::lchown(path.c_str(), user, user), 0);
    }
    const std::string report = base + "/dotfiles/report";
    inChildProcess([&] {
        if (user != ::getuid() && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(3);
        {
            UserDefaults d(base + "/.config/zephyrmont");
            d.setObject(std::string("kept"), "USERNAME");
            if (!d.synchronize()) ::_exit(4);
        }
        const auto read = UserDefaults(base + "/.config/zephyrmont").objectForKey("USERNAME");
        testsupport::writeFile(report, read == DefaultsValue(std::string("kept")) ? "kept" : "lost");
    });
    EXPECT_EQ(testsupport::readFile(report), "kept");
    EXPECT_EQ(modeOf(base + "/dotfiles/config/zephyrmont/defaults.json"), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Users, OwnLink, ::testing::Values(uid_t{0}, kDesktopUser),
                         [](const auto& row) { return row.param == 0 ? std::string("root") : std::string("user"); });
