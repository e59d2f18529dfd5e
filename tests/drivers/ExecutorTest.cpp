// The sudo script and the relaunch, with a fake sudo first on PATH that checks the password it
// reads from standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DriverTestSupport.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Bundle.h"

using Executor = ProcessHelper::Executor;
using testing::ElementsAre;

namespace {

// Each test builds its own FakeWorld and bin folder, puts a fake sudo first on PATH and installs a
// password prompt hook that answers with answer.
class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::setEnv("PATH", bin.path() + ":/usr/bin:/bin");
        // The fake sudo records its call, saves the line it reads from standard input and exits 1
        // unless it matches sudo.expected. It exits 2 unless its first three arguments are -S, -p
        // and an empty prompt. It then runs the remaining command only when that command is echo;
        // any other, such as the relaunch's /usr/bin/env, exits 0 without running.
        testsupport::writeFile(bin.file("sudo"),
                               "#!/bin/bash\n" + drivertest::recordCallSnippet() +
                                   "IFS= read -r password\n"
                                   "printf '%s' \"$password\" > \"$FAKE_LOG_DIR/sudo.password\"\n"
                                   "[ \"$password\" = \"$(cat \"$FAKE_LOG_DIR/sudo.expected\")\" ] || exit 1\n"
                                   "[ \"$1\" = -S ] && [ \"$2\" = -p ] && [ -z \"$3\" ] || exit 2\n"
                                   "shift 3\n"
                                   "[ \"$1\" = echo ] && exec \"$@\"\n"
                                   "exit 0\n",
                               0755);
        // Every prompt is kept as title, message and default value, and the reply is whatever
        // answer holds at that moment.
        Executor::setPasswordPrompt([this](const std::string& title, const std::string& message,
                                           const std::string& defaultValue) {
            prompts.push_back({title, message, defaultValue});
            return answer;
        });
    }

    // sudo.expected sits in the log folder, where the fake sudo finds it through $FAKE_LOG_DIR.
    void sudoAccepts(const std::string& password) {
        testsupport::writeFile(world.logDir() + "/sudo.expected", password);
    }
    std::string passwordSudoRead() const { return testsupport::readFile(world.logDir() + "/sudo.password"); }

    drivertest::FakeWorld world;
    testsupport::ScratchDir bin;
    std::vector<std::vector<std::string>> prompts;
    std::string answer;
};

