/* Reading and adapting pairs of intersection points (ks_xssd): the cosines
 * between two points and their chord, the test whether two points lie on
 * one iso-parameter line along which the surfaces meet, the iso code of a
 * point's parameter direction, the adaptation of a point to a pair of
 * pieces (one-span Bezier patches of the two surfaces), and the search for
 * the point that closes a run with a given one.
 *
 * Two iso-code conventions meet here: pc_on_s of a side record names the
 * dominant direction of the run (1 / -1 along +u / -u, 2 / -2 along +v /
 * -v), while the codes answered by ks_xssd_const_pc name the constant
 * parameter (1 / -1 for a line u = constant, 2 / -2 for v = constant). */
#ifndef KS_SURFACE_INTERSECT_POINT_RECORD_ADJUSTMENT_H
#define KS_SURFACE_INTERSECT_POINT_RECORD_ADJUSTMENT_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Normalises x0->dV in place (1 when shorter than KS_tol_mach10 or not
 * finite, or x0 null), then x1->dV (2 likewise), then takes the unit chord
 * from x0->V to x1->V (3 when shorter than KS_tol_mach10 or not finite).
 * 0 with *c0 = x0->dV . chord, *c1 = x1->dV . chord and *c01 = x0->dV .
 * x1->dV; on 1, 2 or 3 the three outputs are left unset (a degenerate dV is
 * left as it was).  Null outputs are not written.  With x0 the start and
 * x1 the end of a run, positive c0 and c1 mean that both tangents run from
 * the start toward the end. */
KS_API int ks_xssd2_cos(ks_xssd *x0, ks_xssd *x1, double *c0, double *c1, double *c01);

/* Whether x0 and x1 lie on one iso-parameter line of both surfaces along
 * which the surfaces meet, and which way the run goes: 1 from x0 to x1, -1
 * from x1 to x0, 0 neither.  *pcA and *pcB get the iso code of each surface
 * (1 / -1 on a line u = constant, 2 / -2 on v = constant, the sign that of
 * the run's direction along the line from x0 to x1; 0 when the two points
 * are not on one such line).  A side counts only when the other parameter
 * differs a thousand times more than the constant one, and the midpoint of
 * the line between them on that surface is within KS_tol_dist of the other
 * surface; a side whose parameter directions do not both run along the line
 * (within 0.001) answers -1.  Identical parameters therefore answer 0.  0
 * with *err set (and both codes 0) when a closest-point search or an
 * evaluation fails or an argument is null; *err is never cleared. */
KS_API int ks_xssd_const_pc(struct ks_surface *srfA, struct ks_surface *srfB, ks_xssd *x0,
                            ks_xssd *x1, int *pcA, int *pcB, int *err);

/* With flag non-zero sets pc_on_s of side A (side 0) or B (side 1) of x from
 * that side's dpV: 1 or -1 when |du| > |dv| (the sign of du), else 2 or -2
 * (2 for dv > 0).  Nothing for flag 0, another side, a null record or a dpV
 * that is not finite. */
KS_API void ks_xssd_set_pcons(ks_xssd *x, int side, int flag);

/* Adapts x to the pieces pieceA of srfA and pieceB of srfB (one-span
 * patches) of the span pair spAspB, which x->spAspB takes (null allowed).
 * A side whose parameters already lie in its piece's box (widened by
 * KS_tol_knot) keeps them; another side gets the closest point of x->V on
 * its piece, which must lie within tol of x->V, or, at a singular point of
 * the surface (sing set), the pole parameters of the branch of the
 * intersection leaving the pole most nearly along x's direction (within
 * KS_tol_parall).  When nothing singular or tangential is set (sing of
 * either side, ss_tan), dV becomes the unit cross product nB x nA of the
 * pieces' normals there (kept when they are parallel within
 * KS_tol_machsqrt) and both dpV its parameter directions.  A point inside
 * both boxes with anything singular or tangential set is left as it is.
 * 1 when x is placed on the pieces; 0 when it cannot be, with x left
 * unchanged but for spAspB (also for a null x, pieceA or pieceB); *err
 * (may be null) is set, never cleared, when a closest-point search, an
 * evaluation, the branch search's memory or a parameter direction fails. */
KS_API int ks_xssd_adj_to_spsp(struct ks_surface *srfA, struct ks_surface *srfB,
                               struct ks_surface *pieceA, struct ks_surface *pieceB, ks_xssd *x,
                               ks_xss_spAspB *spAspB, double tol, int *err);

/* The record of ring that closes a run with x: x must be a start or an end
 * (ks_q_xssd_soe) and a candidate r the opposite; with S the start and E
 * the end of the pair, ks_xssd2_cos(S, E) must answer 0 with both tangents
 * running toward the other end, and E->V - S->V must run along x->dV.  The
 * candidate nearest x->V wins, the first met on ties.  Null when none
 * qualifies, x is neither start nor end, the ring is empty or its links
 * are broken.  Normalises dV of the records it compares. */
KS_API ks_xssd *ks_find_xssd_mate(ks_xssd *x, ks_xssd *ring);

KS_END_DECLS

#endif
