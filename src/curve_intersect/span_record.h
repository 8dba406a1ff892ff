/* A curve span record for span-level tests: the span's Bezier, homogeneous
 * Bezier and power forms and a capsule tree. */
#ifndef KS_CURVE_INTERSECT_SPAN_RECORD_H
#define KS_CURVE_INTERSECT_SPAN_RECORD_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

typedef struct ks_ply {
    int dim;
    ks_spline *Bez;  /* one-span Bezier form */
    ks_spline *hBez; /* homogeneous Bezier form */
    ks_spline *pow;  /* power form */
    void *tree;      /* capsule tree */
    int refs;        /* reference count */
} ks_ply;

/* A record of dimension dim with no forms, no tree and one reference. */
KS_API ks_ply *ks_bld_ply(int dim);
/* Gives the forms back to the temporary pool, frees the record, nulls it.  A
 * lender clears the form pointers it lent first. */
KS_API void ks_db_ply(ks_ply **ply);
/* 1 when P lies on the span within KS_tol_dist, its parameter into *t.
 * The capsule-tree search is not available yet: answers 0 with *err 2. */
KS_API int ks_pt_on_ply(ks_ply *ply, const double *P, double *t, int *err);

KS_END_DECLS

#endif
