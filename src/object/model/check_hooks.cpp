/*
 * Keeps one process-wide pair of check hooks, both null at first; the report functions pass an
 * object and its result to the hook, or do nothing when it is null.
 */
#include "object/model/check_hooks_internal.h"

namespace {

ks_check_pre_fn g_pre = nullptr;
ks_check_post_fn g_post = nullptr;

} // namespace

extern "C" {

ks_check_pre_fn ks_check_set_callbacks(ks_check_pre_fn pre, ks_check_post_fn post)
{
    g_pre = pre;
    g_post = post;
    return g_pre;
}

ks_check_pre_fn ks__check_pre_hook(void) { return g_pre; }
ks_check_post_fn ks__check_post_hook(void) { return g_post; }

void ks__check_report_pre(ks_ob *ob)
{
    if (g_pre)
        g_pre(ob);
}

void ks__check_report_post(ks_ob *ob, int result)
{
    if (g_post)
        g_post(ob, result);
}

} // extern "C"
