/* Plane crossings by local Newton iteration: where the 3-D image of a
 * parameter-space curve or spline on a surface crosses a plane, and the point
 * common to two surfaces and a plane.  The plane is given by a point P and a
 * unit normal N (3 doubles each).
 *
 * None of these allocates or calls the error hook; failure is the zero or
 * negative result.  Surfaces stored in bi-power form (KS_POWER, KS_POWER01)
 * are evaluated on their current bispan, every other surface by the general
 * evaluator.  All work records are on the stack. */
#ifndef KS_SURFACE_INTERSECT_PLANE_CROSSINGS_H
#define KS_SURFACE_INTERSECT_PLANE_CROSSINGS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The parameter *t at which the image on srf (3-D) of the parameter-space
 * curve pcrv (2-D) crosses the plane, from the start *t.  Newton steps on the
 * residual (P - S) . N inside the curve's domain; a step leaving the domain
 * stops at its end, and from the end of a closed curve jumps once to the
 * other end; once the residual changes sign after more than five steps the
 * root is bracketed and found by Brent's method.  The number of steps when
 * the residual fell below tol, else 0 (the curve runs in the plane, an open
 * curve leaves its domain, no convergence in 17 steps).  *t, uv (2 doubles)
 * and X (3 doubles) always receive the last iterate, its uv point and its
 * surface point, also on failure; only a call with a missing argument, a
 * non-2-D curve or a non-3-D surface (result 0) leaves them alone. */
KS_API int ks_x_pecrv_pln_it(ks_surface *srf, ks_curve *pcrv, double *t, const double *P,
                             const double *N, double *uv, double *X, double tol);

/* The same for one parameter-space spline pbs: a step beyond a domain end
 * from that end jumps to the other end, whatever the spline's form.  The
 * step count on success, 0 otherwise; *t, uv and X are written only on
 * success. */
KS_API int ks_x_pebs_pln_it(ks_surface *srf, ks_spline *pbs, double *t, const double *P,
                            const double *N, double *uv, double *X, double tol);

/* The point X (3 doubles) common to the surfaces of the records sdA and sdB
 * (3-D) and the plane, from the records' uv, which are moved by every step
 * (periodic wrap, then clamping into the box in the record's aux slot, a
 * 2-D ks_mmbox, or without one into the domain).  Each iteration intersects
 * the two tangent planes with the cutting plane and steps both surfaces
 * towards that point.  The iteration number (1 .. 17) when X lies within
 * tol of both surface points evaluated at the start of that iteration; 0
 * when a normal or direction degenerates, an evaluation fails or after 17
 * iterations; -1 when the two tangent planes are parallel; -2 when the line
 * common to them is parallel to the cutting plane; -3 when no uv step can be
 * found on a surface.  The records' P, Su, Sv (and N when given) hold the
 * last evaluation; X the last candidate point whenever one was formed. */
KS_API int ks_x_sspl_it(ks_srfd *sdA, ks_srfd *sdB, const double *P, const double *N, double *X,
                        double tol);

KS_END_DECLS

#endif
