/* Foot-point and distance iterations on surfaces: the parameter step rule
 * with periodic wrap and clamping, the tangent-plane step, and first-order
 * iterations for the foot of a point on a surface and for the point of a
 * surface/plane or surface/surface intersection curve nearest a point.
 *
 * The iterations work on a surface-data record (ks_srfd) over the caller's
 * storage: srf, uv (moved by every step), P (the surface point S), Su, Sv,
 * N and the derivative triangle spt over P, Su and Sv.  Its aux slot holds
 * the parameter box (ks_mmbox *, 2-D) the steps are clamped to, or null for
 * the surface domain widened by KS_tol_knot.  They allocate nothing, never
 * call the error hook, and stop after 17 passes.
 *
 * A tol <= 0 switches on the shrinking rule: an iteration whose steps still
 * shrink by more than a factor 4 per pass keeps going past the tolerance. */
#ifndef KS_QUERY_SURFACE_FOOT_H
#define KS_QUERY_SURFACE_FOOT_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* uv += duv; in a periodic direction the result is brought back into the
 * domain by whole periods; then each parameter is clamped into the box, or
 * without one into the domain widened by KS_tol_knot.  A step component that
 * is not finite is not applied. */
KS_API void ks_set_duv(double *uv, const double *duv, const ks_mmbox *box, ks_surface *srf);

/* The parameter step duv whose tangent-plane image Su du + Sv dv comes
 * nearest to P - S.  When the partials are dependent the longer one is used
 * alone.  1 when a step was found, 0 (duv = 0) when both |Su|^2 and |Sv|^2
 * are at most KS_tol_mach10. */
KS_API int ks_tanpl_duv(const double *P, const double *S, const double *Su, const double *Sv,
                        double *duv);

/* The foot of P on the record's surface from its uv: each pass projects P
 * onto the tangent plane at S (into Q) and steps there.  A positive tol is
 * raised to at least KS_tol_dist; a tol <= 0 is kept within KS_tol_dist of 0
 * and switches on the shrinking rule.  The pass count (> 0) on convergence,
 * with S, Su, Sv (and N) at the final uv; 0 on failure (normal or step
 * unavailable, no convergence), the record then at the last iterate. */
KS_API int ks_d_pt_srf_it(const double *P, ks_srfd *sd, double *Q, double tol);

/* The point nearest P on the intersection of the record's surface with the
 * plane through Pp with unit normal Np.  A tol <= 0 means KS_tol_dist with
 * the shrinking rule.  The pass count on convergence, S, Su, Sv and N then
 * at the final uv; 0 otherwise.  *err = 1 when the surface normal could not
 * be evaluated, else 0. */
KS_API int ks_d_pt_s_ipl_it2(const double *P, ks_srfd *sd, const double *Pp, const double *Np,
                             double tol, int *err);

/* The point Q nearest P on the intersection of the two records' surfaces;
 * both uv pairs move.  A tol <= 0 means KS_tol_dist with the shrinking rule.
 * The pass count when Q lies within tol of both surface points; 0 for
 * degenerate or parallel normals, a failed step or no convergence.  The
 * records keep the values of their last evaluation. */
KS_API int ks_d_pt_ss_it(const double *P, ks_srfd *sd1, ks_srfd *sd2, double *Q, double tol);

/* The signed distance from P to the analytic surface srf is recognised as,
 * from its property record: for a plane or planar patch (P - P0).N; for a
 * cylinder, cone, sphere or torus the distance to the surface, positive on
 * the side the surface normal points to.  *err = 0; *err = 1 and 0 returned
 * for any other type, a surface whose record cannot be built (it is built
 * and attached on first request) or a null argument. */
KS_API double ks_d_pt_srf_spec(const double *P, ks_surface *srf, int *err);

KS_END_DECLS

#endif
