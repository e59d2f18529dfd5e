#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

TEST(UserDefaults, ACorruptFileIsKeptAsideAndNeverOverwritten) {
    testsupport::IsolatedEnv env;
    const std::string folder = env.configDir() + "/zephyrmont";
    std::filesystem::create_directories(folder);
    for (const std::string garbage : {"{\"USERNAME\": \"bo", "[1,2]", "\xff\xfe"}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        testsupport::writeFile(folder + "/defaults.json", garbage, 0600);
        testing::internal::CaptureStderr();
        UserDefaults d(folder);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(d.objectForKey("USERNAME"));
        EXPECT_NE(err.find("moved to"), std::string::npos) << err;
        d.setObject(std::string("fresh"), "USERNAME");
        ASSERT_TRUE(d.synchronize());
        const auto names = filesIn(folder);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "defaults.json");
        EXPECT_EQ(names[1].rfind("defaults.json.corrupt-", 0), 0u);
        EXPECT_EQ(testsupport::readFile(folder + "/" + names[1]), garbage);
    }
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
