/* Variable sets: a spline, a surface or a free-standing n-parameter
 * tensor-product spline seen as a grid of control points addressed by
 * multi-indices, with its degrees, spans, periodic flags and knot arrays
 * copied out flat.  A set made from an object points into the object's own
 * control points; a free-standing set owns its control points. */
#ifndef KS_NUMERICS_VARIABLE_SETS_H
#define KS_NUMERICS_VARIABLE_SETS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

typedef struct ks_mvs {
    int npar; /* parameters */
    int dim;  /* coordinates per control point */
    int rat;  /* the object's rational flag (1 for a rational surface) */
    int *degree, *spans, *npw, *periodic; /* npar entries each; npw = degree + spans */
    /* One pointer per control point in row-major order of the multi-index
     * (the last direction fastest).  A control point is dim doubles,
     * followed by the weight when rat is set. */
    double **Pw;
    /* Per direction the knots, index 0 at the domain start; indices
     * 1 - degree to spans + degree - 1 are valid. */
    double **knots;
    ks_ob *object; /* the spline or surface, or null for a free-standing set */
    double *own;   /* a free-standing set's control points, dim doubles each */
} ks_mvs;

/* Fill the caller's record from a spline (surface): knot arrays copied,
 * control-point pointers into the object.  err 0, or 1 for a missing or
 * degenerate object or when memory runs out (the record is then left
 * empty). */
KS_API void ks_mvs_of_bs(ks_mvs *set, ks_spline *bs, int *err);
KS_API void ks_mvs_of_srf(ks_mvs *set, ks_surface *srf, int *err);
/* A new free-standing set with clamped uniform knots (degree times 0, then
 * 1 .. spans - 1, then degree times spans) and unset control points; null
 * with err 1 for npar, a degree, a span count or dim below 1, a set too
 * large to count in an int, or when memory runs out. */
KS_API ks_mvs *ks_mvs_of_npar_spline(int npar, const int *degrees, const int *spans, int dim,
                                     int *err);
/* B (a new free-standing set when B is null) receives A's knots and control
 * points (dim doubles each); null when B differs from A in npar, dim,
 * degrees or spans, or when memory runs out. */
KS_API ks_mvs *ks_mvs_copy(const ks_mvs *A, ks_mvs *B);
/* Frees what the set owns and zeroes it; err 0. */
KS_API void ks_mvs_clean(ks_mvs *set, int *err);
/* Cleans and frees the set; the caller's pointer becomes null. */
KS_API void ks_mvs_db(ks_mvs **set, int *err);
/* The control point of multi-index mx. */
KS_API double *ks_mvs_Pw(const ks_mvs *set, const int *mx);
/* The number of control points (1 when npar <= 0). */
KS_API int ks_mvs_num_Pw(const ks_mvs *set);
/* The derivative of orders orders[k] in each direction at params into out
 * (dim doubles, non-rational sum of the stored control points); a negative
 * order takes the left-hand limit in that direction.  status 0, or -1 for
 * a set beyond 4 parameters or degree 19. */
KS_API void ks_mvls_eval_mvs(const ks_mvs *set, const double *params, const int *orders,
                             double *out, int *status);
/* sum_k dir[k] * dP/dt_k at params into out (dim doubles).  0, or -1 as the
 * evaluation. */
KS_API int ks_mvs_eval_D1_dir(const ks_mvs *set, const double *params, const double *dir,
                              double *out);
/* The control points of direction d that matter at t: the range of indices
 * whose order-|order| basis values are at least 1e-10, cut to count by
 * dropping the smaller end; out3 = (first, first largest, last).  status 0,
 * 1 when fewer than count remain, -1 when none does, -2 for d >= npar or
 * count <= 0. */
KS_API void ks_mvs_cv_rank(const ks_mvs *set, double t, int order, int count, int *out3, int d,
                           int *status);
/* Steps mx over the directions whose mask entry is non-zero (the last one
 * fastest); 1 while a new index was reached, 0 when every masked direction
 * wrapped back to 0. */
KS_API int ks_mx_face_it(int n, const int *limits, int *mx, const int *mask);
/* For each direction d below min(npar, dim), coordinate d of every control
 * point becomes the Greville abscissa of its index in direction d. */
KS_API void ks_set_mvs_ident(ks_mvs *set);

KS_END_DECLS

#endif
