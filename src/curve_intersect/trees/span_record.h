/* A curve span record for span-level tests: the span's Bezier, homogeneous
 * Bezier and power forms, each derived on first use and kept, and the span's
 * capsule tree. */
#ifndef KS_CURVE_INTERSECT_SPAN_RECORD_H
#define KS_CURVE_INTERSECT_SPAN_RECORD_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/spline/span_record.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/trees/capsule_tree.h"

KS_BEGIN_DECLS

/* A record of dimension dim with no forms, no tree and refs 1; NULL when
 * memory is refused. */
KS_API ks_ply *ks_bld_ply(int dim);
/* Gives the forms back to the temporary pool (Bez and hom once when they are
 * one object), lowers the kept tree's root count by refs (not below 0) and
 * offers the tree to ks_db_ss_tr, frees the record and nulls *ply.  A lender
 * clears the form pointers it lent first.  Null-safe. */
KS_API void ks_db_ply(ks_ply **ply);
/* The Bezier, homogeneous and power forms, derived from the others when
 * absent.  NULL for a null record, one without any form, or when a form
 * cannot be built for lack of memory. */
KS_API ks_spline *ks_Bez_ply(ks_ply *ply);
KS_API ks_spline *ks_Bezh_ply(ks_ply *ply);
KS_API ks_spline *ks_pow_ply(ks_ply *ply);
/* Builds into *ply the record of the span a curve-tree leaf names, its Bez
 * the span as a pool Bezier spline (special form 103; a spline stored
 * weighted gives hom instead).  When the leaf's box is still that of the
 * span's B-spline control points it becomes the box of the Bezier form, the
 * leaf's count 0 and the answer 1; else 0.  -1 (*ply NULL, leaf unchanged)
 * for a null or non-leaf node, a span that cannot be converted, or refused
 * memory. */
KS_API int ks_pdat_c_init(ks_box_tr *leaf, ks_ply **ply);
/* The span's capsule tree: the kept one (let go of when refs is 0, the
 * caller then owning it), else a new root over the span whose cap holds
 * the whole span, kept with count refs when refs is non-zero.  *err 0; NULL
 * for a null record; NULL with *err 1 when the record has no form or the
 * root or its cap cannot be built. */
KS_API ks_ss_tr *ks_tree_ply(ks_ply *ply, int *err);
/* 1 when P lies on the span within KS_tol_dist, its parameter into *t;
 * else 0.  *err 1 when the capsule tree (or the Bezier form it needs)
 * cannot be built, 2 when a node cannot be split or a refinement step is
 * refused memory; the answer is then 0.  A kept tree keeps the splits the
 * search made. */
KS_API int ks_pt_on_ply(ks_ply *ply, const double *P, double *t, int *err);

KS_END_DECLS

#endif
