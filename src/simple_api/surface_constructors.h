/* Surface constructors of the simplified interface: a bilinear patch on
 * four corners, the extrusion of a curve along a direction (tabulated
 * cylinder) and the ruled surface through a sequence of curves.  Common
 * codes: -1 null result pointer (otherwise the result is nulled first), -2
 * a null input, -99 the result fails ks_check while checking is on (it is
 * then deleted).  The inputs are never changed. */
#ifndef KS_SIMPLE_API_SURFACE_CONSTRUCTORS_H
#define KS_SIMPLE_API_SURFACE_CONSTRUCTORS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_shell;

/* The bilinear patch on the corners P0, P1, P2, P3 (3 doubles each) given in
 * order around it: a plane quadrilateral when they lie in a plane.  When
 * that order does not make a consistently oriented quadrilateral (the
 * triangles P0 P1 P2 and P2 P3 P0 turn opposite ways) the orders P0 P1 P3
 * P2 and then P0 P2 P1 P3 are tried; the last gives the patch transposed.
 * Two coinciding corners make a triangle.  -3 three corners coincide within
 * KS_tol_dist (P0 and P1 with P2 or P3, or P0 or P1 with both P2 and P3);
 * -4 no order gives a consistent quadrilateral, also for a coordinate that
 * is not finite; -5 no patch made (a reflex corner, corners in a line,
 * memory). */
KS_API int Ks_constr_srf_4pt(const double *P0, const double *P1, const double *P2, const double *P3,
                             struct ks_surface **srf);

/* The curve crv (anything Ks_convert_to_bs accepts, of dimension 3) swept by
 * length along the unit direction of V: u runs along the curve's spline over
 * its own domain, v over [0, 1] from the curve to its copy moved by length
 * V/|V| (a negative length sweeps the other way).  A KS_SURFACE when it is
 * tangent-continuous, else a KS_SHELL of its face split at the creases into
 * tangent-continuous faces.  -3 the dimension is not 3; -4 |length| <=
 * KS_tol_dist or not finite; -5 V is zero or not finite; -6 the curve does
 * not convert to a spline or holds values that are not finite; -7 the
 * extrusion failed; -8 no shell could be made. */
KS_API int Ks_constr_srf_tabcyl(ks_ob *crv, const double *V, double length, ks_ob **result);

/* The shell of ruled strips through the curves of list (a KS_CRVS_LIST or a
 * KS_LIST of anything Ks_convert_to_bs accepts), in their order; a curve
 * running against the one before it is taken reversed.  Strip i (from 0)
 * rules curve i to curve i + 1 with the rulings along u over [i, i + 1] and
 * the curves along v; the strips are joined edge to edge at the object
 * tolerance.  -3 neither class; -4 fewer than 2 members; -5 a member does
 * not convert to a spline or holds values that are not finite; -6 a strip
 * could not be built (the two splines cannot be made compatible, or memory
 * runs out); -7 a strip shares no edge with the strips before it
 * (coinciding or degenerate curves): no shell with strips missing is
 * handed out. */
KS_API int Ks_constr_srf_ruled(ks_ob *list, struct ks_shell **shell);

KS_END_DECLS

#endif
