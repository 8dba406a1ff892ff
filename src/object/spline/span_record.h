/* The record of one curve span for span-level tests: its Bezier,
 * homogeneous Bezier and power forms and its capsule tree. */
#ifndef KS_OBJECT_SPAN_RECORD_H
#define KS_OBJECT_SPAN_RECORD_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

struct ks_ss_tr;

typedef struct ks_ply {
    int dim;
    ks_spline *Bez;  /* one-span Bezier form: plain, or coordinates + weight */
    ks_spline *hom;  /* homogeneous Bezier form; Bez itself when not rational */
    ks_spline *pow;  /* power form (homogeneous when rational) */
    struct ks_ss_tr *tree;  /* capsule tree the record keeps, or NULL */
    int refs;        /* holds the record has on its kept tree; 1 when built */
} ks_ply;

KS_END_DECLS

#endif
