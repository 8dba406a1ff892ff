/* Ordering of the crossings of a face pair: sorting by a key of their
 * points, ordering two crossings along the intersection, and finding the
 * partner of a start crossing on a closed plane curve. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_CROSSING_ORDER_H
#define KS_BOOLEAN_CLOSED_FORMS_CROSSING_ORDER_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Sort key of a crossing from its 3-D point. */
typedef double (*ks_xff_key_fn)(void *data, const double *V);

/* Sorts items[0 .. n - 1] into ascending key(data, point) by heap sort.
 * The array, key and data sit in module statics during the sort: not
 * re-entrant.  Nothing for n < 2 or null arguments. */
KS_API void ks_xff_sort_pts(ks_ffxd **items, ks_xff_key_fn key, void *data, int n);

/* Orders X and Y along the intersection: d = (Y.P - X.P).X.D, negated when
 * same_flip is 0; *first = X and *second = Y when d > 0, else the
 * opposite. */
KS_API void ks_xff_dir_chk(int same_flip, ks_ffxd *X, ks_ffxd *Y, ks_ffxd **first,
                           ks_ffxd **second);

/* 1 when X lies on a closed curve in the plane through O with unit normal
 * n: |(X.P - O).n| <= tol, |X.D.n| <= dirtol and x^2 + y^2 >= tol^2 with
 * x = (X.P - O).e1, y = (X.P - O).e2; *angle is then atan2(y, x) in
 * [0, 2 pi).  Else 0 (also for null or non-finite input). */
KS_API int ks_q_ffxd_on_cpl(const ks_ffxd *X, const double *O, const double *e1,
                            const double *e2, const double *n, double tol, double dirtol,
                            double *angle);

/* The end crossing that closes the piece starting at X on that plane
 * curve: among the other crossings Y of pair with a positive start/end
 * code that pass ks_q_ffxd_on_cpl, Y's angle counts as 2 pi when Y has X's
 * vertex id and otherwise only when above 0; the smallest angle wins (the
 * first met on ties).  Answers it with its angle in *angle; null and 0
 * when there is none. */
KS_API ks_ffxd *ks_xff_f_end_cpl(const ks_ffxd *X, const double *O, const double *e1,
                                 const double *e2, const double *n, double tol, double dirtol,
                                 ks_fAfBxd *pair, double *angle);

KS_END_DECLS

#endif
