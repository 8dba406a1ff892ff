/* Branches of a surface/surface intersection leaving a pole.
 *
 * At a pole (a domain side collapsed to one point) the normal of a surface
 * is undefined and an intersection curve may leave the point in several
 * directions; the branch analysis answers them as an open list of
 * ks_xss_sing_pt records (null at both ends). */
#ifndef KS_SURFACE_INTERSECT_POLE_BRANCHES_H
#define KS_SURFACE_INTERSECT_POLE_BRANCHES_H

#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_spline;

/* A new blank branch record (every vector and int zero) linked between prev
 * and next, either of which may be null; null without allocating when
 * prev's next is not next or next's prev is not prev, or when memory runs
 * out. */
KS_API ks_xss_sing_pt *ks_bld_xss_sing_pt(ks_xss_sing_pt *prev, ks_xss_sing_pt *next);

/* A new non-rational spline along side (0 v-min, 1 u-max, 2 v-max, 3 u-min)
 * of srf, in the side's running parameter on the surface's knots, whose
 * value is parallel to the surface's first derivative across the side (the
 * difference of the next control row and the side's row, in homogeneous
 * points; by the quotient rule when the weights of the two rows differ).
 * Null for a null surface, another side value, a surface with a single row
 * across the side, or when memory runs out. */
KS_API struct ks_spline *ks_bs_srf_side_tan(struct ks_surface *srf, int side);

/* The central projection of bs onto the plane x_i = 1: a new spline of one
 * dimension less, storing homogeneous data (rat -1), with bs's degree,
 * spans and knots, whose control points take bs's coordinates except
 * coordinate i, which becomes their weight (a rational bs storing Euclidean
 * coordinates is weighted first); negated throughout when the weight at the
 * domain start (the first control point) is negative; form that of bs's
 * periodicity test.  A spline of directions so becomes a curve through the
 * points where the directions meet that plane.  Null for i < 0, i >= the
 * dimension, a one-dimensional bs, or when memory runs out. */
KS_API struct ks_spline *ks_bs_proj(struct ks_spline *bs, int i);

/* The branches along which srfB's intersection with srfA leaves srfA's pole
 * on side (0 v-min, 1 u-max, 2 v-max, 3 u-min), for the point (u, v) of
 * srfB in srfB's current span (the caller sets srfB's cursor).  First record
 * of the list, or null (also when there is no branch, *err 0); *err gets 0
 * or a code: 5 (u, v) outside B's current span or that span empty, 1 side
 * not collapsed, 3 B's normal vanishes at (u, v), 4 work memory refused (the
 * list is then null and nothing is left allocated).  srfA's cursor is put
 * back before returning. */
KS_API ks_xss_sing_pt *ks_xss_at_singA(struct ks_surface *srfA, int side, struct ks_surface *srfB,
                                       double u, double v, int *err);

/* The branches at a point that is a pole of srfA on sideA and of srfB on
 * sideB: one record (status 2, root 99) for each direction shared by the
 * two surfaces' cones of directions leaving the pole, found by central
 * projection of both side tangent splines onto a coordinate plane x_i = 1
 * on whose positive or negative side both lie, or else from the circle of
 * A's unit directions meeting the plane of B's.  A direction whose edge
 * parameter lies on an interior knot gives a record for each span meeting
 * there (two, or four when both parameters do).  dir is A's unit cross
 * direction into its domain, nrmA and nrmB the two limit normals, duvA and
 * duvB the unit parameter directions from the least-squares rates of the
 * edge parameters; degen 1 (no direction data) when either surface's cross
 * derivative vanishes there.  Null with *err 0 when the cones share no
 * direction (also when a coordinate plane separates them); otherwise *err
 * gets 0 or a code: 1 sideA not collapsed, 2 sideB not collapsed, 3 the
 * search for common directions failed (also when the cones lie on one
 * circle of directions), 4 work memory refused or an evaluation failed
 * (the list is then null and nothing is left allocated).  Both cursors are
 * put back before returning. */
KS_API ks_xss_sing_pt *ks_xss_at_singAB(struct ks_surface *srfA, int sideA, struct ks_surface *srfB,
                                        int sideB, int *err);

/* Unlinks the record at *p from its neighbours and frees it (nulling *p);
 * 0, or 1 when *p is null. */
KS_API int ks_db_xss_sing_pt(ks_xss_sing_pt **p);

/* Frees the whole list holding *p (walking back to its first record) and
 * nulls *p; 0, or 1 when *p is null. */
KS_API int ks_db_xss_sing_pt_lst(ks_xss_sing_pt **p);

KS_END_DECLS

#endif
