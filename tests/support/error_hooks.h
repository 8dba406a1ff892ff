// Error-hook helpers: recording the kernel's error reports, or insisting
// that none comes.
#pragma once

#include <gtest/gtest.h>

// While alive, records the kernel's error reports: the routine, location and
// kind of the last one and how many came.  It writes 77 into the caller's
// error slot, which the reporting routine must overwrite.
struct ErrorLog {
    static int routine, location, kind, calls;
    static int hook(int routine_code, int location_code, int kind_code, int severity, int *err);
    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;
};

// A fixture for tests that must report no error: a counting hook is
// installed for each test and must stay uncalled.
struct SilentErrorHook : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
};
