/* The curve record: a ring of continuously parametrised splines. */
#ifndef KS_OBJECT_CURVE_RECORD_H
#define KS_OBJECT_CURVE_RECORD_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

struct ks_mmbox;

typedef struct ks_curve {
    ks_class_id id; /* 12 */
    int dim;        /* dimension of every spline */
    int nbs;        /* splines in the ring */
    int form;       /* -2 unknown, -1 not joined, 0 open, 1 closed, 2 periodic */
    ks_spline *bs0; /* first spline; bs0->prev is the last */
    ks_spline *bs;  /* cursor: spline last evaluated or reported */
    struct ks_mmbox *box;
} ks_curve;

/* An empty curve of dimension dim: no splines, nbs 0, form -2, no box; null
 * when memory runs out. */
KS_API ks_curve *ks_bld_crv(int dim);
/* Frees the curve with its splines and box and nulls the caller's pointer. */
KS_API int ks_db_crv(ks_curve **crv);
/* Marks the curve's box stale. */
KS_API int ks_set_box_crv(ks_curve *crv);

/* Splits the curve's splines so that every value becomes a break between two
 * splines; values within eps of an existing break or outside the domain are
 * skipped.  A negative eps stands for KS_tol_knot times the domain length
 * (when above 1).  0, or -(i + 1) when the split at values[i] fails. */
KS_API int ks_crv_refine(ks_curve *crv, double eps, int count, const double *values);
/* Gives the count curves the same spline breaks (all mapped onto [0, 1]
 * first when their domains differ).  0; -1 for a null array or when memory
 * runs out; -(i + 1) when curve i is null or its refinement fails.  The
 * work is done on copies: on any failure every curve and spline stays
 * exactly as it was; on success each spline record stays in its curve with
 * the new content, and splines added by splitting join it. */
KS_API int ks_crv_compat_nbs(int count, ks_curve **curves);
/* Makes the curves fully compatible: the same breaks, then piece by piece the
 * same degree, clamping, rationality and knots.  0; the non-zero answer of
 * ks_crv_compat_nbs; 1 when the curves do not end up with the same number of
 * splines or when a pair of splines could not be made compatible.  As for
 * ks_crv_compat_nbs, all or nothing. */
KS_API int ks_crv_compat(int count, ks_curve **curves);

KS_END_DECLS

#endif
