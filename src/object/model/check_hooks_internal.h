/* The check hooks as ks_check and the diagnostic collectors read them. */
#ifndef KS_OBJECT_CHECK_HOOKS_INTERNAL_H
#define KS_OBJECT_CHECK_HOOKS_INTERNAL_H

#include "object/model/check_hooks.h"

KS_BEGIN_DECLS

/* The hooks in force (either may be null). */
ks_check_pre_fn ks__check_pre_hook(void);
ks_check_post_fn ks__check_post_hook(void);

/* Call the hook in force, if any. */
void ks__check_report_pre(ks_ob *ob);
void ks__check_report_post(ks_ob *ob, int result);

KS_END_DECLS

#endif
