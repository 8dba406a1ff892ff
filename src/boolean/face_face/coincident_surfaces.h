/* Whether two free-form surfaces are one and the same point set: the test
 * that stands in for the closed-form one where either surface is of no
 * recognised kind. */
#ifndef KS_BOOLEAN_COINCIDENT_SURFACES_H
#define KS_BOOLEAN_COINCIDENT_SURFACES_H

#include "object/surface/surface_record.h"

namespace ks {

/* 1 when every point of a grid over each surface's domain lies on the
 * other surface within tol with a parallel normal (either sense); 0 when a
 * point does not, or when a surface cannot be evaluated; -1 when memory is
 * refused.  The feet are found from the nearest point of a sample grid of
 * the other surface, so surfaces that meet only in part answer 0 at the
 * first point off the other.  Before any grid is made, the middle of each
 * domain must lie in the other surface's box, which answers nearly every
 * other pair at once. */
int free_surfaces_coincide(ks_surface *SA, ks_surface *SB, double tol);

} // namespace ks

#endif
