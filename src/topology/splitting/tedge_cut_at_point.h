/* Division of a trimming edge at a 3-D point, and re-pairing of two
 * trimming edges that overlap along part of their length.
 *
 * A curve ending on a face's boundary inside a trimming edge needs that
 * edge (and its twin in the neighbouring face) cut exactly there, so the
 * shell stays closed and every piece keeps exactly one twin. */
#ifndef KS_TOPOLOGY_TEDGE_CUT_AT_POINT_H
#define KS_TOPOLOGY_TEDGE_CUT_AT_POINT_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* One piece of a trimming edge between division points, in the lists the
 * overlap test builds (not an object). */
typedef struct ks_te_piece {
    struct ks_te_piece *next, *prev; /* pieces of one tedge in loop order;
                                      * null links for a single piece */
    int match;      /* 1-based number of the coinciding piece of the other
                     * tedge, 0 for none */
    double dev;     /* largest deviation found between the matched pieces */
    double tp0, tp1; /* pcurve parameters of the start and end */
    double t0, t1;   /* edge-curve parameters of the start and end */
    double uv0[2], uv1[2];   /* uv points of the start and end */
    double duv0[2], duv1[2]; /* uv directions at the start and end */
    double P0[3], P1[3];     /* 3-D points of the start and end */
    double T0[3], T1[3];     /* 3-D directions, in loop order */
    struct ks_curve *crv;    /* piece of the edge curve's first spline made
                              * while matching; owned by the record */
} ks_te_piece;

/* Divides te at parameter t of its edge curve (own or twin's) so that the
 * cut lies on the 3-D point P; a twin is divided at the same place and the
 * four pieces re-paired, one twin each, every one with the continuity code
 * the pair had before.
 *
 * Answers the tedge of the loop that ends at the division point: te itself
 * after a division.  A t within KS_tol_knot of an end divides nothing and
 * answers the tedge ending there in loop order (te->prev at the start when
 * revedge is 0, te at the end; the other way round for revedge 1).
 *
 * Null when t is outside the edge's domain (error 6958, location 1, kind
 * 909, reported through the error hook) or te has no edge curve (6958,
 * location 2); null without a report when P does not lie on the edge and
 * its face within tolerance; null with *err set when a step fails (memory
 * refused included).  Null arguments and values that are not finite are
 * refused with *err 1 and nothing changed. */
KS_API ks_tedge *ks_te_div_at_pt(double t, ks_tedge *te, const double *P, int *err);

/* Finds where a cut of te at edge parameter t lies on the pcurve (*tp) and
 * in uv (uv, read as the start guess; duv its uv direction) for the 3-D
 * point P with direction T (dir 1 keeps T, any other value reverses it).
 * Pout and Tout receive the point and direction actually used; they may be
 * the arrays P and T.  1 when the cut is consistent: P within the edge's
 * tolerance of the surface, and the pcurve point near P on the surface.
 * Else 0 (outputs unspecified).  *err is set 0 on entry; it is non-zero
 * only for null arguments or values that are not finite. */
KS_API int ks_te_set_div_data(ks_tedge *te, double t, int dir, double tol, const double *P,
                              const double *T, double *tp, double *Pout, double *Tout,
                              double *uv, double *duv, int *err);

/* Cuts te at pcurve parameter tp and edge parameter t, both curves made to
 * pass there through uvP and P3 with the given incoming and outgoing
 * directions.  te keeps the first part in loop order; a new tedge after it
 * takes the second, with te's owner, e_tol, revedge, gcon, mono and pe_tol
 * and no twin.  te must hold its own edge curve.
 *
 * Copies of both curves are divided; te changes only when both divisions
 * gave two pieces.  *status is 0 after the cut and non-zero otherwise, te
 * then untouched: 1 for a parameter at or beyond an end of a curve, 2 for a
 * curve that cannot be edited there (not joined), -1 for memory refused,
 * bad arguments or a te without its own edge curve, the error of the
 * pedge preparation when that fails. */
KS_API void ks_te_split_lr(ks_tedge *te, double tp, double t, const double *uvP,
                           const double *uvDin, const double *uvDout, const double *P3,
                           const double *Din, const double *Dout, int *status);

/* Cuts teA and teB at each other's ends where one overlaps the other,
 * twins the pieces that coincide within tol, and lets one of each pair
 * give its edge curve to the other.  Both must hold their own edge curves.
 * Answers the number of twinned pairs; 0 for none, and 0 with *err set
 * after a failed projection, cut, coincidence test or re-parametrisation,
 * memory refused included (tedges already cut stay cut, each still sound
 * on its own). */
KS_API int ks_te_twin_overlap(ks_tedge *teA, ks_tedge *teB, double tol, int *err);

KS_END_DECLS

#endif
