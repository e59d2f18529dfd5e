/*
 * Checks the process and asset helpers against real files and commands. execute runs an argument
 * vector and gives standard output only on a successful exit and only as valid UTF-8;
 * makeExecutable and temporaryPath are checked alone. The asset fixture points the assets variable
 * at a fresh folder, places chosen assets in it, and calls Assets::install for an index, which
 * gives the tool's path in the temporary folder and whether it succeeded. A copy already there is
 * kept when it is the user's own, writable by no one else, not a link, and holds the asset's bytes
 * or has no asset to compare; otherwise it is replaced.
 */
#include "drivers/ProcessHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/TestEnv.h"

namespace fs = std::filesystem;
using Index = ProcessHelper::Assets::Index;

// An empty string is distinct from nullopt, and a failing exit discards output already written.
// stderr never counts. Bytes that are not valid UTF-8 give nullopt: a lone Latin-1 byte, an
// overlong form, a surrogate or a cut-short sequence. A four-byte sequence passes.
TEST(ProcessHelperExecute, Results) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> expected;
    } cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, ""},                      // empty output is present
        {{"/bin/sh", "-c", "printf root; echo"}, "root\n"},     // line feed kept
        {{"/bin/sh", "-c", "echo hi; exit 1"}, std::nullopt},   // output, but failed
        {{"/bin/sh", "-c", "echo only-err >&2"}, ""},           // stderr is not part of it
        {{"/no/such/program"}, std::nullopt},
        {{"/bin/sh", "-c", "printf '\\303\\251t\\303\\251'"}, "\xC3\xA9t\xC3\xA9"},
        {{"/bin/sh", "-c", "printf 'caf\\351'"}, std::nullopt},           // Latin-1 byte
        {{"/bin/sh", "-c", "printf '\\300\\257'"}, std::nullopt},         // overlong "/"
        {{"/bin/sh", "-c", "printf '\\355\\240\\200'"}, std::nullopt},    // surrogate
        {{"/bin/sh", "-c", "printf '\\342\\202'"}, std::nullopt},         // cut short
        {{"/bin/sh", "-c", "printf '\\360\\237\\230\\200'"}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessHelper::execute(c.argv), c.expected) << c.argv.back();
}

// The mode is what "chmod +x" gives under the same umask: the real chmod sets a twin file.
TEST(ProcessHelperExecute, MakeExecutableGivesTheModeOfChmodPlusX) {
    // Under POSIX chmod, +x adds execute only where the umask allows it. For example, 0644 becomes
    // 0755 under umask 022 and 0744 under 077, while 0600 stays 0600 under 0111. The 04600 row
    // checks that the set-user-ID bit is treated alike on both files.
    const std::pair<mode_t, mode_t> rows[] = {  // file mode, umask
        {0600, 022}, {0644, 022}, {0644, 077}, {0640, 027}, {0400, 0}, {0755, 022}, {04600, 022}, {0600, 0111},
    };
    testsupport::ScratchDir dir;
    for (const auto& [fileMode, mask] : rows) {
        SCOPED_TRACE(testing::Message() << std::oct << fileMode << " under umask " << mask);
        const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
        for (const auto& file : {ours, theirs}) {
            testsupport::writeFile(file, "#!/bin/sh\n", 0600);
            ASSERT_EQ(::chmod(file.c_str(), fileMode), 0);
        }
        // Both calls run under the same mask, the shell's chmod inheriting it from this process;
        // the old mask is restored so later tests see their own.
        const mode_t before = ::umask(mask);
        ProcessHelper::makeExecutable(ours);
        const auto chmod = ProcessHelper::execute({"/bin/sh", "-c", "exec /bin/chmod +x \"$0\"", theirs});
        ::umask(before);
        ASSERT_TRUE(chmod.has_value());
        struct stat ourStat {}, theirStat {};
        ASSERT_EQ(::stat(ours.c_str(), &ourStat), 0);
        ASSERT_EQ(::stat(theirs.c_str(), &theirStat), 0);
        // The 07777 mask compares permission and set-ID bits, leaving out the file-type bits.
        EXPECT_EQ(ourStat.st_mode & 07777, theirStat.st_mode & 07777);
    }
}

