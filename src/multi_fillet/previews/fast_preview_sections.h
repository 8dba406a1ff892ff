/* Quick display sections of a tube and of a rail wall with its wall fillet
 * at one rail parameter, straight from a chain of parameter-space rail
 * curves on the host's surfaces or faces, without a fillet header. */
#ifndef KS_MULTI_FILLET_FAST_PREVIEW_SECTIONS_H
#define KS_MULTI_FILLET_FAST_PREVIEW_SECTIONS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_curve;

/* The rail: count two-dimensional curves rails[] laid end to end in rail
 * parameter, curve i in the parameter plane of objs[order[i]] (a surface or
 * face, flips[] its offset sides).  reparam non-zero first maps the curves
 * onto [0, 1] in the shares of their lengths (in place) and the flip flags
 * are made to agree along the chain (in place).  A parameter past the last
 * curve is taken at that curve's end.  The frame there: point P, oriented
 * unit normal N, unit rail tangent T, B = N x T.
 *
 * Tube section: the full circle of radius r (or r_law's first coordinate at
 * u) about P + r (c1 N + c2 B) in the plane of (X, B), X = -N for kinds 0
 * and 1, N for kind 2.  Kind 1 (bump) keeps its range [0.25 - c1/4,
 * 0.75 + c1/4], kind 2 (groove) [0.25 + c1/4, 0.75 - c1/4], both in
 * *circle.  Kind 0 with trim puts the circle trimmed at the draft angle in
 * *arc, and with line a lead-out line of length line_len from the arc's end
 * in *line_out.  The outputs are nulled first and belong to the caller,
 * also when a later step fails.  0; -1 for a bad argument (nobjs or count
 * below 1, an order[] entry outside [0, nobjs), a null array or output, a
 * value that is not finite) or when the flip chain fails; -2 the frame
 * fails; -3 the trimming fails; -4 the lead-out line fails. */
KS_API int as_msf_fast_tube_xse(double u, int reparam, int nobjs, ks_ob **objs, int *flips,
                                int count, const int *order, struct ks_curve **rails, int kind,
                                double c1, double c2, double r, struct ks_spline *r_law,
                                int trim, int draft, double angle, const double D[3],
                                int reverse, int line, double line_len,
                                struct ks_spline **circle, struct ks_spline **arc,
                                struct ks_spline **line_out);

/* Rail wall section: the wall F at angle degrees from N toward B (or, with
 * dir_given, turned by angle from V made to agree with N by dir_mode 1 or
 * disagree by -1), *wall the line from P to P + h F (h or h_law's first
 * coordinate at u).  With fillet: the full circle of radius r (or r_law at
 * u) touching the wall and the tangent plane at P, on the side of T x F
 * (the other with flip_side), in *circle; trim 2 cuts it at the wall
 * contact into *arc, other trims at the draft angle; line adds the lead-out
 * line.  The rail and the outputs as for the tube.  0; -1 as for the tube;
 * -2 the frame or the wall direction fails; -3 the wall fillet cannot be
 * placed; -4 the trimming fails; -5 the lead-out line fails. */
KS_API int as_msf_fast_rWall_fil_xse(double u, int reparam, int nobjs, ks_ob **objs,
                                     int *flips, int count, const int *order,
                                     struct ks_curve **rails, double h,
                                     struct ks_spline *h_law, int dir_given, double angle,
                                     const double V[3], int dir_mode, int fillet,
                                     int flip_side, double r, struct ks_spline *r_law,
                                     int trim, int draft, double trim_angle,
                                     const double D[3], int line, double line_len,
                                     struct ks_spline **wall, struct ks_spline **circle,
                                     struct ks_spline **arc, struct ks_spline **line_out);

KS_END_DECLS

#endif
