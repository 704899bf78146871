#include "Bedrock/FrameworkBase/Processes.h"
#include "Bedrock/FrameworkBase/Win32File.h"
#include "Bedrock/FrameworkBase/tests/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace Quendra::FileNames;

namespace {

int ExitStatusOf(FILE* handle) {
    int status = 0;
    EXPECT_EQ(::waitpid(ProcessIdFromHandle(handle), &status, 0), ProcessIdFromHandle(handle));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class ProcessesTest : public TempDir {};

TEST_F(ProcessesTest, ArgumentsReachTheProgramUntouched) {
    // The shell here is the program under test's child, given its script as
    // one argument; the other arguments must arrive as they are, unsplit and
    // unexpanded.
    const std::string out = PathOf("args.txt");
    const std::vector<std::string> arguments = {
        "sh", "-c", "printf '%s|' \"$0\" \"$@\" > \"$OUT\"", "zero", "a b", "$HOME", "; rm -rf x", "*", ""};
    ScopedEnv target("OUT", out.c_str());
    FILE* handle = LaunchProcess("/bin/sh", arguments);
    ASSERT_TRUE(BrixFiles::IsValidHandle(handle));
    EXPECT_TRUE(WaitForProcess(handle, -1));
    EXPECT_EQ(ReadText(out), "zero|a b|$HOME|; rm -rf x|*||");
}

TEST_F(ProcessesTest, FailedStartsAndNullHandles) {
    EXPECT_EQ(LaunchProcess(PathOf("missing-program"), {"missing-program"}), BrixFiles::InvalidHandle());
    WriteText(PathOf("not-executable"), "#!/bin/sh\n");
    EXPECT_EQ(LaunchProcess(PathOf("not-executable"), {"x"}), BrixFiles::InvalidHandle());
    EXPECT_FALSE(WaitForProcess(nullptr, -1));
    EXPECT_FALSE(WaitForProcess(nullptr, 10));
    EXPECT_FALSE(WaitForProcess(BrixFiles::InvalidHandle(), -1));
}

TEST_F(ProcessesTest, WaitingCollectsTheEndedProcess) {
    for (int timeout : {-1, 5000}) {
        FILE* handle = LaunchProcess("/bin/true", {"true"});
        ASSERT_TRUE(BrixFiles::IsValidHandle(handle));
        EXPECT_TRUE(WaitForProcess(handle, timeout)) << timeout;
        // Collected: no zombie is left for anyone else to find.
        EXPECT_EQ(::waitpid(ProcessIdFromHandle(handle), nullptr, WNOHANG), -1);
    }
    // Without arguments the program path is the whole argument vector.
    FILE* handle = LaunchProcess("/bin/true", {});
    ASSERT_TRUE(BrixFiles::IsValidHandle(handle));
    EXPECT_EQ(ExitStatusOf(handle), 0);
    // Already collected elsewhere: the wait ends as well.
    EXPECT_TRUE(WaitForProcess(handle, -1));
    EXPECT_TRUE(WaitForProcess(handle, 100));
}

TEST_F(ProcessesTest, WaitTimesOutOnALongProcess) {
    FILE* handle = LaunchProcess("/bin/sleep", {"sleep", "5"});
    ASSERT_TRUE(BrixFiles::IsValidHandle(handle));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForProcess(handle, 500));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed.count(), 500);
    EXPECT_LT(elapsed.count(), 5000) << "the wait must end before the process does";
    ::kill(ProcessIdFromHandle(handle), SIGKILL);
    EXPECT_TRUE(WaitForProcess(handle, -1));
}

TEST_F(ProcessesTest, WaitingForOneChildLeavesTheOthersToTheirOwners) {
    FILE* quick = LaunchProcess("/bin/sh", {"sh", "-c", "exit 7"});
    FILE* slow = LaunchProcess("/bin/sh", {"sh", "-c", "sleep 0.3; exit 3"});
    ASSERT_TRUE(BrixFiles::IsValidHandle(quick));
    ASSERT_TRUE(BrixFiles::IsValidHandle(slow));
    EXPECT_TRUE(WaitForProcess(slow, -1));
    // The quick child ended first, but its status is still there for its owner.
    EXPECT_EQ(ExitStatusOf(quick), 7);
}
