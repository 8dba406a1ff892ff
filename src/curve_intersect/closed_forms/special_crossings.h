/* Closed-form intersection of two splines within a tolerance when one of
 * them is a straight line or a circle.
 *
 * A spline counts as a line when it has degree 1, one span and no weights,
 * or when its curve type is KS_LINE; as a circle when its curve type is
 * KS_CIRCLE.  The other spline is walked span by span; each span pair whose
 * boxes come within eps yields a few candidate parameter pairs (closest
 * points, crossings, span ends), and those within eps become records of the
 * header's ring.  from and to of each new record follow from the distances
 * at the neighbouring candidates of the same span pair; -1 marks the ends
 * of the span pair, left to the merging of neighbouring records. */
#ifndef KS_CURVE_INTERSECT_SPECIAL_CROSSINGS_H
#define KS_CURVE_INTERSECT_SPECIAL_CROSSINGS_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Works on the current spline (cursor) of each of the header's curves,
 * with the header's eps.  1 when one of them is a line or a circle (the
 * results merged into the header's ring), 0 when neither is.  *err 0, or 1
 * when a span pair failed (dimensions differ, directions vanish, memory
 * refused); the answer is still 1 then, with every record that the other
 * span pairs gave. */
KS_API int ks_x_bs_bs_spec_eps(KS_XCC_HEADER *header, int *err);

/* 1 when bs counts as a straight line, else 0 (also for null). */
KS_API int ks_q_bs_spec_line(const ks_spline *bs);

/* Span loops.  G is the general spline; L the line, K the circle; swap
 * non-zero when G is the header's crvB.  *err 0, or 1 when a span pair
 * failed (the loop goes on).  Return 0. */
KS_API int ks_x_bs_line_eps(ks_spline *G, ks_spline *L, KS_XCC_HEADER *header, int swap, int *err);
KS_API int ks_x_bs_cir_eps(ks_spline *G, ks_spline *K, KS_XCC_HEADER *header, int swap, int *err);
/* G against the current span of K given as one Bezier span Ksp. */
KS_API int ks_x_bs_carc_eps(ks_spline *G, ks_spline *Ksp, KS_XCC_HEADER *header, int swap,
                            int *err);

/* Span-pair workers; each merges its records into the header's ring.  A
 * is the span of the header's crvA when swap is 0, of crvB otherwise.
 * *err 0; 1 dimensions differ; 2 a record's directions vanish (line/line,
 * Bezier/line), or the general fallback failed (Bezier/arc); 3 a record's
 * directions vanish (Bezier/arc); 4 memory refused.  Return 0. */
KS_API int ks_x_lin_lin_eps(ks_spline *A, ks_spline *B, KS_XCC_HEADER *header, int swap, int *err);
KS_API int ks_x_Bez_lin_eps(ks_spline *S, ks_spline *L, KS_XCC_HEADER *header, int swap,
                            int *err);
KS_API int ks_x_Bez_carc_eps(ks_spline *S, ks_spline *K, KS_XCC_HEADER *header, int swap,
                             int *err);

KS_END_DECLS

#endif
