/* The bounding cake of a bi-Bezier patch: a thin slab around a
 * parallelogram in the tangent plane that holds every point of the patch;
 * and the cap of a Bezier curve piece: a capsule around an axis segment
 * that holds every point of the piece. */
#ifndef KS_OBJECT_BOUNDING_CAKE_H
#define KS_OBJECT_BOUNDING_CAKE_H

#include "core/api.h"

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

/* A cap: a capsule around a piece of a curve.  Every point of the piece
 * lies within rad of the segment P0 + s D, s in [0, len].  The arrays hold as
 * many coordinates as the curve's dimension (at most three). */
typedef struct ks_cap {
    double P0[3]; /* start of the axis segment */
    double D[3];  /* unit direction of the axis */
    double len;   /* length of the axis segment */
    double rad;   /* radius about the axis */
    double bend;  /* largest squared sine between the piece and the axis */
} ks_cap;

KS_END_DECLS

#endif
