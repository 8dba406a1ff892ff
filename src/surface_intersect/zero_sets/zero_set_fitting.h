/* Fitting the zero lines of a derived surface function into 3-D curves.
 *
 * After root gathering and resolution every point segment of a zero-set
 * header is a chain of root records in which each entry root (code -1) is
 * followed by the exit root (code 1) of the same bispan cell, the entry's
 * V_id naming the cell's derived patch.  Each such pair becomes one rational
 * cubic Bezier span between the two roots whose middle point lies on the
 * zero line; with refinement the span is halved at triple knots until it
 * passes within the fit tolerance of further points of the zero line.  The
 * pieces of one segment are joined into one 3-D KS_CURVE.
 *
 * The zero condition is solved in the surface's parameters on the derived
 * patch (a dimension-1 bi-Bezier patch): the derived record is a ks_srfd
 * whose surface is that patch and whose P, Su and Sv receive f, fu and fv;
 * the surface record is a ks_srfd over the zero-set header's surface (uv,
 * point, Su, Sv).  A piece is described by a ks_qdata record bound to the
 * two roots; only its surface-A uv members are used.
 *
 * Not re-entrant: the middle-point search alternates a process-wide search
 * side at every call, so the placement of middle points depends on earlier
 * calls; with the zero-set grid only one zero-set computation may run at a
 * time. */
#ifndef KS_SURFACE_INTERSECT_ZERO_SET_FITTING_H
#define KS_SURFACE_INTERSECT_ZERO_SET_FITTING_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* Clears the header's curve-segment ring (the segments there are freed)
 * and fits every point segment in ring order from pseg0: each 3-D curve
 * becomes a curve segment (end vertex ids of the segment's first and last
 * records, no parameter-space curves, their ss_tan codes, the segment's
 * side codes) appended to cseg0.  Stops at once when the error flag is set.
 * Answers the number of curve segments added; 0 for a null argument.  A
 * refused allocation sets *err to 2. */
KS_API int ks_zero_fit(KS_XSS_HEADER *zh, int fitflag, int *err);

/* The 3-D curve of one point segment: one piece per entry root followed by
 * an exit root (other than the segment's first record), pieces that fail
 * leaving gaps; neighbouring pieces merged, form marked not computed.  Null
 * when no piece was fitted, for a null argument, a tolerance that is not
 * positive and finite, or on an error (*err set). */
KS_API struct ks_curve *ks_zero_fit_cvseg(KS_XSS_HEADER *zh, double tol, ks_xss_ptseg *pseg,
                                          int fitflag, int *err);

/* One spline along the chain from the root x0 to the root x1 on the
 * surface srf (the zero-set header's homogeneous surface), refined when
 * fitflag is set.  Null for null or identical roots, a root whose V_id names
 * no derived patch, a piece whose middle point is not found, refinement that
 * fails, or an error. */
KS_API ks_spline *ks_zero_fit_bs_to_spsp(struct ks_surface *srf, ks_xssd *x0, ks_xssd *x1,
                                         double tol, int fitflag, int *err);

/* The first span of a piece: a new one-span 3-D rational cubic from P0 to
 * P1 through the middle point found on the zero line, on [0, |P0 Pm| +
 * |Pm P1|]; the record's type is set.  Null when the middle point is not
 * found or on an error (*err set; 2 when memory runs out). */
KS_API ks_spline *ks_zero_bs_init(ks_srfd *drv, ks_srfd *sd, ks_qdata *qd, double tol,
                                  int *err);

/* Appends the span of the piece qd (which starts where bs ends) to bs:
 * three control nodes sharing the new end knot, the node cursor on the new
 * span; qd's parameters are moved to continue the spline.  1; 0 with bs
 * unchanged when no middle point is found, bs is not a 3-D rational cubic,
 * or on an error (*err set). */
KS_API int ks_zero_bs_ext(ks_spline *bs, ks_srfd *drv, ks_srfd *sd, ks_qdata *qd, double tol,
                          int *err);

/* Refines the span at bs's node cursor, described by qd, halving it until
 * it passes within tol of middle points of its halves.  1 fitted; 0 when a
 * middle point is missing, past depth 160, or on an error (*err set).  The
 * cursor is left at the span's start node.  Start with depth 0. */
KS_API int ks_zero_bs_fit(int depth, ks_spline *bs, ks_srfd *drv, ks_srfd *sd, double tol,
                          ks_qdata *qd, int *err);

/* One refinement step of the span at bs's cursor; left and right are the
 * halves of its piece (left's end is the piece's middle) with middle storage
 * of their own.  Finds both halves' middle points and types; 1 when the
 * span passes within tol of the left middle, the piece's middle and the
 * right middle; otherwise splits the span at the piece's middle parameter
 * (three nodes of a triple knot inserted after the start node) and answers
 * 0; -1 when a middle point is not found or on an error (*err set). */
KS_API int ks_zero_bs_refine(ks_spline *bs, ks_qdata *left, ks_qdata *right, ks_srfd *drv,
                             ks_srfd *sd, double tol, int *err);

/* The middle point of a piece on the zero line: a Newton search along a
 * fixed uv direction from a start at fraction b of the piece's uv Hermite
 * curve, b = 1/2 first, then moved toward the current search side.  1 with
 * Pm, Tm, uvmA, dmA and tm written (the derived record's and the surface
 * record's uv at the point); 0 when four tries fail.  A degenerate uv chord
 * (no search direction) or a tangent that cannot be normalised is reported
 * (routine 7626, kind 904) and answers 0 with *err set. */
KS_API int ks_zero_Qm_set(ks_srfd *drv, ks_srfd *sd, ks_qdata *qd, int *err);

/* Newton search for f = 0 from uv along the direction dir, on the derived
 * record (its uv receives the steps, its P, Su and Sv the values).  The
 * number of evaluations on convergence (|f| < tol), 0 when a step leaves
 * the patch's domain, after 17 evaluations, or for a null argument. */
KS_API int ks_zero_iterate(ks_srfd *drv, const double *uv, const double *dir, double tol);

/* Binds the ends of the piece record to the roots: P0, T0, uv0A, d0A from
 * x0's V, dV, a.pV, a.dpV; the end from x1; the surface-B members null. */
KS_API void ks_zero_qd_init(ks_xssd *x0, ks_xssd *x1, ks_qdata *qd);

/* Halves a piece record at its middle: left runs from its start to its
 * middle, right from its middle to its end; the halves' middle members are
 * left null. */
KS_API void ks_zero_qd_spl(const ks_qdata *qd, ks_qdata *left, ks_qdata *right);

KS_END_DECLS

#endif
