/* Splitting a face along new trimming edges handed over as a ring of
 * KS_TEDL records (from imprinting a curve or from face/face
 * intersection). */
#ifndef KS_TOPOLOGY_FACE_EDGE_SPLITTING_H
#define KS_TOPOLOGY_FACE_EDGE_SPLITTING_H

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Splits face along every record of the ring tedls.  The records keep their
 * own edges (their ends may be moved to make nearly coincident ends meet
 * within the 3-D distance tol); the face gets copies.  The trimming edges a
 * new edge ends on are divided there first, with their twins.  Each new
 * edge then cuts a loop into two (a new face), joins two loops, makes a
 * closed curve a hole and a new face, or stays as a slot.  New faces follow
 * face in its ring; face keeps the region left of each new edge.  shrink
 * non-zero trims the surface of every new face to its outer loop.
 *
 * *nnew counts the new faces, *nslot the slots of face and the new faces.
 * Answers *nnew when *nnew or *nslot is non-zero; -1 for a null ring, when
 * a crossed trimming edge cannot be divided, or when nothing changed and
 * the faces have no slot; -2 with *err set when preparing a new edge, a
 * loop operation, the split of a loop or a point-in-face test fails (or
 * memory is refused there): the splits made so far stay and the faces
 * already made are counted in *nnew. */
KS_API int ks_f_split_tedl_t(ks_face *face, double tol, KS_TEDL *tedls, int shrink, int *nnew,
                             int *nslot, int *err);

/* ks_f_split_tedl_t with shrink 1. */
KS_API int ks_f_split_tedl(ks_face *face, double tol, KS_TEDL *tedls, int *nnew, int *nslot,
                           int *err);

KS_END_DECLS

#endif
