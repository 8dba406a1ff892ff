/* Blend surface between two trimming edges of existing faces that follows
 * a point cloud in between. */
#ifndef KS_FIT_POINT_SETS_POINT_SET_BLEND_H
#define KS_FIT_POINT_SETS_POINT_SET_BLEND_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "fit/point_sets/point_set_regions.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A surface bridging the trimming edges tes[0] (A) and tes[1] (B) that
 * follows the cloud pset restricted by mode and region.  It starts as the
 * Coons patch of two compatible cubics fitted along the edges and two
 * cubic cross curves leaving the faces at the angles (a0, a1, b0, b1) in
 * radians (null: all 0; 0 leaves perpendicular to the edge in the face's
 * tangent plane, positive angles turn towards the edge tangent); the
 * engine then pulls it onto the cloud, holding along each edge its points
 * with the face normals (gcon 1; a negative gcon reads 1) and, for gcon 2
 * or more, rows of points marched into the face; gcon 0 asks nothing.
 * tol below KS_tol_dist becomes 1000 KS_tol_dist, a fraction outside
 * [0, 1] becomes 1.
 *
 * Answers 0 with the new surface (owned by the caller) in *srf; else *srf
 * is null (when srf is given) and the answer is 1 for null tes, edge or
 * srf, or a failed cloud selection; 2 the compatible fit along the edges
 * failed; 3 an end direction failed (an edge without face, surface or
 * parameter-space curve among them); 4 a cross curve failed; 5 the Coons
 * patch failed (memory refused while preparing the start surface among
 * them); 7 the edge data of an edge failed (extending the patch for it
 * among them); 8 the engine reported an error; 9 it did not converge. */
KS_API int pset_srf_blend_betw_te_pair(ks_cp_list *pset, int mode, const pset_region *region,
                                       ks_tedge **tes, const double *angles, double tol,
                                       double fraction, double smoothing, ks_surface **srf);

KS_END_DECLS

#endif
