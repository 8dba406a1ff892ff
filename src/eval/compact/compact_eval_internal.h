/* What the evaluators inside the library ask of the compact-copy
 * registration.  Not installed. */
#ifndef KS_EVAL_COMPACT_EVAL_INTERNAL_H
#define KS_EVAL_COMPACT_EVAL_INTERNAL_H

#include "core/api.h"
#include "object/model/generic.h"

KS_BEGIN_DECLS

/* 1 when ks_eval2_n evaluates ob through a registered compact copy, else
 * 0. */
int ks_eval2_n_registered(const ks_ob *ob);

KS_END_DECLS

#endif
