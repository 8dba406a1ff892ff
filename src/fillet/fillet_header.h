/* The surface/surface fillet header: the two surfaces to be joined by a
 * rolling-ball fillet, the same surfaces offset by the ball's radius, the
 * tolerances and the offset/offset intersection segments along which the
 * ball's centre runs.  Only the record lives here. */
#ifndef KS_FILLET_FILLET_HEADER_H
#define KS_FILLET_FILLET_HEADER_H

#include "object/core/api.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_xoo_seg;

typedef struct ks_fil_h {
    struct ks_surface *srfA;    /* base surface A */
    struct ks_surface *srfB;    /* base surface B */
    struct ks_surface *osrfA;   /* A offset by the radius (same parametrisation) */
    struct ks_surface *osrfB;   /* B offset by the radius (same parametrisation) */
    double tol;                 /* distance tolerance */
    double ftol;                /* fit tolerance */
    struct ks_xoo_seg *xoo_seg; /* ring of offset/offset segments, null when empty */
} ks_fil_h;

KS_END_DECLS

#endif