// The script passes its arguments to sudo with -S and an empty prompt and holds only that text, so
// the password must come through standard input; mode 0700 shuts out group and others.
TEST_F(ExecutorTest, ScriptHoldsNoPasswordAndIsPrivate) {
    ASSERT_TRUE(Executor::write("hunter2"));
    EXPECT_EQ(Executor::scriptPath(), world.tmpPath("executor.sh"));
    EXPECT_EQ(testsupport::readFile(Executor::scriptPath()), "#!/bin/bash\nsudo -S -p \"\" \"$@\"");
    struct stat st {};
    ASSERT_EQ(::stat(Executor::scriptPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

class ExecutorPasswords : public ExecutorTest, public testing::WithParamInterface<std::string> {};

// The same string is both the prompt's reply and the one sudo accepts, so a true ensure means it
// reached sudo byte for byte.
TEST_P(ExecutorPasswords, EnsurePromptsOnceAndThePasswordReachesSudoUnchanged) {
    answer = GetParam();
    sudoAccepts(answer);
    EXPECT_TRUE(Executor::ensure());
    EXPECT_THAT(prompts, ElementsAre(ElementsAre("Password Required", "Please enter your password", "")));
    EXPECT_EQ(passwordSudoRead(), answer);
    // The empty fourth argument is the -p prompt; ensure checks with echo and the marker, which
    // the fake sudo runs.
    EXPECT_THAT(world.callsOf("sudo"), ElementsAre(ElementsAre("sudo", "-S", "-p", "", "echo", Executor::testMarker)));
    // Several parameters would create the pwned file only if the password were run as shell code
    // rather than passed on as data.
    EXPECT_FALSE(std::filesystem::exists(world.logDir() + "/pwned"));
    // Nothing the application wrote to its temporary folder holds the password (the test's own
    // scratch folders live there too and are skipped).
    for (const auto& entry : std::filesystem::directory_iterator(world.env.tmpDir())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(testsupport::readFile(entry.path()).find(answer), std::string::npos) << entry.path();
    }
    // The password is held: a second ensure asks no more.
    EXPECT_TRUE(Executor::ensure());
    EXPECT_EQ(prompts.size(), 1u);
}

// Quotes, $(), backticks, backslashes, shell operators and non-ASCII bytes each have to travel
// unchanged to sudo's standard input.
INSTANTIATE_TEST_SUITE_P(Values, ExecutorPasswords,
                         testing::Values("plain", "it's \"quoted\"", "$(touch \"$FAKE_LOG_DIR/pwned\")",
                                         "`touch \"$FAKE_LOG_DIR/pwned\"`", "back\\slash $HOME ; | & *",
                                         "caf\xc3\xa9 with spaces"));

// An empty reply counts as a refusal: one prompt, then neither sudo nor the script.
TEST_F(ExecutorTest, EmptyAnswerGivesFalseWithoutRunningSudoOrWritingTheScript) {
    answer = "";
    EXPECT_FALSE(Executor::ensure());
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(world.callsOf("sudo").empty());
    EXPECT_FALSE(std::filesystem::exists(Executor::scriptPath()));
}

// With the hook cleared there is no way to ask, so ensure fails before sudo is called.
TEST_F(ExecutorTest, WithoutAPromptHookEnsureGivesFalse) {
    Executor::setPasswordPrompt(nullptr);
    EXPECT_FALSE(Executor::ensure());
    EXPECT_TRUE(world.callsOf("sudo").empty());
}

// The fake sudo saves what it read before rejecting it with exit 1, which shows the wrong password
// was the one sent.
TEST_F(ExecutorTest, RefusedPasswordFailsTheTest) {
    answer = "wrong";
    sudoAccepts("right");
    EXPECT_FALSE(Executor::ensure());
    EXPECT_EQ(passwordSudoRead(), "wrong");
}

TEST_F(ExecutorTest, TestNeedsTheMarkerInTheOutput) {
    EXPECT_FALSE(Executor::test());  // no script, no password
    sudoAccepts("pw");
    ASSERT_TRUE(Executor::write("pw"));
    EXPECT_TRUE(Executor::test());
    // A sudo that succeeds without running the command does not pass.
    testsupport::writeFile(bin.file("sudo"), "#!/bin/bash\necho other text\n", 0755);
    EXPECT_FALSE(Executor::test());
    // The fake is called as sudo -S -p "" echo <marker>, so $5 is the marker. Finding it inside
    // other text still passes, so test looks for the marker in the output rather than requiring it
    // alone.
    testsupport::writeFile(bin.file("sudo"), "#!/bin/bash\necho \"before $5 after\"\n", 0755);
    EXPECT_TRUE(Executor::test());
}

TEST_F(ExecutorTest, RemoveDeletesTheScriptAndIgnoresAMissingOne) {
    ASSERT_TRUE(Executor::write("pw"));
    // A second remove on the missing script must not fail, and test then finds no script to run.
    Executor::remove();
    EXPECT_FALSE(std::filesystem::exists(Executor::scriptPath()));
    Executor::remove();
    EXPECT_FALSE(Executor::test());
}

TEST_F(ExecutorTest, RelaunchStartsThisExecutableThroughTheScriptAndTerminates) {
    int terminations = 0;
    // The handler stands in for ending the process; relaunch must call it exactly once.
    Executor::setTerminateHandler([&] { ++terminations; });
    sudoAccepts("s3cr\"et");
    ASSERT_TRUE(Executor::write("s3cr\"et"));
    Executor::relaunch();
    EXPECT_EQ(terminations, 1);
    // sudo starts asynchronously, so the test waits for its record before reading calls.log.
    ASSERT_TRUE(world.waitForCalls([](auto& calls) { return !calls.empty(); }));
    // The three wildcards are the env assignments relaunchCommand adds in this environment; the
    // last argument must be this test executable.
    EXPECT_THAT(world.calls(), ElementsAre(ElementsAre("sudo", "-S", "-p", "", "/usr/bin/env", testing::_, testing::_,
                                                       testing::_, platform::bundle::executablePath())));
    // The fake sudo reads the password only after recording its call, so the saved password is
    // polled for as well.
    ASSERT_TRUE(drivertest::eventually([&] { return passwordSudoRead() == "s3cr\"et"; }));
}

// The program that becomes root must be root's alone: one that its user, its group or every user
// may change, or that lies in such a folder, is not started; a line on stderr names the part.
TEST_F(ExecutorTest, OnlyAProgramThatRootAloneCanChangeIsStartedAsRoot) {
    // chown to another uid needs root, so the test stops otherwise.
    ASSERT_EQ(::geteuid(), 0u) << "needs root to hand files to another user";
    struct Case {
        const char* name;
        const char* part;  // relative to the scratch folder
        uid_t owner;
        mode_t mode;
        const char* problem;  // "" when started
    } cases[] = {
        {"rootsOwn", "", 0, 0, ""},
        {"programOfTheUser", "prefix/bin/zephyrmont", 4321, 0755, "prefix/bin/zephyrmont is owned by uid 4321, not root"},
        {"buildTreeOfTheUser", "prefix", 4321, 0755, "prefix is owned by uid 4321, not root"},
        {"programGroupWritable", "prefix/bin/zephyrmont", 0, 0775, "prefix/bin/zephyrmont can be written by its group"},
        {"folderWritableByAll", "prefix/bin", 0, 0777, "prefix/bin can be written by every user"},
    };
    sudoAccepts("pw");
    ASSERT_TRUE(Executor::write("pw"));
    // Each case builds a fresh prefix/bin/zephyrmont with mode 0755 owned by root, then hands one
    // part to uid 4321 or widens its mode; rootsOwn changes nothing and must start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir scratch;
        std::filesystem::create_directories(scratch.file("prefix/bin"));
        const std::string program = scratch.file("prefix/bin/zephyrmont");
        testsupport::writeFile(program, "#!/bin/sh\n", 0755);
        if (*c.part) {
            ASSERT_EQ(::chown(scratch.file(c.part).c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(scratch.file(c.part).c_str(), c.mode), 0);
        }
        // calls.log is emptied for each case, so a start from an earlier case is not counted.
        testsupport::writeFile(world.logDir() + "/calls.log", "");
        testing::internal::CaptureStderr();
        const bool started = Executor::launchAsRoot(program);
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.problem == '\0') {
            EXPECT_TRUE(started);
            EXPECT_EQ(err, "");
            ASSERT_TRUE(world.waitForCalls([](auto& calls) { return !calls.empty(); }));
            // The program path must be the last argument sudo received.
            EXPECT_EQ(world.callsOf("sudo").at(0).back(), program);
            continue;
        }
        EXPECT_FALSE(started);
        // The message names the offending part by its full path, e.g. the scratch folder's prefix
        // for buildTreeOfTheUser.
        EXPECT_EQ(err, "zephyrmont: not restarting " + program + " as root: " + scratch.file(c.problem) +
                           "; install it where only root can change it (bash scripts/run installs it to "
                           "/opt/zephyrmont)\n");
        // A launch would start sudo at once; absence can only be shown over a bounded while.
        EXPECT_FALSE(drivertest::eventually([&] { return !world.calls().empty(); }, std::chrono::milliseconds(300)));
    }
}

// sudo drops what the toolkit needs to reach the user's desktop, and the overrides: the command
// hands them on through env, with the user's script path for the root instance to remove.
TEST_F(ExecutorTest, RelaunchCommandCarriesTheDisplayTheOverridesAndTheScriptButNoSecret) {
    // These are cleared so that only the variables set below can appear, which makes the whole
    // argument list comparable in order.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "ZEPHYRMONT_DEFAULT_ENDPOINT",
                             "ZEPHYRMONT_PANEL_DNS_NAME", "ZEPHYRMONT_STANDINS_DIR"}) {
        ::unsetenv(name);
    }
    testsupport::setEnv("WAYLAND_DISPLAY", "wayland-1");
    testsupport::setEnv("XDG_RUNTIME_DIR", "/run/user/4321");
    testsupport::setEnv("DISPLAY", ":7");
    testsupport::setEnv("ZEPHYRMONT_RESOLVER", "127.0.0.1:5353");
    testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", world.assetsDir());
    ASSERT_TRUE(Executor::write("top secret"));
    const auto command = Executor::relaunchCommand("/opt/zephyrmont");
    // ElementsAre fixes the order: the display variables, the overrides, the script path, then the
    // program; the cleared variables are absent.
    EXPECT_THAT(command, ElementsAre("/usr/bin/env", "DISPLAY=:7", "WAYLAND_DISPLAY=wayland-1",
                                     "XDG_RUNTIME_DIR=/run/user/4321", "ZEPHYRMONT_RESOLVER=127.0.0.1:5353",
                                     "ZEPHYRMONT_ASSETS_DIR=" + world.assetsDir(),
                                     "ZEPHYRMONT_RELAUNCH_SCRIPT=" + world.tmpPath("executor.sh"), "/opt/zephyrmont"));
    // The password "top secret" contains "secret", so no argument may carry any part of it.
    for (const auto& argument : command) EXPECT_EQ(argument.find("secret"), std::string::npos) << argument;
}

