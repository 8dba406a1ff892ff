/* Rails and blend surfaces of a surface/surface fillet: for every
 * offset/offset segment of a fillet header, the path of the ball centre,
 * the contact curve on each surface in 3D and in its parameter space, and
 * the blend surface between the contact curves (u along the rails, v across
 * from the first surface at v = 0 to the second at v = 1). */
#ifndef KS_FILLET_FILLET_RAILS_H
#define KS_FILLET_FILLET_RAILS_H

#include "core/api.h"
#include "fillet/constant_distance/fillet_header.h"

KS_BEGIN_DECLS

/* Fits every segment of hdr->segs that has points: the circular fit (exact
 * arcs at the piece ends) when the first point's two contact distances
 * differ by less than 0.01 KS_tol_dist, the general conic fit otherwise.
 * check 1 tests every piece against the surfaces (hdr->ftol, sintol; in
 * the circular fit at five u along the piece, the tangency also at the
 * eighths between two of them where either comes within half of sintol)
 * and, in the circular fit, its cross-sections
 * between the contact curves against the rolling ball (hdr->ftol); a
 * piece that fails is split, at
 * most ten levels deep, and a piece that still fails (or whose end
 * sections already miss the ball, as a cubic across a wide arc does) makes
 * its segment fail; 0 builds each piece once.  variant 0 gives rational
 * quadratic cross-sections (exact conics), 1 non-rational cubic ones (with
 * check 1 made only where the cubic holds the conic within hdr->ftol).
 * The results go into each segment's splines (centre, rail on srf1, rail
 * on srf2, parameter-space rail on srf1, on srf2; one parameter u for all)
 * and its surface.  A segment that cannot be
 * fitted keeps null curves and surface (the general fit may leave the part
 * it built).  Stops at the first segment that sets *err: error 3132 when a
 * middle cross-section cannot be found, 1 when memory is refused (the
 * segment then keeps nothing).  *err 1 for a null header, or a tolerance
 * that is not finite; nothing for a null err. */
KS_API void ks_fil_fit_rails(ks_fil_header *hdr, int check, double sintol, int variant,
                             int *err);

KS_END_DECLS

#endif
