/* Zeros of the first coordinate of a spline.
 *
 * The answer is a list of root records in increasing parameter: isolated
 * roots with their order of contact and the signs on either side, and pairs
 * of records that open and close a stretch where the function stays within
 * the tolerance of zero.  The caller frees the list with ks_db_bspt. */
#ifndef KS_CURVE_SPLINE_ZEROS_H
#define KS_CURVE_SPLINE_ZEROS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

typedef struct ks_bspt {
    double t;             /* parameter */
    struct ks_bspt *next; /* null after the last record */
    struct ks_bspt *prev; /* null before the first record */
    /* 0 simple root; 1 |f'| <= KS_tol_machsqrt there too; 2 also
     * |f''| <= KS_tol_machsqrt, and both ends of a zero stretch */
    int order;
    int sign_before; /* sign of f just before t: 1, -1, or -99 undecided */
    int sign_after;  /* sign of f just after t, same codes */
    /* -2 domain start, -1 start of an interior span, 0 inside a span, 1 end
     * of an interior span, 2 domain end */
    int position;
    int isolated; /* 1 isolated root; 0 start or end of a zero stretch */
} ks_bspt;

/* A record with every field 0 and null links, appended after the last
 * record of list (null: the start of a new list); null when memory runs
 * out. */
KS_API ks_bspt *ks_bld_bspt(ks_bspt *list);
/* Frees the whole list holding *rec (from its first record) and nulls the
 * caller's pointer; 0, or 1 for a null record or address. */
KS_API int ks_db_bspt(ks_bspt **rec);

/* The zeros of the first coordinate of bs (the rational function for a
 * rational spline) within tol: the first record of the list, or null when
 * there is none, for a null spline, a tolerance that is negative or not
 * finite, non-finite knots, control points or weights, a rational spline
 * with a weight that is not positive, and when memory runs out. */
KS_API ks_bspt *ks_zeros_bs_tol(ks_spline *bs, double tol);
/* ks_zeros_bs_tol(bs, max(1, hi - lo) sqrt(KS_tol_mach)), [lo, hi] being the
 * range of the first coordinate in the spline's box. */
KS_API ks_bspt *ks_zeros_bs(ks_spline *bs);

KS_END_DECLS

#endif
