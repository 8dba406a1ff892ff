/* An untrimmed B-spline surface made from a trimmed face whose single loop
 * has four edges: the unit square is mapped onto the face's parameter
 * domain by the Coons patch of the four edge curves, and the surface
 * through that map is fitted as an evaluator. */
#ifndef KS_FILLET_FOUR_SIDED_FACE_H
#define KS_FILLET_FOUR_SIDED_FACE_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_face;
struct ks_surface;

/* The surface of a four-sided face, fitted with degrees deg_u x deg_v on
 * spans_u x spans_v spans, iterations passes per side and the distance and
 * normal-sine tolerances tol and ang.  Side 0 of the result follows the
 * loop's first edge, side 1 the second, sides 2 and 3 the third and fourth
 * reversed.  side_ok (5 ints), side_dev (5 doubles) and side_ang (4
 * doubles) report per side and for the interior, as as_fit_black_box_srf;
 * all are cleared first, *srf is null at the start.  -1 when the face is
 * not four-sided (null, no loop or more than one, other than four edges, an
 * edge without a parameter curve of dimension 2 or 3), else the answer of
 * as_fit_black_box_srf. */
KS_API int as_4sided_face_to_srf(struct ks_face *face, int deg_u, int deg_v, int spans_u,
                                 int spans_v, int iterations, double tol, double ang,
                                 int *side_ok, double *side_dev, double *side_ang,
                                 struct ks_surface **srf);

KS_END_DECLS

#endif
