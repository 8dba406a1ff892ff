/* Circular fillets between two surfaces at the task level.
 *
 * The fillet of a ball touching both surfaces, with its two rails: curves
 * in the parameter planes of the first and of the second surface along
 * which each is trimmed.  A negative radius puts the fillet on the side
 * opposite to that surface's normal (the surface is transposed while the
 * fillet is made and back afterwards; its rails come back in its own (u, v)
 * order).  Radii within 1e-4 of each other take the rolling-ball fillet;
 * other radii intersect the two offsets and fit a variable section.
 * Results are new and the caller's; every out pointer is nulled first. */
#ifndef KS_TASK_API_SURFACE_PAIR_FILLETS_H
#define KS_TASK_API_SURFACE_PAIR_FILLETS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The fillet surfaces (merged where one continues another along u) and
 * both rails.  surface_fit_mode, rail_tol and rail_fit_mode go to the
 * kernel's fillet stages unchanged.  0; 1 a missing surface or one that is
 * not three-dimensional, surfaces that coincide somewhere, or a variable
 * fillet found impossible; -1 memory
 * refused; else the kernel's status (outputs null). */
KS_API int KSI_createCircularSurfaceFillet(ks_surface *A, ks_surface *B, double radiusA,
                                           double radiusB, int surface_fit_mode, double tol,
                                           double rail_tol, int rail_fit_mode,
                                           ks_srfs_list **surfaces, ks_curve **railA,
                                           ks_curve **railB);
/* Only the rails, without the coincidence test.  Codes as above. */
KS_API int KSI_computeTrimCurves(ks_surface *A, ks_surface *B, double radiusA, double radiusB,
                                 double tol, double rail_tol, int rail_fit_mode, ks_curve **railA,
                                 ks_curve **railB);
/* On which side of each surface (or face) the other lies: *resultA is 1
 * when B is found on the normal side of A at uvA (the foot of the point
 * moved by 5 x distance along the normal falls outside B, or the point
 * moved against the normal lies nearer B inside it), else 0; *resultB the
 * same with A and B exchanged.  The answer is *resultB (0, both results 0,
 * when a surface is missing or not three-dimensional). */
KS_API int KSI_determineSurfaceOrientation(ks_ob *A, ks_ob *B, double *uvA, double *uvB,
                                           double distance, int *resultA, int *resultB);

KS_END_DECLS

#endif
