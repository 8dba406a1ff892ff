/* Feasibility of a constant-distance fillet with unequal distances: sampled
 * ball positions between the two surfaces must touch each surface on its
 * own side of the other contact. */
#ifndef KS_FILLET_SURFACE_FILLET_FEASIBILITY_H
#define KS_FILLET_SURFACE_FILLET_FEASIBILITY_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Samples srf1 at the centres of a cnt1 x cnt1 grid of cells of its domain
 * and srf2 on a cnt2 x cnt2 grid; for each pair it finds the ball centre O
 * on both offsets (off1, off2) in the plane through the samples' midpoint
 * spanned by their normals' cross product, and the contact points P1, P2
 * there.  1 (refused) as soon as a pair has r.r < r.s or r.s > s.s with
 * r = P1 - O, s = P2 - O; 0 when at least one pair was consistent; 2 when
 * none could be solved, cnt1 <= 0, or a surface is missing. */
KS_API int ks_rbf_srf_srf_chk(struct ks_surface *srf1, struct ks_surface *srf2,
                              struct ks_surface *off1, struct ks_surface *off2, int cnt1,
                              int cnt2);

KS_END_DECLS

#endif
