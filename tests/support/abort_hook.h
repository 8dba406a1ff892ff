// A stand-in for the host's abort check while a long operation runs: counts
// the polls in g_abort_calls and answers g_abort_answer to each.
#ifndef PNKS_TESTS_SUPPORT_ABORT_HOOK_H
#define PNKS_TESTS_SUPPORT_ABORT_HOOK_H

#include "core/hooks.h"

inline int g_abort_calls = 0;
inline int g_abort_answer = 0;

inline int counting_abort()
{
    ++g_abort_calls;
    return g_abort_answer;
}

// Installs the counting check for its lifetime (with the count reset) and
// puts the host's check back afterwards.
struct AbortHook {
    ks_check_abort_fn saved;
    explicit AbortHook(int answer) : saved(ks_check_abort_func)
    {
        g_abort_calls = 0;
        g_abort_answer = answer;
        ks_check_abort_func = counting_abort;
    }
    ~AbortHook() { ks_check_abort_func = saved; }
};

#endif
