/* Removal of micro rows: knot spans so narrow in space that every iso-curve
 * across them is shorter than a tolerance.  The surface keeps its boundary;
 * a face gets its trimming reimposed on the cleaned surface. */
#ifndef KS_FILLET_MICRO_ROWS_H
#define KS_FILLET_MICRO_ROWS_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_face;
struct ks_boundary;

/* A new surface without the micro rows of srf in v, then in u (caller owns
 * it), or null when there were none.  srf first gets full-multiplicity end
 * knots on all four sides (its shape unchanged) and is otherwise left
 * alone.  A first or last row removed keeps that boundary exactly; a middle
 * row is closed by joining its neighbours with tangent continuity.
 * *status: 2 when a direction has a single span and it is a micro row
 * (nothing is returned then); otherwise 1 when the last scan ended on
 * removing the last row, 0 when it found nothing more; -1 when the
 * arguments are bad or memory ran out (nothing is returned). */
KS_API struct ks_surface *as_srf_rm_micro_rows(struct ks_surface *srf, double tol, int *status);

/* A new face on the surface of face without its micro rows, trimmed again
 * along the old face's edges (as_face_fix_pedges with 10 tol), or null
 * when no new surface results (*status as as_srf_rm_micro_rows).  *status
 * is then that of the surface, or 2 when reimposing the trimming reported
 * an error (the face is still returned). */
KS_API struct ks_face *as_face_rm_srf_micro_rows(struct ks_face *face, double tol, int *status);

/* A new untrimmed face on srf (which the face takes) split along every
 * trimming edge of the boundary ring that has a 3-D curve and whose
 * parameter curve does not lie on a side of srf's domain; the 3-D curve of
 * an edge marked reversed is reversed in place first.  *err gets the
 * splitting's error (0 when none).  Null when the face cannot be made (srf
 * then stays the caller's). */
KS_API struct ks_face *as_face_fix_pedges(struct ks_surface *srf, struct ks_boundary *boundaries,
                                          double tol, int *err);

KS_END_DECLS

#endif
