/* Where a trimming edge of one face runs with respect to a face of the other
 * side at a crossing, and what that means for the intersection curve of the
 * two faces there. */
#ifndef KS_BOOLEAN_EDGE_FACE_CLASSIFICATION_H
#define KS_BOOLEAN_EDGE_FACE_CLASSIFICATION_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* One answer of ks_e_wrt_f. */
typedef struct ks_ewf_answer {
    int present; /* 1: the intersection curve leaves (exit), resp. enters
                  * (entry), the edge's face here */
    int on_edge; /* 1: the point is taken as lying on the classified edge */
    int side;    /* -1, 0 or 1, set only where the edge lies in F or along
                  * one of F's boundary edges; -1 inverts the orientation of
                  * the new trimming edge on the edge's face */
} ks_ewf_answer;

/* Classifies the edge of face E through a transversal crossing with face F
 * for the intersection curve of E and F, run along s = nF x nE: whether it
 * leaves E here (*exit) and whether it enters E (*entry).
 *
 * te0 and P0 are the arriving tedge of E's loop and its crossing point, te1
 * and P1 the leaving ones (the same tedge and point twice for a crossing
 * inside an edge).  The head of each point's ring of face hits is the hit on
 * F; it gives F, the side codes of the edge before and after the point and,
 * along F's boundary, the boundary tedge.  The points' uv is on E's surface
 * and uv_twin on the surface of the face across the tedge.  nE and nF are
 * the unit normals of E and F with the faces' orientation applied; a is 0
 * when the edge belongs to side A and 1 for side B (handed to the
 * face-between test, which decides where the edge lies in F or along F's
 * boundary).
 *
 * Answers 0 after a classification, 1 when a face-between test failed (it
 * reported and set *err; the answers are then those the other tests
 * allowed).  1 on failure, reported as routine 6866, kind 904, value 2, with
 * location 1 (normals parallel or not usable, or an answer address null), 2
 * (an unusable turn at the vertex), 3, 5, 7 or 8 (the turn failed with code
 * 1, 2, 3 or 4), 10 (side codes unusable or missing), 13 or 14 (the arriving
 * or leaving tedge has no 3-D curve or no face), *err then holding 6866;
 * the answers are left as they were.  Where the arriving or leaving direction cannot be compared
 * with F's boundary edge the answer is 1 too, without report and with *err
 * untouched, but both answers are cleared. */
KS_API int ks_e_wrt_f(int a, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
                      const double nE[3], const double nF[3], ks_ewf_answer *exit,
                      ks_ewf_answer *entry, int *err);

/* 1 when D runs along the tedge at t (D.E'(t) > 0, E' the derivative of its
 * 3-D curve in the loop direction of its face), else -1.  0 when the tedge
 * has no face or no 3-D curve, or the product cannot be formed (derivative
 * not to be had, D or t not finite), reported as routine 6858, location 1,
 * kind 904, *err then holding 6858. */
KS_API int ks_e_on_e_dir(const double D[3], double t, ks_tedge *te, int *err);

/* A crossing at a vertex of a face on the seam of its surface names one of
 * the two boundary edges that meet there (B, at parameter bt of its 3-D
 * curve, one of the curve's ends), while an edge of the other side may run
 * on along the other one, the seam (a cylinder's seam vertex: the crossing
 * names the boundary circle, the other solid's edge runs up the seam
 * ruling).  Where direction T crosses B there at more than 60 degrees and
 * lies within half a degree of the edge of B's loop beyond that vertex
 * (next or prev, as the loop runs through it), and that edge is a seam (its
 * twin lies in the same face), it is answered, with its 3-D curve's
 * parameter at the vertex in *t; otherwise null (*t untouched). */
KS_API const ks_tedge *ks_e_beyond_vertex(const ks_tedge *B, double bt, const double T[3], double *t);

KS_END_DECLS

#endif
