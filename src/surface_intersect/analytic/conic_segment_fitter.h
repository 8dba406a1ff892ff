/* Conic-segment fitter of traced surface/surface points: the chain of traced
 * points of an intersection curve (each with its 3-D point, unit tangent and
 * uv point and uv direction on both surfaces) becomes a rational cubic
 * spline of conic-like Bezier segments, each refined until it follows the
 * intersection within the tolerance.
 *
 * The segment record ks_qdata binds, by pointer, the caller's storage of a
 * segment's start, middle and end data; the traced-curve fitter uses the same
 * record with only the 3-D members bound.  All state lives in the caller's
 * records and the spline: the fitter is re-entrant. */
#ifndef KS_SURFACE_INTERSECT_CONIC_SEGMENT_FITTER_H
#define KS_SURFACE_INTERSECT_CONIC_SEGMENT_FITTER_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/analytic/conic_segments.h"

KS_BEGIN_DECLS

/* Segment types. */
#define KS_QD_GENERAL 0
#define KS_QD_STRAIGHT 1
#define KS_QD_PLANAR 2 /* the tangent rays meet */
#define KS_QD_SKEW 3   /* the tangent rays pass each other */

/* Segment record.  Every member except the type points to caller-owned
 * storage: points and tangents 3 doubles, uv points and uv directions 2,
 * parameters 1.  The ends of a child segment are the middle of its parent. */
typedef struct ks_qdata {
    int type;
    double *P0, *Pm, *P1;     /* start, middle and end point */
    double *T0, *Tm, *T1;     /* unit tangents there */
    double *t0, *tm, *t1;     /* spline parameters of start, middle and end */
    double *uv0A, *uv0B;      /* uv on surfaces A and B at the start */
    double *uvmA, *uvmB;      /* ... at the middle */
    double *uv1A, *uv1B;      /* ... at the end */
    double *d0A, *d0B;        /* uv directions on A and B at the start */
    double *dmA, *dmB;        /* ... at the middle */
    double *d1A, *d1B;        /* ... at the end */
} ks_qdata;

/* Binds the middle members and the three parameters; the caller binds the
 * ends directly.  Nothing for a null record. */
KS_API void ks_qd_spsp_init(double *Pm, double *Tm, double *uvmA, double *dmA, double *uvmB,
                            double *dmB, double *t0, double *tm, double *t1, ks_qdata *qd);
/* Bind the middle members and tm; answer the tm pointer (null for a null
 * record).  The two are the same binding under the names their callers
 * use. */
KS_API double *ks_set_Qm(double *Pm, double *Tm, double *uvmA, double *dmA, double *uvmB,
                         double *dmB, double *tm, ks_qdata *qd);
KS_API double *ks_qd_spsp_Qm_add(double *Pm, double *Tm, double *uvmA, double *dmA,
                                 double *uvmB, double *dmB, double *tm, ks_qdata *qd);
/* left takes the start of qd and its middle as end, right the middle as
 * start and the end of qd; the children's middle members are nulled, to be
 * bound by the caller, and their types set to 0. */
KS_API void ks_split_qdata(const ks_qdata *qd, ks_qdata *left, ks_qdata *right);
/* t0 = 0, t1 = |P0 Pm| + |Pm P1|, tm = t1 / 2. */
KS_API void ks_qd_plxsp_t(ks_qdata *qd);

/* Start estimate of a uv at fraction f of a segment: the point at f of the
 * 2-D cubic Bezier uv0, uv0 + (L/3) d0, uv1 - (L/3) d1, uv1 with
 * L = |uv1 - uv0|, or the linear interpolation when L / 3 < KS_tol_dist. */
KS_API void ks_qm_init_uv(double f, const double *uv0, const double *d0, const double *uv1,
                          const double *d1, double *uv);

/* 1 when Pm lies within tol of the start tangent line and of the end
 * tangent line and P0 and P1 both lie within tol of the middle tangent
 * line; else 0. */
KS_API int ks_q_line_qd(const ks_qdata *qd, double tol);
/* 1 when the segment is straight: all three points within KS_tol_dist of
 * each other; or Pm ahead of P0 along T0 and behind P1 along T1 by at least
 * KS_tol_dist, within tol of both tangent lines, and (unless the chord is
 * shorter than KS_tol_dist) its foot on the chord at least KS_tol_dist
 * inside both ends and within tol of Pm.  Else 0. */
KS_API int ks_q_qd_flat(const ks_qdata *qd, double tol);
/* type = rays + 1 when rays > 0 and ok; else 1 when ks_q_line_qd holds;
 * else 0.  Answers the type set, or the line test's answer. */
KS_API int ks_qd_spsp_qtype_set(int rays, int ok, ks_qdata *qd, double tol);
/* As ks_qd_spsp_qtype_set with the straightness test (ks_q_qd_flat) first. */
KS_API int ks_qd_qtype_set(int rays, int ok, ks_qdata *qd, double tol);

/* The one-segment rational cubic spline (dimension 3) of qd: its middle
 * point is put on both surfaces (sdA and sdB are work records, their uv
 * changed), its parameters become 0 .. chord-polygon length.  Null when no
 * middle point is found (err untouched), on an error (a degenerate normal
 * or direction at the middle point is reported through the error hook,
 * routine 5289, kind 904, which writes err; a refused allocation sets *err
 * to 2), for a null argument, unbound record members or a tolerance that is
 * not positive and finite. */
KS_API ks_spline *ks_bs_spsp_init(ks_srfd *sdA, ks_srfd *sdB, ks_qdata *qd, double tol, int *err);
/* Appends the segment of qd, which starts at bs's end, to bs: three new
 * control nodes on a new end knot, the old end knot of multiplicity 3; qd's
 * parameters move to start at the old end knot; the node cursor is left at
 * the old last node.  1, or 0 with bs unchanged when bs is not a 3-D
 * rational cubic, no middle point is found or an error is set (*err as for
 * ks_bs_spsp_init). */
KS_API int ks_bs_spsp_ext(ks_spline *bs, ks_srfd *sdA, ks_srfd *sdB, ks_qdata *qd, double tol,
                          int *err);
/* Refines the segment of bs at its node cursor, described by qd, splitting
 * it until every piece follows the intersection within tol.  1 when all
 * pieces fit; 0 when a middle point could not be placed, past depth 16, or
 * on an error, the spline then left as refined so far (a consistent spline)
 * and *err set for errors (as for ks_bs_spsp_init).  Start with depth 0. */
KS_API int ks_bs_spsp_fit(int depth, ks_spline *bs, ks_srfd *sdA, ks_srfd *sdB, double tol,
                          ks_qdata *qd, int *err);

KS_END_DECLS

#endif
