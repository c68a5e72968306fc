#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/test_system.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace ks_test {
namespace {

// The program's own name keeps apart tests of the same name in different programs, and the
// run's name (KS_TEST_RUN) the same tests run one by one and all in one process.
std::string programName() {
    std::string name = programFile().stem().string();
    if (const char* run = std::getenv("KS_TEST_RUN"); run && *run) name += std::string(".") + run;
    return name;
}

std::string ownerName() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (const testing::TestInfo* test = unit.current_test_info())
        return std::string(test->test_suite_name()) + "." + test->name();
    if (const testing::TestSuite* suite = unit.current_test_suite())
        return std::string(suite->name()) + "." + std::to_string(processId());
    throw std::logic_error("scratchFolder() called outside a test and a suite's set-up");
}

#if defined(_WIN32)
// Removes a tree whatever its depth, through the system's long form of paths: a test may make a
// tree deeper than the short path limit, past which the standard library's remove_all fails.
void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeTree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}
#endif

}  // namespace

fs::path scratchFolder() {
    // In the system's own separators throughout, so paths built from it compare as the library
    // writes them.
    const fs::path folder =
        (fs::path(KS_TEST_TMP_DIR) / programName() / ownerName()).make_preferred();
#if defined(_WIN32)
    removeTree(L"\\\\?\\" + folder.wstring());
#else
    fs::remove_all(folder);
#endif
    fs::create_directories(folder);
    return folder;
}

}  // namespace ks_test
