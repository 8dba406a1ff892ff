/* Whether a cached box holds a box at all, and the exchange of its first two
 * coordinates, which a transposition of a parameter plane applies to the
 * boxes of parameter-space data. */
#ifndef KS_OBJECT_BOX_VALIDITY_H
#define KS_OBJECT_BOX_VALIDITY_H

#include "core/api.h"
#include "object/point/box.h"

KS_BEGIN_DECLS

/* 1 when the box and both its arrays exist and its max is not below its min
 * in the first coordinate (a NaN there counts as below), else 0.  A stale
 * or empty box (min 1, max -1) is not valid. */
KS_API int ks_q_box_valid(const ks_mmbox *box);

/* For a valid box (ks_q_box_valid), exchanges the first and second
 * coordinate of its min and of its max; otherwise nothing, so an empty box
 * stays empty and is computed afresh when next asked for.  The box must
 * have at least two coordinates. */
KS_API void ks_box_swap_uv(ks_mmbox *box);

KS_END_DECLS

#endif
