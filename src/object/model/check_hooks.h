/* Hooks around object validation: a host (or a diagnostic collector) sees
 * every object ks_check enters and leaves, nested checks included, and so
 * can tell where in an object tree a check failed. */
#ifndef KS_OBJECT_CHECK_HOOKS_H
#define KS_OBJECT_CHECK_HOOKS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Called with the object before it is checked (also a null one). */
typedef void (*ks_check_pre_fn)(ks_ob *ob);
/* Called with the object and the check's answer just before ks_check
 * returns (0, a message number, or -1 .. -4 as ks_check gives them). */
typedef void (*ks_check_post_fn)(ks_ob *ob, int result);

/* Installs both hooks, replacing the previous ones (null removes a hook);
 * returns the pre hook installed.  Process-wide and unguarded: one host
 * thread sets them.  Only the 32-bit edition's ks_check calls them. */
KS_API ks_check_pre_fn ks_check_set_callbacks(ks_check_pre_fn pre, ks_check_post_fn post);

KS_END_DECLS

#endif