TEST(ProcessHelperExecute, MakeExecutableIgnoresFailuresAndLeavesLinksAlone) {
    testsupport::ScratchDir dir;
    ProcessHelper::makeExecutable(dir.file("missing"));  // no trace, no throw
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    testsupport::writeFile(dir.file("target"), "data", 0644);
    fs::create_symlink(dir.file("target"), dir.file("link"));
    ProcessHelper::makeExecutable(dir.file("link"));
    // The target keeps 0644, so the call on the link does not follow it.
    EXPECT_EQ(fs::status(dir.file("target")).permissions(), fs::perms(0644));
}

TEST(ProcessHelperExecute, TemporaryPathDropsExactlyOneTrailingCharacter) {
    testsupport::ScratchDir dir;
    testsupport::setEnv("TMPDIR", dir.path());
    // TMPDIR with no trailing slash and with two both give a single slash before the name: X and
    // X// each give X/creds.
    EXPECT_EQ(ProcessHelper::temporaryPath("creds"), dir.path() + "/creds");
    testsupport::setEnv("TMPDIR", dir.path() + "//");
    EXPECT_EQ(ProcessHelper::temporaryPath("creds"), dir.path() + "/creds");
}

namespace {

// A temporary folder and an asset folder with chosen assets.
class AssetsTest : public testing::Test {
protected:
    // Install reads assets only from this folder, under the isolated environment's root.
    void SetUp() override {
        fs::create_directories(assets());
        testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", assets());
    }
    std::string assets() const { return env.root() + "/assets"; }
    // Where install puts tools: the isolated environment's temporary folder plus the tool's file
    // name.
    std::string tmp(const std::string& name) const { return env.tmpDir() + "/" + name; }
    void asset(const std::string& name, const std::string& bytes) { testsupport::writeFile(assets() + "/" + name, bytes); }
    // access with X_OK checks for the calling user, so this is true only when this process could
    // run the file.
    static bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }
    static fs::file_time_type mtime(const std::string& path) { return fs::last_write_time(path); }

    testsupport::IsolatedEnv env;
};

}  // namespace

// Both shadow indexes map to the same file and asset. The temporary folder is emptied for each row
// so every install writes rather than finding a kept copy.
TEST_F(AssetsTest, EachIndexWritesItsFileFromItsAsset) {
    const struct {
        Index index;
        const char* file;
        const char* asset;
    } rows[] = {
        {Index::OpenVPN, "openvpn", "openvpn.bin"},
        {Index::OpenConnect, "openconnect", "openconnect.bin"},
        {Index::ShadowUnused, "shadow", "shadow.bin"},
        {Index::Shadow, "shadow", "shadow.bin"},
        {Index::SystemVPN, "vpn", "macosvpn.bin"},
    };
    for (const auto& row : rows) {
        fs::remove_all(env.tmpDir());
        fs::create_directories(env.tmpDir());
        // The two-byte tail, a NUL and 0xFF, is built with an explicit length because a plain
        // literal would end at the NUL; it checks that install copies binary bytes whole.
        asset(row.asset, std::string("bytes of ") + row.asset + std::string("\0\xff", 2));
        const auto [path, ok] = ProcessHelper::Assets::install(row.index);
        EXPECT_EQ(path, tmp(row.file));
        EXPECT_TRUE(ok);
        EXPECT_EQ(testsupport::readFile(path), std::string("bytes of ") + row.asset + std::string("\0\xff", 2));
        EXPECT_TRUE(executable(path)) << row.file;
    }
}

