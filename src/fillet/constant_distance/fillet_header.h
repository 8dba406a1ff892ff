/* The surface/surface fillet header: the two surfaces to be joined by a
 * constant-distance fillet, the same surfaces offset by the ball's distances,
 * the tolerances and the offset/offset intersection segments along which the
 * ball's centre runs.  The caller owns it (usually a local record); whoever
 * built it frees the offsets and the segments.  Only the record lives here. */
#ifndef KS_FILLET_FILLET_HEADER_H
#define KS_FILLET_FILLET_HEADER_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_xoo_seg;

typedef struct ks_fil_header {
    struct ks_surface *srf1;  /* first base surface; not owned */
    struct ks_surface *srf2;  /* second base surface; not owned */
    struct ks_surface *off1;  /* srf1 offset by the first distance (same parametrisation) */
    struct ks_surface *off2;  /* srf2 offset by the second distance */
    double eps;               /* intersection tolerance (the larger of it and KS_tol_dist is used) */
    double ftol;              /* fitting tolerance */
    struct ks_xoo_seg *segs;  /* ring of offset/offset segments, null when empty */
} ks_fil_header;

/* The record under its earlier name. */
typedef ks_fil_header ks_fil_h;

KS_END_DECLS

#endif
