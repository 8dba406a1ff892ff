/* Triangular Bezier patches: class KS_TRIBEZIER (id 19, parent KS_POB2).
 *
 * One polynomial or rational patch of degree d over the triangle u >= 0,
 * v >= 0, u + v <= 1.  With w = 1 - u - v, control point i of row h
 * (0 <= i <= h <= d) is stored at index h(h + 1)/2 + i and is the coefficient
 * of d!/(a! b! c!) w^a u^b v^c with a = d - h, b = h - i, c = i: row 0 is the
 * corner (0, 0), the first point of row d the corner (1, 0) and its last
 * point the corner (0, 1).  A point is dim coordinates followed, when
 * rational, by its weight, the coordinates multiplied by the weight.
 * Sides and iso-lines are numbered 0 (w constant), 1 (u constant) and
 * 2 (v constant).
 *
 * The generic dispatchers reach its class operations (ks_create(19),
 * ks_copy, ks_delete, ks_print, ks_read, ks_write, ks_box_get, ks_eval2_n,
 * ks_onetwo and kin).  Its object-file body, big-endian: the ints dim,
 * degree, rat and type, then (dim + rat)(d + 1)(d + 2)/2 doubles in storage
 * order.  The reader refuses a dim outside 1 .. 15, a degree outside
 * 1 .. 255, a rat other than 0 or 1, a type outside 0 .. 255 and values that
 * are not finite; the writer refuses the same before it writes anything.
 *
 * eval_n gives the point and the true first and second derivatives (the
 * mixed one included) in u and v; orders above 2 answer -1.  A polynomial
 * patch answers 0, a rational one the answer of ks_conv_2par_rat_der (2, or
 * 1 at a point whose weight vanishes), or -1 when fewer orders than asked
 * could be had. */
#ifndef KS_SURFACE_TRIANGLE_PATCH_H
#define KS_SURFACE_TRIANGLE_PATCH_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

typedef struct ks_tribezier {
    ks_class_id id; /* 19 */
    double *P;      /* (dim + rat)(d + 1)(d + 2)/2 doubles, owned */
    double min[3];  /* cached box of the first min(dim, 3) coordinates, */
    double max[3];  /* empty when min[0] > max[0] */
    unsigned int degree : 8; /* d, 1 .. 255 */
    unsigned int dim : 4;    /* 1 .. 15 */
    unsigned int rat : 1;    /* 1 when rational (homogeneous points) */
    unsigned char type;      /* kept, copied, stored and compared only */
} ks_tribezier;

/* Number of control points of a patch of degree d: (d + 1)(d + 2)/2. */
#define KS_TRI_NPTS(d) (((d) + 1) * ((d) + 2) / 2)

/* A new patch of the given degree (1 .. 255) and dim (1 .. 15), rational when
 * rat is non-zero, type 0, with an unset control-point array; null for a
 * degree or dim out of range or when memory runs out. */
KS_API ks_tribezier *ks_bld_tri(int degree, int dim, int rat);

/* The patch's polynomial on the whole unit square as a one-patch surface of
 * degrees (d, d): S(s, t) = T(u = s, v = t), homogeneous (ratu = ratv = -1)
 * when the patch is rational.  The patch is the half s + t <= 1.  Taken from
 * the temporary pool (give it back with ks_ret_bi_Bez, or delete it); null
 * for a null patch, a degree above that of a surface or when memory runs
 * out. */
KS_API ks_surface *ks_srf_of_tri(const ks_tribezier *tri);

/* The iso-curve of the patch as a degree-d one-span Bezier spline (ctype
 * KS_BEZIER, rat -1 when the patch is rational), knots [0, 1 - x]:
 * side 0 the line w = x, side 1 the line u = x (both parametrised by v),
 * side 2 the line v = x (by u); with x <= KS_tol_knot the side itself.
 * cache, when given, is a holder: a spline it holds of the patch's shape is
 * reused, otherwise the new spline is left in it (a held spline of another
 * shape is given back to the pool first).  Without a holder the spline comes
 * from ks_Bez_get (give it back with ks_Bez_ret).  Null for a null patch,
 * a side outside 0 .. 2, x outside [-KS_tol_knot, 1 - KS_tol_knot] or when
 * memory runs out. */
KS_API ks_spline *ks_bs_tri(const ks_tribezier *tri, double x, int side, ks_spline **cache);

/* Coordinates and derivatives of a rational two-parameter object from its
 * homogeneous point H and derivatives (dim coordinates, weight at index
 * dim); every output may be null.  2 in the regular case (all outputs);
 * -2 for a point at infinity (zero weight, non-zero point); at a zero
 * homogeneous point the limit along u (or v) by l'Hopital's rule: the point
 * and first derivatives, 1, or 0 when an input needed for a requested
 * output is missing, -1 when no limit can be formed. */
KS_API int ks_conv_2par_rat_der(int dim, const double *H, const double *Hu, const double *Hv,
                                const double *Huu, const double *Huv, const double *Hvv, double *P,
                                double *Su, double *Sv, double *Suu, double *Suv, double *Svv);

/* The same for one parameter: 2 regular; at a zero weight -2 for a point at
 * infinity, the limit point and tangent from H1 and H2 (1; 0 when H2 is
 * missing for the tangent), or the limit point from H2 (0); -1 when no
 * limit can be formed. */
KS_API int ks_conv_1par_rat_der(int dim, const double *H, const double *H1, const double *H2,
                                double *P, double *P1, double *P2);

/* KS_TRIBEZIER: parent KS_POB2, stored under id 19. */
KS_API ks_class_record *ks__register_TRIANGLE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
