/* Spline state shared between the record and the class operations. */
#ifndef KS_OBJECT_SPLINE_INTERNAL_H
#define KS_OBJECT_SPLINE_INTERNAL_H

#include "object/spline_record.h"

KS_BEGIN_DECLS

/* 1 while the G1 rule of the spline check is on. */
int ks__bs_G1_check_on(void);
/* The installed Bézier display hook, or null. */
ks_display_bez_fn ks__display_bez_hook(void);
/* The first node of the chain (walking back from node0), or null. */
ks_cnode *ks__bs_first_node(const ks_spline *bs);

KS_END_DECLS

#endif
