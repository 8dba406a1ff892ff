/* Loop operations of face splitting: splicing runs of trimming edges into
 * loops, the corner test at a vertex, exchanging the contents of two loops
 * or two faces, and the four ways a new edge enters a face (joining two
 * loops, a new loop with a new face, a slot off a loop, a slot loop).
 *
 * A run is a chain of trimming edges from a first to a last one linked by
 * `next`.  A boundary segment handed in as `seg` or `rev` is a loop record
 * whose te0 is the first edge of its run and whose run ends at te0->prev.
 * A new edge and its reversed copy are twins in one face with gcon -2 (a
 * slot) until they lie in two different loops. */
#ifndef KS_TOPOLOGY_LOOP_OPERATIONS_H
#define KS_TOPOLOGY_LOOP_OPERATIONS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Links the run p .. q between s and r: s->next = p, p->prev = s,
 * q->next = r, r->prev = q.  First the start of p's pcurve is moved onto the
 * end of s's pcurve and the end of q's pcurve onto the start of r's (the
 * first two coordinates of the end control points are overwritten); the
 * boxes of the changed splines, of both pcurves and of p's and q's loops
 * are dropped.  Nothing for a null argument. */
KS_API void ks_te_splice(ks_tedge *p, ks_tedge *q, ks_tedge *r, ks_tedge *s);

/* Whether newte, whose end `end` (0 start, 1 end, in its pcurve's sense)
 * lies at the end vertex of te, leaves that vertex inside the corner
 * between te and te->next: 1 inside (also at the tip of a slot, where te's
 * twin follows it), 0 outside, -1 when it cannot be told (null arguments,
 * missing 3-D curves, failed evaluations).  Measured in 3-D about the
 * surface normal at the vertex. */
KS_API int ks_q_te_corner(ks_tedge *te, ks_tedge *newte, int end);

/* The same test in the parameter plane on the pcurves; a new edge leaving
 * tangent to te or te->next is first turned onto that direction.  -1 also
 * when a copy cannot be made. */
KS_API int ks_q_te_corner_uv(ks_tedge *te, ks_tedge *newte, int end);

/* Exchanges the trimming-edge rings (each edge taking its new loop as
 * owner), the boxes and the btype of two loops.  Nothing for null. */
KS_API void ks_bnd_swap(ks_boundary *a, ks_boundary *b);

/* Exchanges the surfaces, the loop rings (each loop taking its new face as
 * owner) and the boxes of two faces.  Nothing for null. */
KS_API void ks_face_swap(ks_face *a, ks_face *b);

/* Joins the loop of teA (which stays) and the loop of teB (which is
 * deleted) through the run of seg, from the end of teA to the end of teB,
 * and the run of its reversed copy rev.  The joined loop runs teA, seg,
 * around teB's old loop to teB, rev, around teA's old loop.  It is a hole
 * when both loops were holes, else the face's outer loop.  seg and rev are
 * left empty (te0 null).  1; 0 for null arguments or when teA and teB lie
 * in one loop. */
KS_API int ks_f_jn_bnds(ks_boundary *seg, ks_boundary *rev, ks_tedge *teA, ks_tedge *teB);

/* `loop` becomes a hole of face (appended to its loop ring) and `outer` the
 * outer loop of a new face on a copy of the surface, placed right after
 * face in its shell.  The other holes of face that lie inside `outer` move
 * to the new face.  With shrink set the new surface is trimmed to its outer
 * loop's parameter box.  The edges of `loop` and their twins get gcon 1.
 * 1 (*err untouched); 0 when a point test reports an uncertain ray solve
 * (*err 1; the new face stays in place); 0 with *err 2 and nothing changed
 * for null arguments or when the new face cannot be made. */
KS_API int ks_f_spl_new_loop_t(ks_face *face, ks_boundary *loop, ks_boundary *outer, int shrink,
                               int *err);

/* Inserts the run of seg followed by the run of rev into the loop of te,
 * right after te; seg and rev are left empty.  1; 0 for null arguments. */
KS_API int ks_f_add_bnd_slot(ks_boundary *seg, ks_boundary *rev, ks_tedge *te);

/* Makes the run of seg followed by the run of rev a new slot loop of face
 * (btype 1, appended to the face's loop ring); seg is that loop, rev is
 * left empty.  1; 0 for null arguments. */
KS_API int ks_f_add_slot_loop(ks_face *face, ks_boundary *seg, ks_boundary *rev);

KS_END_DECLS

#endif
