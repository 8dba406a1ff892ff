/* Queries on trimming edges. */
#ifndef KS_TOPOLOGY_TEDGE_QUERIES_H
#define KS_TOPOLOGY_TEDGE_QUERIES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The face of the trimming edge's loop; null for a null edge or an edge
 * without loop. */
KS_API ks_face *ks_face_of_te(const ks_tedge *te);

/* The parameter-space curve (pedge) of the trimming edge; null for a null
 * edge or an edge without one. */
KS_API struct ks_curve *ks_pedge_of_te(const ks_tedge *te);

/* 0, or the side of the surface's domain on which the trimming edge is a
 * degenerate edge: 1 v-min, 2 u-max, 3 v-max, 4 u-min.  Only an edge with
 * neither 3-D curve nor twin, on a face with a surface, whose pedge is one
 * straight one-span 2-D spline can be one.  With strict set, the pedge must
 * also run with the natural parametrisation of that side (first knot to last
 * on sides v-min and u-max, last to first on v-max and u-min).  On a
 * non-zero answer the surface point of the side (the pole) goes into P when
 * P is given; the surface's span hint is reset to its first node. */
KS_API int ks_q_te_sing(const ks_tedge *te, int strict, double *P);

/* The face's surface; null for a null face. */
KS_API struct ks_surface *ks_srf_of_face(const ks_face *face);

/* The i-th face of the shell counting from 1 at face0 along next; null for
 * a null shell, i < 1, or a shell with fewer than i faces. */
KS_API ks_face *ks_face_no_sh(int i, const ks_shell *shell);

/* The next trimming edge of te's loop in the direction of the face's
 * orientation (along next, along prev when the face's flipnorm is set)
 * that has a 3-D curve (ks_edge_of_te not null).  The walk stops at a null
 * link, when it comes back to te or when it falls into a cycle that does
 * not pass through te, and then answers where it stopped (possibly te
 * itself).  Null for a null edge or one whose loop has no face.
 * ks_te_prev_true walks the opposite way. */
KS_API ks_tedge *ks_te_next_true(ks_tedge *te);
KS_API ks_tedge *ks_te_prev_true(ks_tedge *te);

/* Whether the loop is the natural boundary of its face's surface: four
 * trimming edges whose pedges start with a straight, one-span, unweighted
 * spline and run from corner to corner of the surface's domain, one side
 * each.  1 when they run counter-clockwise (v-min, u-max, v-max, u-min
 * sides forwards) and every pe_tol is 0; -1 when all four run backwards
 * with every pe_tol 0; 2 or -2 the same with some pe_tol not 0; 0
 * otherwise (also for mixed directions, a null loop or one without a face
 * or surface). */
KS_API int ks_q_bnd_nat(const ks_boundary *bnd);

KS_END_DECLS

#endif
