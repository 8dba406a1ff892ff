/* Questions about loops, faces and shells asked by the booleans and the face
 * and shell edits: neighbours of a loop, points on trimming edges, open
 * edges, the true end of an edge, and untrimmed faces. */
#ifndef KS_BOOLEAN_TOPOLOGY_QUERIES_H
#define KS_BOOLEAN_TOPOLOGY_QUERIES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Where a point was found on a trimming edge: the edge and the parameter
 * on its 3-D curve (its own or its twin's). */
typedef struct ks_te_hit {
    ks_tedge *te;
    double t;
} ks_te_hit;

/* The number of the loop's trimming edges that have a twin other than
 * themselves; *other_bnd (when given) is set to 1 when some twin lies in
 * another loop, else 0.  0 for a null loop. */
KS_API int ks_q_bnd_has_neigh(ks_boundary *bnd, int *other_bnd);

/* Whether P lies within KS_tol_dist of the 3-D curve (own or twin's) of a
 * trimming edge of the loop, the edges taken in ring order: 2 at an end of
 * the first curve met, 1 inside it, 0 on none.  The edge and the curve
 * parameter (at an end, the end parameter) go into *hit, which is {null, 0}
 * when there is none.  *err is set to 0; when the point-on-curve test fails
 * it is set (1) and 0 is answered at once.  A null or non-finite P answers
 * 0 with *err 1. */
KS_API int ks_q_pt_on_e_of_b(const double P[3], ks_boundary *bnd, ks_te_hit *hit, int *err);

/* ks_q_pt_on_e_of_b over the face's loops in ring order, stopping at the
 * first hit. */
KS_API int ks_q_pt_on_e_of_f(const double P[3], ks_face *face, ks_te_hit *hit, int *err);

/* The number of the face's open edges: trimming edges holding a 3-D curve
 * of their own, without twin and not collapsed on a pole.  With first_only
 * set, 1 at the first one found.  0 for a null face and as soon as a loop
 * without edges is met. */
KS_API int ks_n_face_null_twin(ks_face *face, int first_only);

/* The sum of ks_n_face_null_twin over the shell's faces; with first_only
 * above 0, 1 as soon as one open edge is found.  0 for a null shell. */
KS_API int ks_n_sh_null_twin(ks_shell *shell, int first_only);

/* 1 when the parameter t of the trimming edge lies at the end where the
 * edge leaves its loop in the face's orientation, else 0.  t is taken on
 * the edge's 3-D curve (its twin's when it has none, else on its pedge): n
 * is 1 when t lies nearer the curve's end than its start, and the answer is
 * n when the edge's revedge flag equals the face's flipnorm flag, else
 * 1 - n.  0 for a null edge, one without face or without any curve. */
KS_API int ks_at_true_end(double t, ks_tedge *te);

/* 1 when the loop is the natural boundary of the surface: at most four
 * trimming edges, each with a straight one-span pedge, whose 3-D curves
 * (own or twin's; one spline of the surface's dimension) end at corners of
 * the surface's domain, each joining two neighbouring corners unless the
 * surface is closed, periodic or has a pole.  Edges without any 3-D curve
 * are not matched.  Else 0, also for null arguments. */
KS_API int ks_q_bnd_eq_srf(ks_boundary *bnd, struct ks_surface *srf);

/* 1 when the face has exactly one loop, an outer one (btype 0), that is the
 * natural boundary of its surface (an untrimmed face); else 0. */
KS_API int ks_q_f_bnd_eq_srf(ks_face *face);

KS_END_DECLS

#endif