// Installing starts no program: the mode is set in this process, so a chmod that does nothing,
// first among the system commands, changes nothing.
TEST_F(AssetsTest, ToolsGetTheirModeWithoutAChmodProgram) {
    testsupport::ScratchDir tools;
    testsupport::writeScript(tools.file("chmod"), "touch " + tools.file("chmod-ran") + "\nexit 1\n");
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    ::umask(022);
    asset("openconnect.bin", "main");
    asset("vpnc-script.script", "script");
    // Same bytes as the asset but mode 0600, so it is kept and only gains execute: under umask 022
    // that gives 0600 | 0111 = 0711, unlike the two freshly written tools.
    testsupport::writeFile(tmp("openconnect"), "main", 0600);  // kept: the asset's own bytes
    // Installing openconnect also places vpnc-script from its own asset, as the expected modes
    // show.
    ProcessHelper::Assets::install(Index::OpenConnect);
    asset("openvpn.bin", "written");
    ProcessHelper::Assets::install(Index::OpenVPN);
    const std::pair<const char*, mode_t> expected[] = {{"openconnect", 0711}, {"vpnc-script", 0755}, {"openvpn", 0755}};
    for (const auto& [file, mode] : expected) {
        struct stat st {};
        ASSERT_EQ(::stat(tmp(file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 07777, mode) << file;
    }
    EXPECT_FALSE(fs::exists(tools.file("chmod-ran")));
}

// A copy already in the temporary folder (the user's own, writable by nobody else) stays only
// while it holds the asset's bytes: after an upgrade the next install brings the new build.
TEST_F(AssetsTest, APresentCopyIsKeptOnlyWhileItHoldsTheAssetsBytes) {
    // current is 25 bytes: 23 of text, then a NUL and 0xFF. The one-byte-changed row keeps that
    // length by joining another build's 23 bytes of text to current's last 2.
    const std::string current = std::string("#!/bin/sh\necho build 2\n") + std::string("\0\xff", 2);
    const struct {
        const char* name;
        std::string present;
        mode_t mode;
        bool kept;
    } rows[] = {
        {"the same bytes, not executable", current, 0600, true},
        {"the same bytes", current, 0755, true},
        {"an earlier build", "#!/bin/sh\necho build 1\n", 0755, false},
        {"the asset and more", current + "x", 0755, false},
        {"the asset cut short", current.substr(0, current.size() - 1), 0755, false},
        {"the same length, one byte changed", "#!/bin/sh\necho build 3\n" + current.substr(23), 0755, false},
        {"empty", "", 0755, false},
    };
    // One asset for all rows; each row changes only the copy already present.
    asset("macosvpn.bin", current);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(env.tmpDir());
        fs::create_directories(env.tmpDir());
        fs::permissions(env.tmpDir(), fs::perms::owner_all);
        testsupport::writeFile(tmp("vpn"), row.present, 0600);
        ASSERT_EQ(::chmod(tmp("vpn").c_str(), row.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(tmp("vpn").c_str(), &before), 0);

        testing::internal::CaptureStdout();
        const auto [path, ok] = ProcessHelper::Assets::install(Index::SystemVPN);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(path, tmp("vpn"));
        EXPECT_TRUE(ok);
        EXPECT_EQ(testsupport::readFile(path), current);
        EXPECT_TRUE(executable(path));
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, ::getuid());
        // Kept or replaced, the result belongs to this user, and no group or other bit allows
        // writing.
        EXPECT_EQ(after.st_mode & 022, 0u);
        // Kept means not written at all: the same file, never a rewrite in place or a new copy.
        EXPECT_EQ(after.st_ino == before.st_ino, row.kept);
        // A replacing line is printed for every replaced copy and never for a kept one.
        EXPECT_EQ(out.find("replacing " + path) != std::string::npos, !row.kept) << out;
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(env.tmpDir()), fs::directory_iterator()), 1);
    }
}

