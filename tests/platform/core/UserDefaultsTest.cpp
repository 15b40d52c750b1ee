// User defaults: other keys kept, bad files moved aside, writes whole or not at all, and
// writers in several processes never mixing their files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcesses.h"
#include "PropertyList.h"
#include "ScopedEnvironment.h"
#include "UserDefaults.h"

using namespace qor::core;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so embedded NULs and the 9 MiB of spaces below compare byte
// for byte against what was written.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return (std::ostringstream() << in.rdbuf()).str();
}

// Collects every entry in the folder whose name contains ".bad-", which is how the tests tell a
// moved-aside copy from the live file.
std::vector<fs::path> setAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".bad-") != std::string::npos)
            found.push_back(entry.path());
    // Directory iteration order is unspecified, so the list is sorted to make the result, and
    // aside[0], the same on every run.
    std::sort(found.begin(), found.end());
    return found;
}

class UserDefaultsTest : public testing::Test {
  protected:
    // The process id in the folder name keeps test binaries running at the same time apart.
    // Removing the parent clears anything a run with the same id left behind. The "quorvan" folder
    // itself is never created here, so the first write must create it.
    void SetUp() override {
        folder_ =
            fs::path(testing::TempDir()) / ("defaults-" + std::to_string(::getpid())) / "quorvan";
        fs::remove_all(folder_.parent_path());
        file_ = folder_ / "defaults.plist";
    }
    // Removes the parent folder as well, so copies moved aside by one test are gone before the
    // next.
    void TearDown() override { fs::remove_all(folder_.parent_path()); }

