/*
 * Keeps one shared progress run: a start claims it for an owner, steps pass its count to the hook,
 * and an end, a stop answer or a newly registered hook releases it.
 */
#include "core/progress_internal.h"

namespace {

struct progress_run {
    ks_tick_fn hook = nullptr;
    int owner = 0; // 0: no run open
    int total = 0;
    int count = 0;

    void close()
    {
        owner = 0;
        total = 0;
        count = 0;
    }
};

progress_run g_run;

} // namespace

extern "C" {

int ks_register_tick_function(ks_tick_fn fn)
{
    g_run.hook = fn;
    g_run.close();
    return 0;
}

int ks_tick_start(int owner, int total)
{
    // After a nested start closes the outer run, the outer owner's steps return 1 without reaching
    // the hook.
    if (!g_run.hook || g_run.owner != 0) {
        g_run.close();
        return 0;
    }
    if (total < 1 || owner < 1)
        return -1;
    g_run.owner = owner;
    g_run.total = total;
    g_run.count = 0;
    g_run.hook(0, total);
    return 0;
}

int ks_tick_step(int owner)
{
    if (g_run.owner == 0 || !g_run.hook)
        return 1;
    if (owner == g_run.owner)
        ++g_run.count;
    if (g_run.hook(g_run.count, g_run.total) == 0)
        return 1;
    // Closing here means the owner's later ks_tick_end makes no further hook call.
    g_run.close();
    return 0;
}

void ks_tick_end(int owner)
{
    if (owner > 0 && owner == g_run.owner) {
        g_run.close();
        if (g_run.hook)
            g_run.hook(0, 0);
    }
}

} // extern "C"
