/* Surfaces from their boundary: bilinear patches from four corners and
 * Coons patches from boundary curves (with or without cross-boundary
 * derivatives).  Every result is a new surface owned by the caller (free it
 * with ks_delete); the input curves are never changed.  All work in three
 * dimensions and none calls the error hook.
 *
 * Corners: P00 at (u start, v start), P10 at (u end, v start), P01 at
 * (u start, v end), P11 at (u end, v end). */
#ifndef KS_SURFACE_COONS_PATCH_H
#define KS_SURFACE_COONS_PATCH_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The bilinear patch through four 3-D points: degree 1 and one span each
 * way on [0, 1] x [0, 1], not rational.  Null for a null point or when the
 * patch cannot be had. */
KS_API ks_surface *ks_srf_bilin(const double *P00, const double *P01, const double *P10,
                                const double *P11);

/* The Coons patch bounded by four curves given in any order and direction;
 * one of them may be null, giving a three-sided patch whose v end edge is
 * collapsed to the apex.  End points within 100 KS_tol_dist of each other
 * are taken to meet.  u runs along the first curve.  Null for two or more
 * null curves, a curve that is not 3-D, or when the surface cannot be
 * built; curves that do not close a loop still give a surface. */
KS_API ks_surface *ks_srf_4bs(ks_spline *bs1, ks_spline *bs2, ks_spline *bs3, ks_spline *bs4);

/* The Coons patch from bsu[0] (v start) and bsu[1] (v end), both running in
 * u, and bsv[0] (u start) and bsv[1] (u end), both running in v.  Each pair
 * must be compatible; the corners must agree within KS_tol_dist (sum of
 * absolute coordinate differences).  Null for a failed check (nothing is
 * built then), a curve that is not 3-D, or when the surface cannot be
 * built. */
KS_API ks_surface *ks_srf_2bsu_2bsv(ks_spline **bsu, ks_spline **bsv);

/* The Coons patch honouring cross-boundary derivatives: bs[0] at v start
 * (P00 to P10), bs[1] at u end (P10 to P11), bs[2] at v end (P01 to P11),
 * bs[3] at u start (P00 to P01); dbs[i] is bs[i] displaced by its cross
 * derivative (the derivative is dbs[i] - bs[i]).  All eight curves cubic,
 * non-rational and 3-D, bs[0], dbs[0], bs[2], dbs[2] on one knot vector and
 * bs[1], dbs[1], bs[3], dbs[3] on another; other input gives null.
 * *twist_err (when given) receives the summed twist mismatch of the four
 * corners, 0 when refused. */
KS_API ks_surface *ks_srf_4bs_4dbs(ks_spline **bs, ks_spline **dbs, double *twist_err);

KS_END_DECLS

#endif
