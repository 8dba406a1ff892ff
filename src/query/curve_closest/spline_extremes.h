/* Extremes of a spline in a direction: the parameters where the height
 * f(t) = P(t).D has a local extremum or where a flat stretch begins or ends,
 * with the spline's ends, as a list of spline-point records saying how f
 * behaves on each side. */
#ifndef KS_QUERY_SPLINE_EXTREMES_H
#define KS_QUERY_SPLINE_EXTREMES_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Behaviour codes: 1 / -1 f rises / falls with non-zero slope; 2 / -2 f
 * rises / falls after or before a stationary point; 0 f is constant; 3 the
 * open end of the spline; -3 where a closed spline's end meets its start;
 * -4 nothing on that side.  A maximum reads (2, -2), a minimum (-2, 2). */
typedef struct ks_bs_pt {
    struct ks_bs_pt *next; /* in increasing parameter */
    struct ks_bs_pt *prev;
    ks_spline *bs;
    int code_in;    /* how f arrives at the point */
    int code_out;   /* how f leaves it */
    ks_cnode *node; /* start node of the span holding the point */
    double t;
} ks_bs_pt;

/* The records of the spline bs in the direction D (bs->dim doubles) into
 * *result: null when there are none; for an open spline a list ending in
 * null links, for a closed one a ring.  *err becomes 0, or 1 (nothing
 * written to *result, nothing left allocated) for a null argument, a
 * degree below 1, non-finite D, knots, control points or weights, a span
 * that cannot be put into Bezier form and when memory runs out.  bs is
 * altered during the call and restored before it returns. */
KS_API void ks_ext_dir_bs(const double *D, ks_spline *bs, ks_bs_pt **result, int *err);
/* The points of a one-span Bezier spline of dimension 1 (possibly
 * rational) of degree m: its start, its interior stationary points and its
 * end, in increasing parameter, with their codes; the arrays need room for
 * 2m + 1 entries.  *count becomes -1 when memory runs out or the span is
 * unusable. */
KS_API void ks_ext_Bez(ks_spline *bez, double *t, int *code_in, int *code_out, int *count);
/* Copies coordinate index of the m + 1 power coefficients of bs (from node0
 * along next) into out and writes m into *count; -1 for a null spline. */
KS_API void ks_pow_select_coeff(ks_spline *bs, int index, double *out, int *count);
/* Frees every record of the list or ring *ring, starting with the first;
 * the caller's pointer is not cleared. */
KS_API void ks_db_bs_pt(ks_bs_pt **ring);

KS_END_DECLS

#endif
