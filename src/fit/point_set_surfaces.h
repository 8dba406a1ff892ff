/* Surfaces and faces fitted to point sets by the face-from-boundary-and-
 * shape engine. */
#ifndef KS_FIT_POINT_SET_SURFACES_H
#define KS_FIT_POINT_SET_SURFACES_H

#include "object/core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

struct ks_face;

/* Fits a bicubic surface to one set of n points (array of point pointers):
 * weight 1, distance tolerance tol (1000 KS_tol_dist below KS_tol_mach),
 * angle tolerance 0.001745, fraction (the share of the points that must lie
 * within tolerance; 1 outside [0, 1]), the engine's smoothing value;
 * psrf (may be null, not taken over) is the parameter and start surface.
 * 0 with the new surface in *srf; 1 the fit failed; 2 it did not make
 * exactly one face.  *srf is written only on success.
 *
 * Not available in this build: always answers 1, *srf untouched. */
KS_API int ks_srf_cub_from_pt_set(int n, double **points, double tol, double fraction,
                                  double smoothing, ks_surface *psrf, ks_surface **srf);

/* The face-from-boundary-and-shape engine.  nbnd boundaries, boundary i of
 * bcounts[i] members bcurves[i][0 ..] (curves or trimming edges in chain
 * order), with per-boundary arrays b4 (trimming flags), b5 (weights), b6
 * (sample densities), first (distance tolerances) and last (angle
 * tolerances), each may be null; nbnd 0 with null boundary data for none.
 * nsets shape sets: counts[k] points points[k][0 ..] (point pointers),
 * optional normals[k], and per-set weights (default 1), dist_tols (default
 * 1000 KS_tol_dist; 0: distances not tested), angle_tols (default
 * 0.001745) and fractions (default 1), any of these arrays may be null.
 * smoothing <= 0 means none, else the smoothing term weighs
 * 1e-4 * smoothing.  psrf: the parameter surface of the projections;
 * start_srf: the initial surface (neither taken over).  side_flags: four
 * ints (sides v-min, u-max, v-max, u-min) or null.
 *
 * 0 with *converged 1 and the new face ring in *face; 1 a boundary count
 * without its arrays, a boundary member that is neither a curve nor a
 * trimming edge, or a positive set count with a null counts array; 2 the
 * members of a boundary do not join end to end; 3 not converged (no face);
 * another non-zero stage code on an error.  *converged is 0 and *face
 * untouched on any failure.
 *
 * Not available in this build: arguments that pass the checks answer 3. */
KS_API int ks_face_from_bndry_shape(int nbnd, int *bcounts, ks_ob ***bcurves, int *b4,
                                    double *b5, double *b6, double *first, double *last,
                                    int nsets, int *counts, double ***points, double ***normals,
                                    double *weights, double *dist_tols, double *angle_tols,
                                    double *fractions, double smoothing, ks_surface *psrf,
                                    ks_surface *start_srf, int *side_flags, int *converged,
                                    struct ks_face **face);

/* The engine on nsets point sets whose (u, v) are given: per set counts[k]
 * points points[k][0 ..], optional normals[k] and uvs[k] (arrays of
 * pointers; a null uv entry is projected onto psrf), and the per-set
 * dist_tols, angle_tols and fractions (each array may be null).  psrf,
 * start_srf, side_flags (four ints) and limits (iteration limit, span
 * limits in u and v, two refine modes) may be null.  deviation[0 .. 1]:
 * the largest distance and normal deviation of the last test (-1 when none
 * ran).  0 with the new surface in *srf (also when *converged is 0); 1 a
 * positive set count with a null counts array; another code when the fit
 * fails (no surface).
 *
 * Not available in this build: deviation[0] is set to -1 and *converged to
 * 0; the answer is 1 (the fit failed) and *srf is untouched. */
KS_API int ks_srf_from_psets_and_uv(int nsets, int *counts, double ***points, double ***normals,
                                    double ***uvs, double *dist_tols, double *angle_tols,
                                    double *fractions, double smoothing, ks_surface *psrf,
                                    ks_surface *start_srf, int *side_flags, int *limits,
                                    double *deviation, int *converged, ks_surface **srf);

KS_END_DECLS

#endif
