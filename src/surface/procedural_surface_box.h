/* Boxes of procedural surfaces, which their control nets do not bound. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_BOX_H
#define KS_SURFACE_PROCEDURAL_SURFACE_BOX_H

#include "object/core/api.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The box of a procedural surface into box: over the whole surface (mode 0)
 * or the span at its cursor (mode 1).  The box function of the surface's
 * procedural record answers when it has one (its answer returned, 0 on
 * success).
 *
 * The sampled box used for records without a box function is not part of
 * this build yet: such surfaces, and surfaces without a procedural record,
 * answer 1 with the box untouched. */
KS_API int ks_srf_box_prc(ks_surface *srf, int mode, ks_mmbox *box);

KS_END_DECLS

#endif
