/* Control points of interpolating splines: the polyline through a chain of
 * points, and the cubic spline through a chain of points at its knots with
 * given end tangents or natural (zero second derivative) ends.
 *
 * A cubic spline here has its knots already set; its control points
 * P(0) .. P(s + 2) sit on node0 .. the node two after noden (s spans).  The
 * interpolation condition at the knot u(i + 1) of node N + i + 1 (N the
 * spline's node cursor) is the tridiagonal row
 *     sub[i] P(N+i+1) + diag[i] P(N+i+2) + sup[i] P(N+i+3) = Q(i+1),
 * the three factors being the cubic B-splines that do not vanish at that
 * knot.  End code 3 asks for a natural end; codes 1 (start) and 2 (end), or
 * 3 for both in ks_set_cub_end_coef_soe, ask for a given tangent there.
 *
 * Only ks_set_cub_int_coef_soe allocates (three scratch arrays, freed before
 * it returns); nothing here keeps state or calls the error hook.  Every
 * chain given must hold the nodes or cells a function reads, and every
 * control point read or written must exist. */
#ifndef KS_NUMERICS_CUBIC_INTERPOLATION_H
#define KS_NUMERICS_CUBIC_INTERPOLATION_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Copies the dim coordinates of the n points of the chain from pts into the
 * control points of n consecutive nodes from the spline's node cursor on
 * (the control points of a degree-1 interpolant).  Nothing for a null bs or
 * n <= 0; the copy stops early where either chain ends. */
KS_API void ks_set_lin_coef(ks_spline *bs, int n, ks_cpoint *pts);

/* Sets the two control points at each end of the cubic spline bs (nothing
 * when bs is null): node0's control point = P0 and the next one
 * P0 + ((u1 - u0)/3) T0 when type is 1 or 3, else P0; the last control point
 * (two nodes after noden) = P1 and the one before it P1 - ((ue - ue1)/3) T1
 * when type is 2 or 3, else P1.  u0, u1 are the knots of node0 and the node
 * after it, ue, ue1 those of noden and the node before it; T0 and T1 are
 * derivatives with respect to the spline parameter and are read only when
 * used.  Without a tangent the neighbour is left equal to the end point as a
 * placeholder. */
KS_API void ks_set_cub_end_coef_soe(ks_spline *bs, const double *P0, const double *T0,
                                    const double *P1, const double *T1, int type);
/* ks_set_cub_end_coef_soe with type 3. */
KS_API void ks_set_cub_end_coef(ks_spline *bs, const double *P0, const double *T0,
                                const double *P1, const double *T1);

/* The n x n tridiagonal coefficients of cubic interpolation at the knots of
 * the n nodes after node, reading the knots from the node before node to the
 * node n + 2 after it.  end0 = 3 folds a natural end into row 0, end1 = 3
 * into row n - 1.  *err = 0, or 1, 2, 3, 4 (the last one met stands) when a
 * denominator of the B-spline values (1, 2) or of the start or end fold
 * (3, 4) is below KS_tol_mach in magnitude; it is then taken as 1 and the
 * rows are filled to the end.  Nothing but *err = 0 when n <= 0 or node is
 * null. */
KS_API void ks_set_tri_diag_soe(int n, ks_cnode *node, double *sub, double *diag, double *sup,
                                int end0, int end1, int *err);
/* ks_set_tri_diag_soe with end0 = end1 = 1 (no fold). */
KS_API void ks_set_tri_diag(int n, ks_cnode *node, double *sub, double *diag, double *sup,
                            int *err);

/* Fills the interior control points of the cubic spline bs so that it passes
 * through the n points of the chain from pts at the knots of the n nodes
 * after its node cursor N (normally node0; node0 when the cursor is null).
 * The end control points must have been set by ks_set_cub_end_coef_soe with
 * tangents for the ends whose code is not 3.  The n unknowns P(N+2) ..
 * P(N+n+1) are solved (the single one directly when n = 1); then end0 = 3
 * places P(N+1) on the segment from P(N) to P(N+2) and end1 = 3 the control
 * point after noden on the segment between its neighbours, so that the
 * second derivative vanishes at that end (over a single span with both ends
 * natural the two are placed together, giving the straight segment).
 * *err = 0 on success; 1 when a knot denominator was negligible (the
 * solution is still written), or when the scratch arrays could not be had
 * (the spline is then left untouched); 2 when the system proved singular
 * (a pivot below KS_tol_mach taken as 1).  Nothing when bs is null. */
KS_API void ks_set_cub_int_coef_soe(ks_spline *bs, int n, ks_cpoint *pts, int end0, int end1,
                                    int *err);

KS_END_DECLS

#endif
