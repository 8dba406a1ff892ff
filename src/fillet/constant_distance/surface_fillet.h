/* Constant-distance fillets between two surfaces.  A ball kept at distance
 * r1 from the first surface and r2 from the second (signed, along each
 * surface's unit normal) has its centre on the intersection of the two
 * offset surfaces; the fillet is the surface swept by the ball's arc
 * between its contact points.  The result is a list of fillet surfaces,
 * u along the rails and v across, from the first surface (v = 0) to the
 * second (v = 1 before the v domain is mapped onto [0, L], L the mean
 * approximate length of four cross-sections, each measured by two chords
 * through its middle, so a little short of the arc). */
#ifndef KS_FILLET_SURFACE_FILLET_H
#define KS_FILLET_SURFACE_FILLET_H

#include "core/api.h"
#include "object/list/curve_surface_lists.h"
#include "fillet/constant_distance/fillet_header.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_xoo_seg;

/* Fillet surfaces with exact conic cross-sections (rational, degree 2
 * across; circular arcs when |r1| = |r2|): ks_flt_srf_srf with variant 0. */
KS_API ks_srfs_list *ks_rbf_srf_srf(struct ks_surface *srf1, struct ks_surface *srf2, double r1,
                                    double r2, int reverse, double ftol, double sintol,
                                    int *err);
/* The same with non-rational cubic cross-sections: variant 1. */
KS_API ks_srfs_list *ks_nrf_srf_srf(struct ks_surface *srf1, struct ks_surface *srf2, double r1,
                                    double r2, int reverse, double ftol, double sintol,
                                    int *err);
/* Offsets both surfaces, tests that the ball's contacts are consistent
 * when the distances differ, intersects the offsets, fits rails and blend
 * surfaces (variant 0 or 1 as above), joins surfaces that continue one
 * another across their u ends, and returns the surfaces in a new list owned
 * by the caller.  reverse non-zero reverses every surface's cross
 * direction (v then runs from the second surface to the first).  ftol is
 * the fitting tolerance, sintol the sine of the largest angle allowed
 * between the fillet's normal and a surface's along a contact curve.  A
 * stretch of fillet that cannot be fitted within ftol and sintol (for
 * equal distances, its cross-sections within ftol of the rolling ball too)
 * gives no surface.  Null when no fillet was made: offsets that do not
 * meet, a refused feasibility test or no stretch that could be fitted
 * leave *err as it was; errors of the intersection and of the rail fits
 * (3132: a middle cross-section that cannot be found; 1: memory refused,
 * also for an offset, the finish of a surface or the list) set it.  A bad
 * argument is refused before any work with *err 1, the code the rail fits
 * and the intersection give for one: a null surface, a distance that is 0
 * or not finite, an ftol that is not above 0 or not finite, a sintol below
 * 0 or not finite.  Nothing is set for a null err.  Everything built on the
 * way is freed.
 * Before the list is handed out every surface of it is checked against
 * srf1 and srf2 by their own closest points, at each section the fits made
 * (the surface's u knots), at three u between each pair and at both u
 * ends: the edge points within the bound of their surfaces, the ball
 * centre implied by each contact (its foot plus the signed distance along
 * the surface's unit normal) within the bound of the other distance from
 * the other edge point, for |r1| = |r2| the section's middle within the
 * bound of the ball, and the sine of the angle between the fillet's normal
 * on each edge and its surface's normal at most sintol (also midway
 * between two samples where either comes within half of it).  The bound
 * is 2 ftol (never below 10 KS_tol_dist, the closest-point searches'
 * precision).  When one disagrees, or a point cannot be measured, the list
 * is freed, the answer is null and *err is 3133, also reported through the
 * error hook as routine 3133 at location 1 (an edge off its surface), 2
 * (the ball centre off a distance), 3 (a circular section off the ball), 4
 * (a point that could not be evaluated or measured) or 5 (the fillet not
 * tangent to a surface within sintol), kind 904; the inputs are left as
 * they came. */
KS_API ks_srfs_list *ks_flt_srf_srf(struct ks_surface *srf1, struct ks_surface *srf2, double r1,
                                    double r2, int reverse, double ftol, double sintol,
                                    int variant, int *err);

/* Runs a prepared header: intersection of the offsets into hdr->segs,
 * dropping of segments whose centre path turns back, rail fits with
 * checking, and the finish of every segment's surface (ks_fil_fit).  0,
 * also when a rail fit sets *err; when the intersection fails, its error,
 * which is also in *err.  *err 1 for a null header or when memory was
 * refused finishing a surface; nothing for a null err. */
KS_API int ks_fil_srf_srf(ks_fil_header *hdr, int reverse, double sintol, int variant,
                          int *err);
/* Finishes the blend surface of every segment that has points and a
 * surface: ks_fil_blend, then the v domain mapped onto [0, L] with L the
 * mean approximate length of four cross-sections.  A surface whose length
 * cannot be measured (memory refused) is freed and its segment keeps none;
 * ks_fil_srf_srf then reports 1 in *err. */
KS_API void ks_fil_fit(ks_fil_header *hdr, int reverse);
/* Takes the surface out of the segment (its slot becomes null) and returns
 * it with every control column reversed along v when reverse is non-zero,
 * its box cleared, forms and pole flags recomputed and its cursor at the
 * first node.  Null for a null segment or one without a surface. */
KS_API struct ks_surface *ks_fil_blend(struct ks_xoo_seg *seg, int reverse);

KS_END_DECLS

#endif
