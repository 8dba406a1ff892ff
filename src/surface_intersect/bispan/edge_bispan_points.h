/* Crossings of bispan edges with the touching bispans of the other surface.
 *
 * After the two bispan trees are prepared, the four edge curves of every
 * leaf bispan of srfA are intersected with each touching leaf bispan of
 * srfB, then those of srfB with the touching leaves of srfA.  The crossings
 * (ks_csxd_eps: t on the edge curve, uv on the other bispan) are kept on the
 * touching link, one ring per edge of the link's own leaf, for the
 * distribution stage.  Only edges a leaf owns (edge_on) are intersected, so
 * an edge shared by two leaves is done once.  Sub-results shared between
 * bispans (corners on bispans and edges, edge/edge crossings) go through the
 * vertex/edge cache on hspsp->ve.
 *
 * Edges of a bispan [u0, u1] x [v0, v1]: 0 (v = v0, along u), 1 (u = u1,
 * along v), 2 (v = v1, along u), 3 (u = u0, along v), each running with its
 * rising parameter; the point at t of edge i has uv (t, v0), (u1, t),
 * (t, v1), (u0, t).
 *
 * Failure codes in *err: -1 when the host's abort hook asked to stop (polled
 * once per leaf), 1 when memory was refused (a cache record or a cached
 * result) or a routine called here reported 1, and whatever other code a
 * called intersection routine reports.  Nothing is reported to the error
 * hook.  After a failure what was made stays in the cache and on the links,
 * to be freed with them. */
#ifndef KS_SURFACE_INTERSECT_EDGE_BISPAN_POINTS_H
#define KS_SURFACE_INTERSECT_EDGE_BISPAN_POINTS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Makes an empty cache on hspsp->ve (a cache already there is freed first)
 * and runs both passes below, the second unless the first set *err.  The
 * results are the exbi rings of every touching link of both trees; the
 * cache stays on hspsp->ve for ks_xss_db_ve or ks_db_Hspsp_contents.
 * Returns 0; *err as above (1 when the root cannot be had). */
KS_API int ks_xss_g_exbi_all(ks_Hspsp *hspsp, double tol, int *err);

/* Edges of srfA's leaves against srfB's touching bispans (ks_xss_g_exbi_eB:
 * edges of srfB against srfA's).  The tolerance of the intersections is
 * KS_tol_dist + tol.  *found is set to 0; with stop_at_first non-zero the
 * pass ends at the first crossing that is transversal (all three direction
 * flags set, not parallel) and within tol (not widened): *found 1, uvA its
 * parameters on srfA, uvB on srfB.  A cache is made on hspsp->ve when there
 * is none.  Returns 0. */
KS_API int ks_xss_g_exbi_eA(ks_Hspsp *hspsp, double tol, int stop_at_first, int *found,
                            double *uvA, double *uvB, int *err);
KS_API int ks_xss_g_exbi_eB(ks_Hspsp *hspsp, double tol, int stop_at_first, int *found,
                            double *uvA, double *uvB, int *err);

/* 1 when the closed forms may intersect the edge curve crv with the patch
 * srf: never for a procedural curve; a plane (1) or planar quadrilateral
 * (21) patch always; a cylinder, cone, sphere or torus (2 to 5) patch when
 * the curve's degree is below 3; else 0. */
KS_API int ks_q_Bez_biBez_spec(ks_spline *crv, ks_surface *srf);

/* Sets the special form of a Bezier edge curve cut (along u when along_u is
 * non-zero) from a surface of analytic type stype: a plain degree-1 curve is
 * a line; on a cylinder, cone, sphere or torus any other edge a circle; on a
 * surface of revolution a rational quadratic edge along v a circle;
 * otherwise the form is cleared.  Nothing for a null curve. */
KS_API void ks_Bez_from_biBez_set_type(ks_spline *crv, int along_u, int stype);

KS_END_DECLS

#endif
