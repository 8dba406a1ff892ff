/* Splines and surfaces from flat arrays of knots, control points and
 * weights, as hosts and file importers hand them over, and a surface back
 * out as full knot vectors and homogeneous control points.
 *
 * Knot input comes in two kinds: a full vector (the n + 2m - 1 knots a
 * spline of degree m with n spans stores, first node first) or breakpoints
 * (the n + 1 domain knots t(0) .. t(n) only; both ends are then clamped by
 * repeating t(0) and t(n) m - 1 times).  The full vector is two knots
 * shorter than IGES and most other systems write it (n + 2m + 1 knots, a
 * clamped end m + 1 times): pass theirs without its first and last knot.
 * Passed whole, a clamped vector of theirs is refused as bad knots (a run
 * longer than the degree), and an unclamped one is read as another curve.  Equal knots are stored as one shared
 * value; "tolerant" converters count a knot as equal to the run before it
 * when the two differ by less than KS_tol_knot (the run keeps its value),
 * "exact" ones only when the doubles are equal.
 *
 * Surface points are "row-major" when they go row by row from v index 0,
 * each row from u index 0 (u fastest), and "column-major" when they go
 * column by column (v fastest).  dimh is dim + 1 for rational data, else dim.
 *
 * The importing converters (ks_bs_data, ks_bs_from_array, ks_srf_IGES,
 * ks_srf_data, ks_srf_from_array) answer null, and keep nothing, for data
 * that cannot make a sound object: a dimension, degree or span count below
 * 1, a rational flag other than -1, 0 or 1, a null array the layout needs,
 * sizes too large to count, knots that are not finite, descend, repeat more
 * often than the degree or leave an empty domain, coordinates that are not
 * finite, and weights that are not positive and finite.  They also answer
 * null when memory runs out. */
#ifndef KS_OBJECT_ARRAY_LAYOUTS_H
#define KS_OBJECT_ARRAY_LAYOUTS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A spline of dimension dim, degree m and n spans with the special-form code
 * ctype and form -2 (computed on demand): n + m control points of dimh
 * doubles one after another in P (the weight last when rat is non-zero);
 * knots a full vector (flag 0) or breakpoints (flag non-zero), tolerant. */
KS_API ks_spline *ks_bs_data(int dim, int ctype, int m, int n, int flag, int rat, const double *P,
                             const double *knots);

/* A 3-D spline: n + m points x, y, z in P, with the weight of point k in W[k]
 * when rat is non-zero (W is not read otherwise); a full knot vector, exact.
 * ctype and form are stored as given; the first argument is not used. */
KS_API ks_spline *ks_bs_from_array(int ignored, int ctype, int m, int n, int rat, const double *P,
                                   const double *W, int form, const double *knots);

/* A spline from validated input, with ctype 0, form 0, the cursor at node0.
 * Point k starts at P + k * stride (stride <= 0 means dimh), its weight last
 * when rational (the spline then has rat 1: Euclidean coordinates and
 * weight); without P point k is (k, 0, .., 0), weight 1.  knots is a full
 * vector; its domain must be longer than KS_tol_knot, and with
 * tol = length * KS_tol_knot for a domain longer than 1, else KS_tol_knot, a
 * knot within tol of the value that opened its run joins the run.  Without
 * knots: 0 m times, 1 .. n, then n m - 1 more times.
 * *status (when status is not null): 0 done; -1 degree below 1; -2 span
 * count below 1; -7 sizes the object reader would not take back (dimension
 * below 1 or above KS_BS_MAX_DIM, degree above KS_BS_MAX_DEGREE, more than
 * INT_MAX knots) or too large to address, all tested in 64-bit counts
 * before any other work; -3 bad knots (domain too short, a descending or
 * non-finite knot, a run longer than m); -9 a coordinate or weight that is
 * not finite; -8 out of memory; tested in this order.  Null with every
 * negative status. */
