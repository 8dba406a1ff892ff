/* Face splitting along curves. */
#ifndef KS_TOPOLOGY_FACE_SPLITTING_H
#define KS_TOPOLOGY_FACE_SPLITTING_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* Splits face along the 3-D curve crv, the parameter-space curve pcrv, or
 * both (same parametrisation) within tol, shrinking the new faces' surfaces
 * to their boundaries; the new faces join the face's ring and the inputs are
 * not changed.  mode is passed on to the imprinting of the curve pieces.
 * Answers the number of new faces (also in *nnew) with the number of slot
 * edges in *nslot; -1 when nothing changed; -2 on an error, with *err set.
 *
 * Not available in this build: always answers -2 with *err 1, *nnew and
 * *nslot 0 (each address may be null); the face is not changed. */
KS_API int ks_f_split(ks_face *face, struct ks_curve *crv, struct ks_curve *pcrv, double tol,
                      int mode, int *nnew, int *nslot, int *err);

KS_END_DECLS

#endif
