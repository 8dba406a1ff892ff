/* Surface compatibility at the task level: whether two surfaces have the
 * same knot structure in one direction, raising a surface's degree in one
 * direction, and making two surfaces agree in one direction (form, degree,
 * rationality, domain and knots) without changing their shapes.
 *
 * Beware the names of the tests: KSI_isCompatibleInU compares the v
 * structure and KSI_isCompatibleInV the u structure, as callers of this
 * interface have always relied on; the raise and make functions work in the
 * direction of their names. */
#ifndef KS_TASK_API_SURFACE_COMPATIBILITY_H
#define KS_TASK_API_SURFACE_COMPATIBILITY_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* 1 when A and B have the same v degree, v span count, v rational flag and
 * v knots (within the task-level knot tolerance, walked from the far end);
 * else 0. */
KS_API int KSI_isCompatibleInU(ks_surface *A, ks_surface *B);
/* The same for the u structure. */
KS_API int KSI_isCompatibleInV(ks_surface *A, ks_surface *B);
/* Clamps the u (v) ends when they are not (a periodic direction becomes
 * closed), then raises the u (v) degree count times, each time replacing
 * *surface by the raised surface and deleting the previous one.  0; -1 a
 * null argument, ends that cannot be clamped or a raise that failed (*surface
 * then holds the surface as far as it was raised). */
KS_API int KSI_raiseDegreeInU(ks_surface **surface, int count);
KS_API int KSI_raiseDegreeInV(ks_surface **surface, int count);
/* Makes *A and *B agree in u (v): the lower degree raised, both rational
 * when one is, B's domain mapped onto A's, each one's interior knots
 * inserted into the other.  0; -1 null arguments or different forms
 * (nothing changed); -2 a degree raise, the change to rational or a knot
 * insertion failed (memory). */
KS_API int KSI_makeCompatibleInU(ks_surface **A, ks_surface **B);
KS_API int KSI_makeCompatibleInV(ks_surface **A, ks_surface **B);

KS_END_DECLS

#endif