// The display kind reaches the root instance only when that instance draws through it.
struct KindCase {
    const char* name;
    const char* kind;
    bool handed;
};
// Names a row by its name field in gtest's output.
void PrintTo(const KindCase& row, std::ostream* os) { *os << row.name; }

class RelaunchDisplayKind : public ExecutorTest, public testing::WithParamInterface<KindCase> {};

TEST_P(RelaunchDisplayKind, OnlyAKindTheRootInstanceAcceptsIsHandedOn) {
    testsupport::setEnv("QT_QPA_PLATFORM", GetParam().kind);
    const auto command = Executor::relaunchCommand("/opt/zephyrmont");
    const std::string handed = std::string("QT_QPA_PLATFORM=") + GetParam().kind;
    if (GetParam().handed) {
        EXPECT_THAT(command, testing::Contains(handed));
    } else {
        for (const auto& argument : command) EXPECT_EQ(argument.rfind("QT_QPA_PLATFORM=", 0), std::string::npos) << argument;
    }
    EXPECT_EQ(command.back(), "/opt/zephyrmont");
}

// Accepted: xcb, wayland, offscreen and a semicolon list of those. Refused: any other kind, any
// text after a colon, and a list with a refused or empty entry.
INSTANTIATE_TEST_SUITE_P(Kinds, RelaunchDisplayKind,
                         testing::Values(KindCase{"xcb", "xcb", true}, KindCase{"wayland", "wayland", true},
                                         KindCase{"offscreen", "offscreen", true},
                                         KindCase{"waylandThenXcb", "wayland;xcb", true},
                                         KindCase{"vnc", "vnc", false}, KindCase{"eglfs", "eglfs", false},
                                         KindCase{"linuxfb", "linuxfb", false},
                                         KindCase{"xcbWithOptions", "xcb:nonsense", false},
                                         KindCase{"listWithVnc", "xcb;vnc", false},
                                         KindCase{"emptyInList", "xcb;", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The root instance removes the user's script only when it is what the relaunch left there: a
// regular file "executor.sh" of the user who ran sudo, in that user's folder.
struct HandedScript {
    const char* name;
    bool ownedByUser;
    bool folderOwnedByUser;
    bool symlink;
    bool removed;
};

class RelaunchScriptRemoval : public ExecutorTest, public testing::WithParamInterface<HandedScript> {};

// The folder is zephyrmont-4321, matching SUDO_UID; the script goes only when the folder and a
// regular executor.sh in it both belong to that uid.
TEST_P(RelaunchScriptRemoval, RemovesOnlyTheUsersOwnScript) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root, as the relaunched instance is";
    const auto& c = GetParam();
    const uid_t user = 4321;
    testsupport::ScratchDir userTmp;
    const std::string folder = userTmp.file("zephyrmont-" + std::to_string(user));
    std::filesystem::create_directory(folder);
    // Group 0 stays the same in every case; only the owner uid varies.
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwnedByUser ? user : 0, 0), 0);
    const std::string path = folder + "/" + c.name;
    if (c.symlink) {
        testsupport::writeFile(userTmp.file("target"), "#!/bin/bash\n");
        ASSERT_EQ(::chown(userTmp.file("target").c_str(), user, 0), 0);
        // The link and its target both belong to the user, so only the fact that it is a link
        // keeps it from being removed.
        std::filesystem::create_symlink(userTmp.file("target"), path);
        ASSERT_EQ(::lchown(path.c_str(), user, 0), 0);
    } else {
        testsupport::writeFile(path, "#!/bin/bash\nsudo -S -p \"\" \"$@\"", 0700);
        ASSERT_EQ(::chown(path.c_str(), c.ownedByUser ? user : 0, 0), 0);
    }
    testsupport::setEnv("SUDO_UID", std::to_string(user));
    testsupport::setEnv("ZEPHYRMONT_RELAUNCH_SCRIPT", path);
    Executor::remove();
    // symlink_status does not follow a link, so a link left in place counts as present whatever
    // its target.
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(path)), c.removed);
    if (c.symlink) {
        // Nothing may be removed through the link, so the target file must still exist.
        EXPECT_TRUE(std::filesystem::exists(userTmp.file("target")));
    }
}