    // Runs the body in a child process and gives back how it ended.
    template <typename Body>
    int inChild(Body body) {
        // The child runs the body and then calls _exit, which skips the test framework's exit work
        // and atexit handlers that belong to the parent.
        const pid_t pid = ::fork();
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        // The raw wait status is returned for WIFSIGNALED and WTERMSIG; it stays 0 if waitpid
        // fails.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    fs::path folder_, file_;
};

TEST_F(UserDefaultsTest, RegisteredDefaultsStayInMemoryAndOtherKeysAreKept) {
    // Registered defaults only answer reads: the file must still be absent after the reads below.
    UserDefaults defaults(file_);
    defaults.registerDefaults({{"List", Array{}}});
    std::string problem;
    EXPECT_EQ(defaults.objectForKey("List", &problem), Value(Array{}));
    // With no file on disk there is nothing to move aside, so no problem is reported.
    EXPECT_TRUE(problem.empty());
    EXPECT_TRUE(defaults.objectForKey("Other").isNone());
    EXPECT_FALSE(fs::exists(file_));

    ASSERT_TRUE(defaults.setObject("Other", "one"));
    UserDefaults second(file_);
    // A second instance on the same path writes List. The first instance then sees that value, so
    // its reads go back to the file rather than to its own registered Array{}.
    ASSERT_TRUE(second.setObject("List", Array{"a", "b"}));
    EXPECT_EQ(defaults.objectForKey("Other"), Value("one"));
    EXPECT_EQ(defaults.objectForKey("List"), Value(Array{"a", "b"}));
    // Only what was set is in the file, as an XML property list, readable by others only.
    EXPECT_EQ(readPropertyListFile(file_),
              Value(Dictionary{{"Other", "one"}, {"List", Array{"a", "b"}}}));
    EXPECT_THAT(slurp(file_), testing::StartsWith("<?xml"));
    // Masking with perms::all keeps only the nine permission bits, which must be owner read and
    // write with nothing for group or others (0600).
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// An absolute XDG_CONFIG_HOME is used as given. Unset, empty or relative values all fall back to
// HOME/.config.
TEST_F(UserDefaultsTest, StandardPathFollowsXdgConfigHome) {
    const fs::path home = "/home/someone";
    qor::test::ScopedEnvironment env("HOME", home.string());
    const struct {
        std::optional<std::string> xdg;
        fs::path expected;
    } cases[] = {
        {"/srv/config", "/srv/config/suite/defaults.plist"},
        {std::nullopt, home / ".config/suite/defaults.plist"},
        {"", home / ".config/suite/defaults.plist"},
        {"relative/dir", home / ".config/suite/defaults.plist"},
    };
    for (const auto& c : cases) {
        // An empty optional stands for an unset variable, which is why the failure message prints
        // "unset" for it.
        env.set("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(UserDefaults::standardPath("suite"), c.expected) << c.xdg.value_or("unset");
    }
}

TEST_F(UserDefaultsTest, ABadFileIsMovedAsideWholeAndNeverOverwritten) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a property list", "<?xml version=\"1.0\"?><plist><dict><key>List"},
        {"a property list that is not a dictionary",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"far too large", std::string(9u << 20, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so exactly one moved-aside copy should exist
        // afterwards.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(file_, std::ios::binary) << c.bytes;

        UserDefaults defaults(file_);
        defaults.registerDefaults({{"List", Array{}}});
        std::string problem;
        // The registered default still answers, and the problem text says where the file went.
        EXPECT_EQ(defaults.objectForKey("List", &problem), Value(Array{}));
        EXPECT_THAT(problem, testing::HasSubstr("moved to"));
        // The bad file is renamed, not copied: nothing is left at the original path.
        EXPECT_FALSE(fs::exists(file_));
        auto aside = setAside(folder_);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(slurp(aside[0]), c.bytes);

        // The next write starts a fresh file and leaves the kept one alone.
        ASSERT_TRUE(defaults.setObject("List", Array{"x"}));
        EXPECT_EQ(readPropertyListFile(file_), Value(Dictionary{{"List", Array{"x"}}}));
        // The new write must not overwrite the copy that was moved aside.
        EXPECT_EQ(slurp(aside[0]), c.bytes);
    }

    // A second bad file in the same second does not take the first one's place.
    std::ofstream(file_, std::ios::binary) << "garbage";
    std::string problem;
    // A temporary instance that only reads is enough to move a bad file aside; no write is needed.
    UserDefaults(file_).objectForKey("List", &problem);
    std::ofstream(file_, std::ios::binary) << "more garbage";
    UserDefaults(file_).objectForKey("List", &problem);
    EXPECT_GE(setAside(folder_).size(), 2u);
}

TEST_F(UserDefaultsTest, AWriteThatCannotReadBackIsRefused) {
    UserDefaults defaults(file_);
    ASSERT_TRUE(defaults.setObject("Name", "before"));
    const std::string before = slurp(file_);
    std::string error;
    // The length constructor keeps all 8 bytes, including the NUL and "text" after it. A plain
    // char pointer would stop at the NUL.
    EXPECT_FALSE(defaults.setObject("Name", std::string("bad\0text", 8), &error));
    EXPECT_FALSE(error.empty());
    // The refused write leaves the earlier file byte for byte as it was.
    EXPECT_EQ(slurp(file_), before);
}

TEST_F(UserDefaultsTest, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
    UserDefaults defaults(file_);
    ASSERT_TRUE(defaults.setObject("List", Array{"old", "entries"}));
    const std::string before = slurp(file_);

    const int status = inChild([&] {
        // The hook is installed only in the child, so the parent's later writes are not killed.
        // SIGKILL cannot be caught, so no cleanup runs before the rename.
        UserDefaults::setBeforeReplaceHookForTesting([] { ::raise(SIGKILL); });
        UserDefaults(file_).setObject("List", Array{"new"});
    });
    // WTERMSIG is meaningful only when WIFSIGNALED holds, hence ASSERT rather than EXPECT.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(slurp(file_), before);
    EXPECT_EQ(UserDefaults(file_).objectForKey("List"), Value(Array{"old", "entries"}));
    // The lock died with the writer: the next write goes ahead.
    EXPECT_TRUE(UserDefaults(file_).setObject("List", Array{"next"}));
}

TEST_F(UserDefaultsTest, WritersInSeveralProcessesNeverMixTheirFiles) {
    // Each value carries a 1000-character string, so every write produces a file of several
    // kilobytes.
    constexpr int kWriters = 3, kWrites = 40;
    EXPECT_TRUE(qor::test::inChildProcesses(kWriters, [&](int w) {
        UserDefaults defaults(file_);
        bool ok = true;
        for (int i = 1; i <= kWrites; ++i)
            ok = defaults.setObject("writer " + std::to_string(w),
                                    Array{i, std::string(1000, 'a' + w)}) &&
                 ok;
        return ok;
    }));
    // Each write read the file again under the lock, so no writer's key was lost.
    auto stored = readPropertyListFile(file_);
    ASSERT_TRUE(stored && stored->asDictionary());
    // Three writers each set only their own key, so the file must hold exactly three entries, each
    // ending at i = 40.
    EXPECT_EQ(stored->asDictionary()->size(), std::size_t{kWriters});
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(*stored->asDictionary()->find("writer " + std::to_string(w)),
                  Value(Array{kWrites, std::string(1000, 'a' + w)}));
    // No copy was moved aside, so no reader ever found the file in an unreadable state.
    EXPECT_TRUE(setAside(folder_).empty());
}

TEST_F(UserDefaultsTest, ALockHeldAcrossAReadAndAWriteKeepsOtherWritersOut) {
    UserDefaults defaults(file_);
    ASSERT_TRUE(defaults.setObject("Count", 0));
    // The other writer starts before the lock is taken, so that it does not inherit it,
    // and writes once told that the lock is held.
    int go[2];
    // The pipe is how the parent tells the child that the lock is held: one byte written means go.
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        char byte;
        // read returns 1 only if the parent wrote the byte. If the parent closes the pipe first,
        // read returns 0 and the child exits with 1.
        const bool ok = ::read(go[0], &byte, 1) == 1 && UserDefaults(file_).setObject("Count", 100);
        ::_exit(ok ? 0 : 1);
    }
    ::close(go[0]);
    {
        // The lock lasts until the end of this block, spanning both the read and the write below.
        auto lock = defaults.lock();
        ASSERT_TRUE(lock);
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::usleep(100 * 1000);  // gives the other writer time to try; it must wait
        // This is a read-modify-write under the lock, so 0 becomes 1. Without the lock, the
        // child's 100 could land between the read and the write.
        const std::int64_t count = *defaults.objectForKey("Count").asInteger();
        ASSERT_TRUE(defaults.setObject("Count", count + 1));
        // A fresh instance still reads 1, so the child's write is still waiting.
        EXPECT_EQ(UserDefaults(file_).objectForKey("Count"), Value(1));
    }
    ::close(go[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child writes only after the block releases the lock, so its 100 is the final value.
    EXPECT_EQ(UserDefaults(file_).objectForKey("Count"), Value(100));
}

}  // namespace
