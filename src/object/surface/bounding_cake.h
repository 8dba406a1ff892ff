/* The bounding cake of a bi-Bezier patch: a thin slab around a
 * parallelogram in the tangent plane that holds every point of the patch. */
#ifndef KS_OBJECT_BOUNDING_CAKE_H
#define KS_OBJECT_BOUNDING_CAKE_H

#include "object/core/api.h"

KS_BEGIN_DECLS

/* A cake (three-dimensional).  The parallelogram is P0 + a e1 + b e2 for a
 * in [0, len1] and b in [0, len2]; e1 and e2 need not be perpendicular. */
typedef struct ks_cake {
    double P0[3];  /* corner of the parallelogram, mid-thickness */
    double e1[3];  /* unit direction of Su at the patch centre */
    double e2[3];  /* unit direction of Sv at the patch centre */
    double N[3];   /* unit normal, e1 x e2 normalised */
    double len1;   /* extent along e1 */
    double len2;   /* extent along e2 */
    double half;   /* half thickness along N */
    double bend;   /* flatness value in [0, 1] */
} ks_cake;

KS_END_DECLS

#endif
