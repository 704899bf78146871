#include "Bedrock/FrameworkBase/tests/TestFolders.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Points XDG_DATA_HOME, HOME and TMPDIR of the test process into a folder of
// its own before the first test runs, and removes it after the last.
class IsolatedUserFolders : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("bedrock-env-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        for (const char* name : {"data", "home", "tmp"}) {
            std::filesystem::create_directories(root_ / name);
        }
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::filesystem::path root_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

} // namespace
