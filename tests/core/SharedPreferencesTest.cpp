#include "core/SharedPreferences.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/TestEnv.h"

using platform::DefaultsValue;

TEST(SharedPreferences, FirstRunReadsTheDefaultsPassed) {
    testsupport::IsolatedEnv env;
    auto& prefs = SharedPreferences::shared();
    EXPECT_EQ(prefs.getValue("USERNAME", std::string()), DefaultsValue(std::string()));
    EXPECT_EQ(prefs.getValue("CONNECTED_TIME", 12.5), DefaultsValue(12.5));
    EXPECT_FALSE(prefs.getValue("_USERNAME", std::nullopt));
    EXPECT_EQ(prefs.getText("PASSWORD"), "");
    EXPECT_EQ(prefs.getDouble("CONNECTED_TIME", 99.0), 99.0);
}

TEST(SharedPreferences, EveryWriteIsOnDiskAtOnce) {
    testsupport::IsolatedEnv env;
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto& prefs = SharedPreferences::shared();
        prefs.setValue(std::string("alice"), "USERNAME");
        prefs.setValue(std::string("s3cret"), "PASSWORD");
        prefs.setValue(1765700000.5, "CONNECTED_TIME");
        ::_exit(0);  // no chance to flush anything later
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto& prefs = SharedPreferences::shared();
    EXPECT_EQ(prefs.getText("USERNAME"), "alice");
    EXPECT_EQ(prefs.getText("PASSWORD"), "s3cret");
    EXPECT_EQ(prefs.getDouble("CONNECTED_TIME", 0), 1765700000.5);
}

TEST(SharedPreferences, LogOutStoresEmptyTextsThatStillCountAsStored) {
    testsupport::IsolatedEnv env;
    auto& prefs = SharedPreferences::shared();
    prefs.setValue(std::string("alice"), "USERNAME");
    prefs.setValue(std::string(""), "USERNAME");
    EXPECT_EQ(prefs.getValue("USERNAME", std::string("default")), DefaultsValue(std::string()));
}

TEST(SharedPreferences, AValueOfAnotherTypeReadsAsTheDefaultInTypedReads) {
    testsupport::IsolatedEnv env;
    auto& prefs = SharedPreferences::shared();
    prefs.setValue(42.0, "USERNAME");
    prefs.setValue(std::string("yesterday"), "CONNECTED_TIME");
    EXPECT_EQ(prefs.getText("USERNAME", "none"), "none");
    EXPECT_EQ(prefs.getDouble("CONNECTED_TIME", 7.0), 7.0);
    EXPECT_EQ(prefs.getValue("USERNAME", std::string()), DefaultsValue(42.0)) << "the raw read returns what is stored";
}

TEST(SharedPreferences, OneSharedInstanceOverTheStandardDefaults) {
    testsupport::IsolatedEnv env;
    SharedPreferences* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &SharedPreferences::shared(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &SharedPreferences::shared());
    EXPECT_EQ(&SharedPreferences::shared().preferences, &platform::UserDefaults::standard());
}
