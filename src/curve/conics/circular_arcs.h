/* Circular arcs and full circles as exact rational splines.
 *
 * Every arc is split into pieces of at most about 90 degrees, each a rational
 * quadratic span (point on the circle, apex, point on the circle; weights 1,
 * cos(sweep / 2), 1) whose knot interval is the two-chord length of the
 * piece; the pieces meet at double knots and the first knot is 0.  The
 * results are of type KS_CIRCLE with rat 1 and belong to the caller.
 * Points are dim doubles (2 or 3); normals always three. */
#ifndef KS_CURVE_CIRCULAR_ARCS_H
#define KS_CURVE_CIRCULAR_ARCS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Knot interval of a conic piece from P0 to P2 with apex P1 and middle
 * weight w (end weights 1): |P0 - S| + |S - P2| with S the piece's
 * mid-parameter point (1 - x)(P0 + P2)/2 + x P1, x = w / (w + 1) (0 for
 * w = -1). */
KS_API double ks_fn_conic_dt(const double *P0, const double *P1, const double *P2, double w,
                             int dim);

/* The arc of radius r about Z from P0 to P1, running clockwise about N (the
 * sense in which N x (P1 - P0) points from the chord towards the arc).
 * *err: 1 dim not 2 or 3; 2 degenerate chord, end radius or normal; 3 an
 * apex could not be placed (the spline is still returned); 4 memory
 * refused.  Null for 1, 2 and 4. */
KS_API struct ks_spline *ks_bs_carc_radius(const double *P0, const double *P1, const double *Z,
                                           const double *N, double r, int dim, int *err);
/* The arc from P0 through P1 to P2.  *err: 1 dim; 2 the points define no
 * circle; otherwise the codes of ks_bs_carc_radius. */
KS_API struct ks_spline *ks_bs_carc_3pt(const double *P0, const double *P1, const double *P2,
                                        int dim, int *err);
/* The arc of radius r about Z from angle a0 to a1 (radians, measured from
 * the direction of Pref about N; N unused in two dimensions).  In two
 * dimensions a negative sweep runs clockwise; in three a1 must exceed a0.  A
 * sweep within KS_tol_dist / r of a full turn gives a full circle whose last
 * control point repeats the first.  Form marked not computed.  Null when r <
 * KS_tol_dist, the sweep is too small, the frame is degenerate, dim is not 2
 * or 3 or memory runs out. */
KS_API struct ks_spline *ks_bs_carc_ang(const double *Z, const double *N, double r,
                                        const double *Pref, double a0, double a1, int dim);
KS_API struct ks_spline *ks_bs_carc_ang_2d(const double *Z, double r, const double *Pref,
                                           double a0, double a1);
KS_API struct ks_spline *ks_bs_carc_ang_3d(const double *Z, const double *N, double r,
                                           const double *Pref, double a0, double a1);
/* The full circle through the three points in four quarters, starting at P0
 * and running through P1 to P2 (form marked not computed).  *err: 1 dim; 2
 * no circle; 3 apex problem (circle returned); 4 memory refused. */
KS_API struct ks_spline *ks_bs_cir_3pt(const double *P0, const double *P1, const double *P2,
                                       int dim, int *err);
/* The full circle of radius r about Z, running clockwise about N from
 * Z + r e2 through Z + r e1, (e1, e2) the frame ks_V_basis_3d builds about N.
 * In three dimensions N is normalised in place; in two N is not read and
 * (0, 0, 1) is used.  *err: 1 r <= KS_tol_dist; 2 zero normal; 4 dim not 2
 * or 3; 3 any error of the circle construction (a circle with an apex
 * problem is still returned). */
KS_API struct ks_spline *ks_bs_cir_CrN(const double *Z, double r, double *N, int dim, int *err);
/* The full circle through three points as a degree-4 spline on [0, 1] of 12
 * pieces with nearly uniform speed, from P0 towards P1.  *err: 1 dim, or a
 * piece could not be built (memory included); 2 no circle; 3 the
 * reparametrisation constant is undefined.  Null on any error. */
KS_API struct ks_spline *ks_bs_arclen_cir_3pt(const double *P0, const double *P1,
                                              const double *P2, int dim, int *err);

/* The arcs above as new one-spline curves.  ks_crv_carc_3pt answers null
 * whenever *err ends positive. */
KS_API ks_curve *ks_crv_carc_3pt(const double *P0, const double *P1, const double *P2, int dim,
                                 int *err);
KS_API ks_curve *ks_crv_carc_ang(const double *Z, const double *N, double r, const double *Pref,
                                 double a0, double a1, int dim);
/* The three-point arc as a curve, closed when P0 and P2 are apart by the
 * chord (closure 1) or by the radii P2 -> centre -> P0 (closure 2); other
 * closures add nothing.  Form marked not computed.  Null with *err: the
 * codes of ks_bs_carc_3pt (any positive one), 4 no centre for the radii,
 * 5 memory refused. */
KS_API ks_curve *ks_crv_carc_3pt_cls(const double *P0, const double *P1, const double *P2,
                                     int closure, int dim, int *err);

/* Makes the end weights of a rational quadratic spline 1, dividing the middle
 * weight by sqrt(w0 w2) (weights of node0 and the next two nodes); only
 * weights change.  Nothing for null, polynomial or other degrees, end
 * weights already 1, or end weights whose product is not positive and
 * finite. */
KS_API void ks_bs_reset_w1(struct ks_spline *bs);

KS_END_DECLS

#endif
