/* Where one curve on a face meets one trimming edge of the face. */
#ifndef KS_TOPOLOGY_PCURVE_TEDGE_CROSSINGS_H
#define KS_TOPOLOGY_PCURVE_TEDGE_CROSSINGS_H

#include "core/api.h"
#include "object/topology/topology_records.h"
#include "topology/crossings/curve_boundary_crossings.h"

KS_BEGIN_DECLS

struct ks_curve;

/* The crossings of a curve with the trimming edge te as a ring of
 * ks_2cvxbnd sorted by the uv curve's parameter: isolated crossings and the
 * two ends of every stretch along which the curve runs on the edge (codes 0
 * towards each other), 5 in a code at the curve's own start or end.
 *
 * pcrv is the curve in the parameter plane of te's face surface, crv its 3-D
 * curve with the same parametrisation; either may be null, not both.  tol is
 * a 3-D distance.  Crossings come from the uv intersection; the 3-D one adds
 * the overlap stretches and the curve's ends.  Without a uv curve the result
 * holds at most the single record of an edge without a 3-D curve (a pole
 * edge, whose edge-side values other than pe_t and pe_uv are unset).
 *
 * Null when nothing is found, the boxes are apart, an input is missing (te
 * without a pcurve, boundary, face or surface), a value is not finite or
 * memory is refused (nothing is left allocated). */
KS_API ks_2cvxbnd *ks_pcrv_x_te(struct ks_curve *pcrv, struct ks_curve *crv, ks_tedge *te,
                                double tol);

KS_END_DECLS

#endif
