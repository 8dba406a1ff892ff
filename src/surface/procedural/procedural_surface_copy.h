/* Carrying a surface's procedural evaluator over to a copy. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_COPY_H
#define KS_SURFACE_PROCEDURAL_SURFACE_COPY_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* 1 when the surface's derived-data list holds a procedural-evaluator record
 * (key 38), else 0 (also for null). */
KS_API int ks_q_srf_prc(ks_surface *srf);
/* 1 when src is not procedural (nothing done).  Otherwise dst's derived-data
 * list is cleared; with a copy function in src's record its answer is
 * returned, else dst gets a copy of the record (attached to dst, sharing
 * owner and data, with its own table of functions) and 0 is returned; -1
 * when memory runs out. */
KS_API int ks_srf_copy_prc(ks_surface *src, ks_surface *dst, int flag);

KS_END_DECLS

#endif
