/* A smooth trimmed face over a closed loop of boundary curves: the members
 * of the loop are chained, sampled, and a bicubic surface is fitted to the
 * samples by least squares with strong fairing (the samples of trimming
 * edges also give the surface's normals there); the fit is repeated with
 * more knots until the caller's tolerances are met or the knot limit is
 * reached, and the face is cut out of the fitted surface along the loop. */
#ifndef KS_FIT_SMOOTH_FACE_SMOOTH_FACE_FROM_BOUNDARY_H
#define KS_FIT_SMOOTH_FACE_SMOOTH_FACE_FROM_BOUNDARY_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* One member of the loop, in chain order. */
typedef struct ks_smooth_face_seg {
    ks_ob *ob; /* the caller's member (read, never changed) */
    int type;  /* its class id: 12 curve, 25 trimming edge */
    int rev;   /* 1 when the chain runs against the member's direction */
    double t0, t1; /* the member's domain in chain direction: (-b, -a) for a
                    * reversed member with domain (a, b) */
    ks_curve *crv; /* copy of the curve, or of the trimming edge's 3-D curve
                    * (its twin's when it has none), running in chain direction */
    double P0[3], P1[3]; /* start and end point in chain direction */
    int n;               /* samples */
    double *t;  /* n parameters on the member (chain direction) */
    double *uv; /* 2n: (u, v) of each sample on the initial surface */
    double *P;  /* 3n: the sample points */
    double *N;  /* 3n: unit surface normals (trimming edges only, else null) */
} ks_smooth_face_seg;

/* The context of one attempt, built afresh for every attempt. */
typedef struct ks_smooth_face {
    int nseg;                  /* loop members */
    ks_smooth_face_seg *segs;  /* nseg records in chain order */
    ks_surface *isrf;  /* initial surface: the Coons surface of the loop or a copy of plane */
    ks_surface *plane; /* bilinear plane through the samples' principal axes, or null */
    ks_surface *fsrf;  /* start surface, then the fitted one */
    ks_curve *bcrv;    /* the loop as one closed curve */
    ks_face *face;     /* the resulting face */
} ks_smooth_face;

/* Fills the closed loop of the members of list (curves and trimming edges
 * in any order and direction, read from the list's cursor once round) with
 * one smooth face.  knots = {start, step, max}: the first attempt uses the
 * knot count a = start (a - 1 evenly spaced knots added per direction), each
 * further attempt a + step; none follows an attempt with a >= max, nor the
 * first when step <= 0.  On input *pos_tol is the largest allowed distance
 * of the fitted surface from a boundary sample and *nrm_tol the largest
 * allowed length of the difference between the surface's unit normal and a
 * trimming edge's unit normal; on output they hold the deviations of the
 * last fitted surface (1e10 when no surface was measured).  Tolerances
 * missed at the knot limit are no failure: the face is made and the
 * deviations are returned for the caller to judge.  A fit whose system
 * cannot be solved (or that the host's abort hook stops) keeps the start
 * surface, and its deviations are measured as for any other.
 *
 * Every member gets a x a / (number of members) + 30 samples, a setting
 * kept process-wide (50 at load): an attempt with a = 0 uses the count left
 * by the last one.  Not re-entrant.
 *
 * *face receives the new face (the caller's), null on failure.  Results:
 * 0 a face was made; -1 face is null; -2 list is null; -3 knots, pos_tol or
 * nrm_tol is null or a tolerance is not a number; 1 the members do not form
 * one closed chain (also for a member that is neither a curve nor a trimming
 * edge with a 3-D curve and a face surface) and the tolerances are not
 * written; 2 the principal axes of the samples failed; 3 the copy of the
 * plane failed; 4 no start surface; 5 the members' curves failed to chain
 * into one curve; 6 no face was cut from the fitted surface; 7 an
 * allocation was refused, or a sample could not be evaluated or placed on
 * the initial surface (nothing is kept).  After 2 to 7 the tolerances
 * receive the deviations of the last measured attempt (1e10 when none). */
KS_API int smooth_face_from_bndry(ks_list *list, const int *knots, ks_face **face,
                                  double *pos_tol, double *nrm_tol);

KS_END_DECLS

#endif
