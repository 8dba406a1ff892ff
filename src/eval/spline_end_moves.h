/* The kernel that moves a spline end along its end polynomial piece: the
 * repeated insertion of the new end knot into the end span's window of
 * control points.  The end moves and trims built on it are in
 * curve/editing/spline_extend.h. */
#ifndef KS_EVAL_SPLINE_END_MOVES_H
#define KS_EVAL_SPLINE_END_MOVES_H

#include "core/api.h"

KS_BEGIN_DECLS

/* The kernel of ks_bs_xtd_left and ks_bs_xtd_right: inserts x m times
 * into the end span of a window of m + 1 control points P[-1] .. P[m-1] (n
 * doubles each, homogeneous for a rational spline) over the 2m knots
 * T[-m] .. T[m-1], the end span being [T[-1], T[0]].  Afterwards
 * P[0] .. P[m-1] are the control points of that piece re-expressed with the
 * end knot x of multiplicity m, and T[0] .. T[m-1] hold x.  x beyond T[0]
 * continues the piece.  P and T point at their entries of index 0.  The
 * caller sees that T[-m] .. T[-1] lie below x and the other knots above
 * T[-1] (or the mirror, knots read backwards). */
KS_API void ks_xtd_bs_comp(double **P, double *T, double x, int m, int n);

KS_END_DECLS

#endif
