// Test main of every kernel test executable: starts the library before the
// tests run.  Suites named PreInit* test the state before start-up; they run
// alone in their own process (as CTest runs each test), where the library is
// left unstarted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ks_test.h"
#include "object/model/startup.h"

namespace {
bool g_started = false;
}

bool ks_test_started() { return g_started; }

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string filter = ::testing::GTEST_FLAG(filter);
    if (filter.rfind("PreInit", 0) != 0) {
        ks_init();
        g_started = true;
    }
    return RUN_ALL_TESTS();
}
