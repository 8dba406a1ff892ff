/*
 * Routes kernel error reports to plain functions that keep their tallies in statics, as the hook's
 * signature carries no object pointer.
 */
#include "error_hooks.h"

#include "core/hooks.h"

int ErrorLog::routine, ErrorLog::location, ErrorLog::kind, ErrorLog::calls;

int ErrorLog::hook(int routine_code, int location_code, int kind_code, int, int *err)
{
    routine = routine_code;
    location = location_code;
    kind = kind_code;
    ++calls;
    if (err)
        *err = 77; // overwritten by the reporting routine
    return 0;
}

ErrorLog::ErrorLog()
{
    routine = location = kind = calls = 0;
    ks_error_init_func(hook);
}

// Installs null rather than any earlier hook, so two logs must not nest.
ErrorLog::~ErrorLog() { ks_error_init_func(nullptr); }

namespace {
int g_error_calls = 0;
int count_error(int, int, int, int, int *)
{
    ++g_error_calls;
    return 0;
}
} // namespace

void SilentErrorHook::SetUp()
{
    // The count outlives each test, so it must restart from zero here.
    g_error_calls = 0;
    ks_error_init_func(count_error);
}

void SilentErrorHook::TearDown()
{
    ks_error_init_func(nullptr);
    EXPECT_EQ(g_error_calls, 0) << "the error hook was called";
}
