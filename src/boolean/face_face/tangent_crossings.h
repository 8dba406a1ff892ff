/* Face/face data at crossings where the crossed face and the face of the
 * crossing edge touch tangentially (tangency code 1 or -1) or overlap (code
 * 2 or -2), and the classifications of the edge that serve them. */
#ifndef KS_BOOLEAN_TANGENT_CROSSINGS_H
#define KS_BOOLEAN_TANGENT_CROSSINGS_H

#include "boolean/classification/edge_face_classification.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_spoint;

/* One answer of ks_e_wrt_f_tan2: two slots, slot[0] for the first and
 * slot[1] for the second.  Every slot with a non-zero present stands for
 * one record along the answer's branch direction, negated when present is
 * negative, so the two slots of one answer can give the two halves of one
 * branch. */
typedef struct ks_ewf_answer2 {
    ks_ewf_answer slot[2];
} ks_ewf_answer2;

/* 1 when V lies strictly inside the angle that turns from D1 to D2 about
 * N, else 0.  With s1 = N.(D1 x V): |s1| < KS_tol_machsqrt answers D1.V > 0;
 * otherwise s1 must be positive, then with s2 = N.(V x D2) the answer is
 * D2.V > 0 when |s2| < KS_tol_machsqrt, else s2 > 0.  0 for a null or
 * non-finite argument. */
KS_API int ks_dir_betw(const double V[3], const double D1[3], const double D2[3], const double N[3]);

/* The classification of an edge of face E through a point where E and the
 * crossed face F touch and their intersection leaves the point along one
 * branch direction D.  Arguments as for ks_e_wrt_f (a: 0 the edge is of
 * side A, 1 of side B; te0, P0 the arriving tedge of E's loop and its
 * crossing, te1, P1 the leaving ones, the same twice inside an edge), with
 * sideE and sideF the side codes (2 or -2) of E against F and of F against
 * E along D, nE and nF the oriented unit normals and gridE, gridF order-2
 * derivative triangles of E and F at the point.  present of an answer is 1
 * or -1: -1 means the record runs along -D.
 *
 * The result carries no meaning beyond failure: on failure the error hook is
 * called with routine 6869, kind 904, value 2 and location 1 (unusable
 * arguments or side codes), 2 (the turn at the vertex failed), 3 (a
 * face-between test failed) or 4 (the agreement with a boundary edge of F
 * failed), and *err is set. */
KS_API int ks_e_wrt_f_tan1(int a, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
                           const double D[3], int sideE, int sideF, const double nE[3],
                           const double nF[3], struct ks_spoint *gridE, struct ks_spoint *gridF,
                           ks_ewf_answer *exit, ks_ewf_answer *entry, int *err);

/* The same for a tangency with two branch directions D1 (for exit) and D2
 * (for entry).  Failures: routine 6870 with location 1 (a combination of
 * side codes without rule, or unusable arguments), 2 (turn), 3
 * (face-between test), 4 (boundary-edge agreement). */
KS_API int ks_e_wrt_f_tan2(int a, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
                           const double D1[3], const double D2[3], const double nE[3],
                           const double nF[3], struct ks_spoint *gridE, struct ks_spoint *gridF,
                           ks_ewf_answer2 *exit, ks_ewf_answer2 *entry, int *err);

/* Face/face records at a tangent crossing (code 1 or -1) of an edge or
 * corner of side A (ks_tef_to_ff_tan_A) or side B (ks_tef_to_ff_tan_B) with
 * the face of the other side named by the head face hit of the crossing
 * points: te0, P0 the arriving tedge and its crossing, te1, P1 the leaving
 * ones (the same twice for a crossing inside an edge), list the crossing
 * list of the edge's side, *V_count the run's vertex counter, ffxdh the
 * face/face data the records are filed in.
 *
 * 0, or the step at which it stopped without further records: 1 a face
 * cannot be evaluated, 2 no branch directions, 3 side codes not to be had,
 * 4 side codes other than 2 or -2 (equal curvatures), 5 and above a
 * classification or a uv direction failed, 6 memory was refused.  *err is
 * set by the failures of the routines called that set it, and by refused
 * memory; records filed before a stop stay. */
KS_API int ks_tef_to_ff_tan_A(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
                              ks_tefxdh *list, int *V_count, ks_ffxdh *ffxdh, int *err);
KS_API int ks_tef_to_ff_tan_B(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
                              ks_tefxdh *list, int *V_count, ks_ffxdh *ffxdh, int *err);

/* The same where edges or corners of both sides meet at the point: A's
 * arriving and leaving tedge with their crossings, A's crossing list, B's
 * arriving and leaving tedge with their crossings. */
KS_API int ks_tef_to_ff_tan_ee(ks_tedge *teA0, ks_tefxdp *PA0, ks_tedge *teA1, ks_tefxdp *PA1,
                               ks_tefxdh *listA, ks_tedge *teB0, ks_tefxdp *PB0, ks_tedge *teB1,
                               ks_tefxdp *PB1, int *V_count, ks_ffxdh *ffxdh, int *err);

/* Face/face records where a vertex of side A lies inside a face of side B
 * that overlaps A's face there (code 2; any other code: 1 without record).
 * Arguments as for ks_tef_to_ff_tan_A. */
KS_API int ks_tef_to_ff_ovl_V(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
                              ks_tefxdh *list, int *V_count, ks_ffxdh *ffxdh, int *err);

/* Face/face records where edges of both sides meet at a point of
 * overlapping faces (code 2; else 1 without record).  Arguments as for
 * ks_tef_to_ff_tan_ee. */
KS_API int ks_tef_to_ff_ovl_ee(ks_tedge *teA0, ks_tefxdp *PA0, ks_tedge *teA1, ks_tefxdp *PA1,
                               ks_tefxdh *listA, ks_tedge *teB0, ks_tefxdp *PB0, ks_tedge *teB1,
                               ks_tefxdp *PB1, int *V_count, ks_ffxdh *ffxdh, int *err);

KS_END_DECLS

#endif