// The rows in order are: removed; the script owned by root; the folder owned by root; a link; a
// file named other.sh. Test names are the row indexes.
INSTANTIATE_TEST_SUITE_P(Cases, RelaunchScriptRemoval,
                         testing::Values(HandedScript{"executor.sh", true, true, false, true},
                                         HandedScript{"executor.sh", false, true, false, false},
                                         HandedScript{"executor.sh", true, false, false, false},
                                         HandedScript{"executor.sh", true, true, true, false},
                                         HandedScript{"other.sh", true, true, false, false}),
                         [](const auto& p) { return std::to_string(p.index); });

// A script found at the script path that is not the user's own private file: another user's, one
// that others may write, or a link. It would print the marker and pass the test if it ran.
struct PlantedScript {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool link;
};
void PrintTo(const PlantedScript& row, std::ostream* out) { *out << row.name; }

// Each row leaves a script at scriptPath that would touch planted-ran and print the marker if it
// ran, so either trace shows a run.
class ExecutorPlanted : public ExecutorTest, public testing::WithParamInterface<PlantedScript> {
protected:
    // Plants the script; the file a link leads to is returned, else the script path.
    std::string plant() {
        const auto& row = GetParam();
        const std::string body = "#!/bin/bash\ntouch \"$FAKE_LOG_DIR/planted-ran\"\necho " +
                                 std::string(Executor::testMarker) + "\n";
        // For a link, the real file lies in the environment's root outside the temporary folder,
        // and scriptPath becomes a link to it.
        const std::string file = row.link ? world.env.root() + "/elsewhere.sh" : Executor::scriptPath();
        // Whatever already sits at scriptPath is removed first, so the file or link can be created
        // there.
        std::filesystem::remove(Executor::scriptPath());
        testsupport::writeFile(file, body, row.mode);
        EXPECT_EQ(::chown(file.c_str(), row.owner, row.owner), 0);
        // chmod after chown sets the row's exact mode on the file.
        EXPECT_EQ(::chmod(file.c_str(), row.mode), 0);
        if (row.link) std::filesystem::create_symlink(file, Executor::scriptPath());
        return file;
    }
    bool plantedRan() const { return std::filesystem::exists(world.logDir() + "/planted-ran"); }
    // lstat checks the script path itself, not a link target: a regular file owned by the current
    // user, mode 0700, holding exactly scriptText.
    bool scriptIsOurs() const {
        struct stat st {};
        return ::lstat(Executor::scriptPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
               (st.st_mode & 0777) == 0700 &&
               testsupport::readFile(Executor::scriptPath()) == Executor::scriptText();
    }
};

TEST_P(ExecutorPlanted, EnsureReplacesItAndNeverRunsIt) {
    // Handing a file to uid 65534 needs root; without it the test is skipped rather than failed.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    const std::string planted = plant();
    const std::string plantedText = testsupport::readFile(planted);
    answer = "pw";
    sudoAccepts("pw");
    EXPECT_TRUE(Executor::ensure());
    EXPECT_FALSE(plantedRan());
    EXPECT_TRUE(scriptIsOurs());
    EXPECT_EQ(passwordSudoRead(), "pw");
    // A planted regular file at scriptPath is rewritten to scriptText, while a link's target keeps
    // its planted text.
    EXPECT_EQ(testsupport::readFile(planted), GetParam().link ? plantedText : Executor::scriptText())
        << "a link is replaced, not written through";
}

TEST_P(ExecutorPlanted, TestAndRelaunchNeverRunIt) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    int terminations = 0;
    Executor::setTerminateHandler([&] { ++terminations; });
    sudoAccepts("pw");
    // Writing first holds the password, so test and relaunch have no reason to prompt and can only
    // find the planted script.
    ASSERT_TRUE(Executor::write("pw"));  // the password is held
    plant();
    EXPECT_FALSE(Executor::test());
    Executor::relaunch();
    // The terminate handler still runs once even though nothing is launched.
    EXPECT_EQ(terminations, 1);
    // A launch would start the script at once; absence can only be shown over a bounded while.
    EXPECT_FALSE(drivertest::eventually([&] { return plantedRan() || !world.calls().empty(); },
                                        std::chrono::milliseconds(1000)));
}

// uid 65534 is a user other than the root running the test; linkToOwnScript is a root-owned 0700
// file reached only through a link.
INSTANTIATE_TEST_SUITE_P(Table, ExecutorPlanted,
                         testing::Values(PlantedScript{"anotherUsers", 65534, 0755, false},
                                         PlantedScript{"anotherUsersPrivate", 65534, 0700, false},
                                         PlantedScript{"ownWritableByAll", 0, 0777, false},
                                         PlantedScript{"ownGroupWritable", 0, 0770, false},
                                         PlantedScript{"linkToOwnScript", 0, 0700, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
