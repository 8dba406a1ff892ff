/* Surfaces and faces fitted to point sets by the face-from-boundary-and-
 * shape engine. */
#ifndef KS_FIT_POINT_SET_SURFACES_H
#define KS_FIT_POINT_SET_SURFACES_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"
#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

struct ks_face;

/* Fits a bicubic surface to one set of n points (array of point pointers)
 * through the face driver below, without boundaries: weight 1, distance
 * tolerance tol (1000 KS_tol_dist below KS_tol_mach), angle tolerance
 * 0.001745, fraction (the share of the points that must lie within
 * tolerance; 1 outside [0, 1]), the fairing scale smoothing; psrf (may be
 * null, not taken over) is the parameter surface.  0 with the new surface
 * in *srf; 1 the face driver failed (also when it did not converge, for
 * bad arguments and when memory is refused); 2 it did not make exactly one
 * face (the host's abort hook asked to stop).  *srf is written only on
 * success. */
KS_API int ks_srf_cub_from_pt_set(int n, double **points, double tol, double fraction,
                                  double smoothing, ks_surface *psrf, ks_surface **srf);

/* As ks_srf_cub_from_pt_set; a given psrf must have degree at least 2 in u
 * and in v and must not be rational in u (else 1), and a copy of it is
 * also the start surface, with side_flags (four ints, sides v-min, u-max,
 * v-max, u-min, or null) passed on; without psrf side_flags are not used. */
KS_API int ks_srf_from_pts_and_psrf(int n, double **points, double tol, double fraction,
                                    double smoothing, ks_surface *psrf, int *side_flags,
                                    ks_surface **srf);

/* The face-from-boundary-and-shape engine.  nbnd boundaries, boundary i of
 * bcounts[i] members bcurves[i][0 ..] (curves or trimming edges in chain
 * order up to direction), with per-boundary arrays b4 (trimming flags,
 * default 1), b5 (weights, default 1), b6 (sample densities), first
 * (distance tolerances) and last (angle tolerances), each may be null;
 * nbnd 0 with null boundary data for none.  nsets shape sets: counts[k]
 * points points[k][0 ..] (point pointers), optional normals[k], and
 * per-set weights (default 1), dist_tols (default 1000 KS_tol_dist; 0:
 * the points are met exactly), angle_tols (default 0.001745; 0: the
 * normals are met exactly) and fractions (default 1), any of these arrays
 * may be null; the (u, v) of every point come from projection onto the
 * parameter surface.  smoothing <= 0 means no fairing, else the fairing
 * term weighs 1e-4 * smoothing.  psrf: the parameter surface of the
 * projections (built from the data when null); start_srf: the initial
 * surface (neither taken over).  side_flags: four ints (sides v-min,
 * u-max, v-max, u-min: rows or columns of control points held, or a
 * negative entry holding that side's first corner on psrf's normal) or
 * null.  At most 20 iterations; refinement stops at 1200 span cells.
 *
 * 0 with *nfaces the number of faces made and *face the first face of
 * their ring (the caller owns the ring): the fitted surface as a face, cut
 * along every member of every trimming boundary.  1 a boundary member that
 * is neither a curve nor a trimming edge (or boundary data missing), a
 * positive set count with a null counts array, input that is not finite,
 * a failed split, or memory refused; 2 the members of a boundary do not
 * join end to end; 3 no iteration met every set's tolerances (no face);
 * another code is a failure of a fit.  On a failure no face is made.  0
 * without writing *nfaces and *face when the host's abort hook asked to
 * stop. */
KS_API int ks_face_from_bndry_shape(int nbnd, int *bcounts, ks_ob ***bcurves, int *b4,
                                    double *b5, double *b6, double *first, double *last,
                                    int nsets, int *counts, double ***points, double ***normals,
                                    double *weights, double *dist_tols, double *angle_tols,
                                    double *fractions, double smoothing, ks_surface *psrf,
                                    ks_surface *start_srf, int *side_flags, int *nfaces,
                                    struct ks_face **face);

/* The engine on nsets point sets of weight 1: per set counts[k] points
 * points[k][0 ..], optional normals[k] and uvs[k] (arrays of pointers; the
 * (u, v) are copied, a null uvs[k] has them projected onto psrf), and the
 * per-set dist_tols, angle_tols and fractions (each array may be null).
 * psrf, start_srf, side_flags (four ints) and limits may be null; limits
 * is five ints: iteration limit, span limits in u and v, refinement modes
 * in u and v (0 adaptive, > 0 uniform, < 0 never).  A call with limits
 * sets this driver's cell limit to maxu * maxv for every later call; a
 * call without uses 20 iterations, that cell limit (1200 at first) as both
 * span limits and as the limit of nu * nv, and adaptive modes.
 * deviation[0 .. 1]: the largest distance and normal deviation of the last
 * test (-1 when none ran).  On entry deviation[0] = -1, *converged = 0 and
 * *srf = null.  0 with the last fitted surface in *srf (also when
 * *converged is 0); 0 with *srf null when the host's abort hook asked to
 * stop; 1 a positive set count with a null counts array, bad input or
 * memory refused; another code when a fit fails (911: aborted while
 * conditions were added); no surface then. */
KS_API int ks_srf_from_psets_and_uv(int nsets, int *counts, double ***points, double ***normals,
                                    double ***uvs, double *dist_tols, double *angle_tols,
                                    double *fractions, double smoothing, ks_surface *psrf,
                                    ks_surface *start_srf, int *side_flags, int *limits,
                                    double *deviation, int *converged, ks_surface **srf);

/* The same with the retro fit, which fits the shape sets only and takes
 * the surface's derivatives from psrf (side_flags required; a psrf is
 * built from the data when none is given), and a cell limit of its own
 * (1200 at first, set by every call with limits). */
KS_API int ks_srf_from_psets_and_uv_retro(int nsets, int *counts, double ***points,
                                          double ***normals, double ***uvs, double *dist_tols,
                                          double *angle_tols, double *fractions, double smoothing,
                                          ks_surface *psrf, ks_surface *start_srf, int *side_flags,
                                          int *limits, double *deviation, int *converged,
                                          ks_surface **srf);

/* A surface fitted to the chain of nsets point sets starting at chain,
 * each with its uv in the block form of ks_al_pdps or null (then projected
 * onto psrf); the driver takes the set records over and frees them with
 * their uv, pw, nw and dev arrays on every return (the points and normals
 * stay the caller's).  psrf, start_srf, side_flags and limits (five ints
 * as above; without them 20 iterations, span limits 3000, adaptive modes)
 * may be null.  On entry *deviation = -1, *converged = 0, *srf = null; at
 * the end *deviation = the largest distance of the last test (-1 when none
 * ran: with one iteration the fit is not tested), *converged and *srf as
 * above.  0; -9 when the start surface already has 3000 or more span
 * cells; 1 bad input or memory refused; another code when a fit fails.
 * The host's abort hook is not polled. */
KS_API int ks_srf_from_psets_uv(int nsets, ks_pnt_set *chain, double smoothing, ks_surface *psrf,
                                ks_surface *start_srf, int *side_flags, int *limits,
                                double *deviation, int *converged, ks_surface **srf);

KS_END_DECLS

#endif