// With no asset and no copy, install still names the path, prints nothing, creates nothing and
// gives false.
TEST_F(AssetsTest, AMissingAssetGivesThePathAndFalseSilently) {
    testing::internal::CaptureStdout();
    const auto [path, ok] = ProcessHelper::Assets::install(Index::OpenVPN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(path, tmp("openvpn"));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(AssetsTest, AFailedWriteIsPrintedAndGivesFalse) {
    asset("openvpn.bin", "x");
    // A folder in the way: never kept as the tool, and the file cannot take its place.
    fs::create_directories(tmp("openvpn") + "/inside");
    testing::internal::CaptureStdout();
    const auto [path, ok] = ProcessHelper::Assets::install(Index::OpenVPN);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(path, tmp("openvpn"));
    EXPECT_FALSE(ok);
    // The failure is printed with the path and ends in a line feed; the folder stays in place.
    EXPECT_NE(out.find("could not write " + tmp("openvpn")), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_TRUE(fs::is_directory(path));
}

// A tool file found in the temporary folder is kept only when it is the user's own and nobody else
// may write it; anything else is replaced by the asset (never written through), since the tools
// run as root.
struct PlantedCase {
    const char* name;
    // Puts something at path, the tool file in the temporary folder; elsewhere is a separate path
    // that some rows use as a link target.
    std::function<void(const std::string& path, const std::string& elsewhere)> plant;
};
void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }

// Owner 0 is the test's own user, since these rows run only as root; 65534 is a user other than
// that one.
std::function<void(const std::string&, const std::string&)> plantFile(mode_t mode, uid_t owner) {
    return [mode, owner](const std::string& path, const std::string&) {
        testsupport::writeFile(path, "#!/bin/sh\ntouch planted-ran\n", mode);
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
}

// A link at the tool path to a file of the user's own elsewhere, mode 0700.
std::function<void(const std::string&, const std::string&)> plantLink() {
    return [](const std::string& path, const std::string& elsewhere) {
        testsupport::writeFile(elsewhere, "the user's own file elsewhere", 0700);
        fs::create_symlink(elsewhere, path);
    };
}

// A link to a file of the user's that holds just what the asset holds: never followed, so the
// link itself goes.
std::function<void(const std::string&, const std::string&)> plantLinkToACopyOfTheAsset() {
    return [](const std::string& path, const std::string& elsewhere) {
        const std::string name = fs::path(path).filename();
        // vpnc-script's asset holds "vpnc asset" and the others hold their name plus " asset", so
        // each copy matches its asset byte for byte.
        const std::string copy = name == "vpnc-script" ? "vpnc asset" : name + " asset";
        testsupport::writeFile(elsewhere, copy, 0700);
        fs::create_symlink(elsewhere, path);
    };
}

const PlantedCase kPlanted[] = {
    {"anotherUsers", plantFile(0755, 65534)},
    {"anotherUsersPrivate", plantFile(0700, 65534)},
    {"ownWritableByAll", plantFile(0777, 0)},
    {"ownGroupWritable", plantFile(0775, 0)},
    {"linkToOwnFile", plantLink()},
    {"linkToACopyOfTheAsset", plantLinkToACopyOfTheAsset()},
};

class AssetsPlanted : public AssetsTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(AssetsPlanted, IsReplacedByTheAsset) {
    // Handing a file to another user with chown needs root.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    asset("openvpn.bin", "openvpn asset");
    asset("vpnc-script.script", "vpnc asset");
    asset("openconnect.bin", "openconnect asset");
    const std::string elsewhere = env.root() + "/elsewhere";
    std::map<std::string, std::string> plantedElsewhere;
    for (const char* file : {"openvpn", "vpnc-script", "openconnect"}) {
        GetParam().plant(tmp(file), elsewhere + "-" + file);
        // Records what a link target held, to show afterwards that install never wrote through the
        // link.
        if (fs::exists(elsewhere + "-" + file)) plantedElsewhere[file] = testsupport::readFile(elsewhere + "-" + file);
    }
    testing::internal::CaptureStdout();
    const auto [openvpn, openvpnOk] = ProcessHelper::Assets::install(Index::OpenVPN);
    const auto [openconnect, openconnectOk] = ProcessHelper::Assets::install(Index::OpenConnect);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(openvpnOk);
    EXPECT_TRUE(openconnectOk);
    const std::pair<const char*, const char*> expected[] = {
        {"openvpn", "openvpn asset"}, {"vpnc-script", "vpnc asset"}, {"openconnect", "openconnect asset"}};
    for (const auto& [file, content] : expected) {
        SCOPED_TRACE(file);
        struct stat st {};
        // lstat reports a link as a link, so S_ISREG below shows the planted link itself was
        // replaced by a regular file.
        ASSERT_EQ(::lstat(tmp(file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 022, 0u);
        EXPECT_TRUE(executable(tmp(file)));
        EXPECT_EQ(testsupport::readFile(tmp(file)), content);
        EXPECT_NE(out.find("replacing " + tmp(file)), std::string::npos) << out;
        if (plantedElsewhere.count(file)) {
            EXPECT_EQ(testsupport::readFile(elsewhere + "-" + file), plantedElsewhere[file]) << "written through a link";
        }
    }
    EXPECT_EQ(tmp("openvpn"), openvpn);
    EXPECT_EQ(tmp("openconnect"), openconnect);
}

INSTANTIATE_TEST_SUITE_P(Table, AssetsPlanted, testing::ValuesIn(kPlanted),
                         [](const auto& row) { return std::string(row.param.name); });

// The companion script and the main program are installed independently, and ok follows the main
// program alone. When an asset is missing, a present copy is kept without comparison, as the last
// row shows.
TEST_F(AssetsTest, OpenConnectCompanionScriptRules) {
    struct Case {
        const char* name;
        // Whether a copy is present in the temporary folder and whether an asset exists, for the
        // script and for the main program.
        bool scriptPresent, scriptAsset, mainPresent, mainAsset;
        bool expectOk;
        bool expectScriptFile;
    } cases[] = {
        {"both written", false, true, false, true, true, true},
        {"script present with other bytes: replaced, main written", true, true, false, true, true, true},
        {"script asset missing: main still installed", false, false, false, true, true, false},
        {"main asset missing: script still installed", false, true, false, false, false, true},
        {"both present, no assets to compare: kept", true, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(env.tmpDir());
        fs::remove_all(assets());
        fs::create_directories(env.tmpDir());
        fs::create_directories(assets());
        if (c.scriptPresent) testsupport::writeFile(tmp("vpnc-script"), "present script", 0600);
        if (c.mainPresent) testsupport::writeFile(tmp("openconnect"), "present main", 0600);
        if (c.scriptAsset) asset("vpnc-script.script", "asset script");
        if (c.mainAsset) asset("openconnect.bin", "asset main");

        const auto [path, ok] = ProcessHelper::Assets::install(Index::OpenConnect);
        EXPECT_EQ(path, tmp("openconnect"));
        EXPECT_EQ(ok, c.expectOk);
        EXPECT_EQ(fs::exists(tmp("vpnc-script")), c.expectScriptFile);
        if (c.expectScriptFile) {
            EXPECT_TRUE(executable(tmp("vpnc-script")));
            EXPECT_EQ(testsupport::readFile(tmp("vpnc-script")), c.scriptAsset ? "asset script" : "present script");
        }
        if (c.expectOk) {
            EXPECT_TRUE(executable(path));
            EXPECT_EQ(testsupport::readFile(path), c.mainAsset ? "asset main" : "present main");
        }
    }
}

// The same asset installed again leaves the file as it is; a changed one replaces it.
TEST_F(AssetsTest, TwoInstallsOfTheSameBytesWriteOnce) {
    asset("shadow.bin", "v1");
    const auto first = ProcessHelper::Assets::install(Index::Shadow);
    struct stat written {};
    ASSERT_EQ(::stat(first.first.c_str(), &written), 0);
    // The other shadow index reaches the same file: the pair matches and the inode is unchanged,
    // so the second install wrote nothing.
    const auto second = ProcessHelper::Assets::install(Index::ShadowUnused);
    EXPECT_EQ(first, second);
    struct stat again {};
    ASSERT_EQ(::stat(second.first.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, written.st_ino);
    asset("shadow.bin", "v2");
    // A changed asset gives the same path and ok, and the file now holds the new bytes.
    EXPECT_EQ(ProcessHelper::Assets::install(Index::Shadow), first);
    EXPECT_EQ(testsupport::readFile(first.first), "v2");
}