KS_API ks_spline *ks_bs_array(int m, int n, const double *knots, int stride, const double *P,
                              int dim, int rational, int *status);

/* A surface (ks_bld_srf with the given values) from row-major points of dim
 * doubles in P, with the weights in W in the same order when ratu or ratv is
 * non-zero; knots per direction a full vector (flag 0) or breakpoints,
 * tolerant.  The pole flags are then recomputed. */
KS_API ks_surface *ks_srf_IGES(int dim, int stype, int mu, int mv, int nu, int nv, int flagu,
                               int flagv, int ratu, int ratv, const double *P, const double *W,
                               int formu, int formv, const double *uknots,
                               const double *vknots);

/* A surface with forms 0 from column-major points of dimh doubles (weight
 * last when ratu or ratv is non-zero); P may be null, and the control points
 * are then left for the caller to fill.  Knots per direction a full vector
 * (flag 0) or breakpoints, tolerant.  With P, unless stype is 101, 102 or
 * 105, the pole flags and then the forms are recomputed. */
KS_API ks_surface *ks_srf_data(int dim, int stype, int mu, int mv, int nu, int nv, int flagu,
                               int flagv, int ratu, int ratv, const double *P,
                               const double *uknots, const double *vknots);

/* A surface from row-major points of dim doubles in P, with the weights in W
 * when ratu or ratv is non-zero; full knot vectors, exact; forms as given.
 * The pole flags are recomputed unless stype is 101, 102 or 105. */
KS_API ks_surface *ks_srf_from_array(int dim, int stype, int mu, int mv, int nu, int nv,
                                     int ratu, int ratv, const double *P, const double *W,
                                     int formu, int formv, const double *uknots,
                                     const double *vknots);

/* A surface from validated input, with stype 0, forms 0 and the cursor at
 * node0.  Point (i, j) (i along u, j along v, from node0) starts at
 * P + j * row_stride + i * point_stride (point_stride < 1 means dimh,
 * row_stride <= 0 means dimh * (nu + mu)).  Rational input is homogeneous:
 * coordinates multiplied by the weight, then the weight; both rational
 * flags are then -1.  Without P point (i, j) is (i, j, 0, .., 0) (0 for
 * dim 1), weight 1.  Knots per direction as for ks_bs_array.  With P the
 * pole flags, the forms and the planar type are recomputed, except for
 * rational input with a weight <= 0.
 * *status: 0 done; -1 mu, -4 mv, -2 nu, -5 nv below 1; -7 sizes the object
 * reader would not take back (dimension below 1 or above KS_BS_MAX_DIM, a
 * degree above KS_BS_MAX_DEGREE, more than INT_MAX nodes in the grid) or
 * too large to address, all tested in 64-bit counts before any other work;
 * -3 bad u knots, -6 bad v knots; -9 a coordinate or weight that is not
 * finite; -8 out of memory; tested in this order.  Null with every negative
 * status. */
KS_API ks_surface *ks_srf_array(int mu, int nu, const double *uknots, int mv, int nv,
                                const double *vknots, int point_stride, int row_stride,
                                const double *P, int dim, int rational, int *status);

/* Writes the surface out with clamped full knot vectors: *count_u =
 * nu + 2mu + 1 u knots (the stored ones with the first and the last once
 * more) into uknots, likewise v; the (nu + mu) x (nv + mv) control points
 * row-major into out, each as X - O + a * R (R only when a is not 0), X the
 * Euclidean point, multiplied by the weight and followed by it when the
 * surface is rational.  A surface closed or periodic in a direction is
 * written from a copy clamped at its domain ends there.  The caller's arrays
 * must hold these counts.  When nothing can be written (a null argument, or
 * no memory for the copy) both counts are set to 0. */
KS_API void ks_SGI_srf(ks_surface *srf, const double *O, int *count_u, double *uknots,
                       int *count_v, double *vknots, double *out, const double *R, double a);

KS_END_DECLS

#endif
