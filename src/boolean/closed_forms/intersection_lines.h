/* Straight intersection pieces: pairing the crossings of a face pair along
 * a line and building the twin trimming edges of one straight piece. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_INTERSECTION_LINES_H
#define KS_BOOLEAN_CLOSED_FORMS_INTERSECTION_LINES_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* The line through P with unit direction D.  A crossing X lies on it when,
 * with v = X.P - P, b = |v|, c = v.D: b^2 - c^2 <= tol^2 max(b^2, 1) and
 * X.D.D >= cosmin.  Every start crossing (negative start/end code) on the
 * line, in ring order, is paired with the end crossing on the line whose
 * line parameter exceeds its own by more than KS_tol_dist and is the
 * smallest (the first met on ties), and ks_tedl_ffxd_lin builds that
 * piece.  0; 1 when memory is refused (the pieces of this call are then
 * taken out of the rings again). */
KS_API int ks_tedls_linear(ks_fAfBxd *pair, const double *P, const double *D, double tol,
                           double cosmin, int gcon, int lhsA, int rhsA, int lhsB, int rhsB,
                           KS_TEDL **ringA, KS_TEDL **ringB);

/* The straight piece from X to Y: a 3-D line on [0, |Y.P - X.P|], uv lines
 * on both surfaces (the exact conic on a planar bilinear patch, surface
 * type code 21), twin trimming edges with edge tolerances from the
 * distances of the points from the surfaces at their uv, and one KS_TEDL
 * record appended to each ring (A's with lhsA, rhsA, B's with lhsB, rhsB).
 * 0, also when nothing is added because the points are closer than
 * KS_tol_dist or a curve cannot be made; 1 when memory is refused (nothing
 * added). */
KS_API int ks_tedl_ffxd_lin(ks_ffxd *X, ks_ffxd *Y, int gcon, int lhsA, int rhsA, int lhsB,
                            int rhsB, ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB);

KS_END_DECLS

#endif
