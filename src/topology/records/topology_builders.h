/* Builders of trimming edges, boundaries, faces, shells and parts.
 *
 * Each builder takes the two would-be ring neighbours first.  With `next`
 * given, the new record goes between `next` and `prev` (a null `prev` is taken
 * as next->prev, so the record goes just before `next`); with only `prev`
 * given it goes just after `prev`; with both null it forms a ring of one.
 *
 * A builder answers null, and links nothing and takes over nothing, when the
 * record cannot be created. */
#ifndef KS_TOPOLOGY_TOPOLOGY_BUILDERS_H
#define KS_TOPOLOGY_TOPOLOGY_BUILDERS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new trimming edge with the given fields.  When twin is given, twin->twin
 * is set to the new edge; the twin's other fields are left alone.  The new
 * edge owns `edge` and `pedge`. */
KS_API ks_tedge *ks_bld_te(ks_tedge *next, ks_tedge *prev, ks_boundary *owner,
                           struct ks_curve *edge, double e_tol, int revedge, int gcon,
                           int mono, struct ks_curve *pedge, double pe_tol, ks_tedge *twin);

/* A new loop owned by face holding the ring of trimming edges that te0
 * belongs to; every edge of the ring gets the loop as owner (the walk also
 * stops at a null `next`).  No box yet. */
KS_API ks_boundary *ks_bld_bnd(ks_boundary *next, ks_boundary *prev, ks_face *face, int btype,
                               ks_tedge *te0);

/* A new face of shell on srf, which it takes over, holding the ring of loops
 * that ob belongs to (ob is the outer loop); every loop of the ring gets the
 * face as owner.  No box yet.  When the face cannot be created the caller
 * keeps srf. */
KS_API ks_face *ks_bld_face(ks_face *next, ks_face *prev, ks_shell *shell,
                            struct ks_surface *srf, int flipnorm, int ftype, ks_boundary *ob);

/* A new shell owned by part holding the ring of faces that face0 belongs to;
 * every face of the ring gets the shell as owner.  No box yet. */
KS_API ks_shell *ks_bld_sh(ks_shell *next, ks_shell *prev, ks_part *owner, int outer,
                           ks_face *face0);

/* A new part owned by the assembly holding the ring of shells that oshell
 * belongs to; every shell of the ring gets the part as owner. */
KS_API ks_part *ks_bld_part(ks_part *next, ks_part *prev, ks_assembly *owner, ks_shell *oshell);

/* Delete the record with everything it owns (ks_delete) and null the
 * caller's pointer; 0 (also for a null pointer).  A loop or face unlinks
 * itself from its ring and from its owner.  A trimming edge leaves its
 * ring's neighbours cut loose from it, hands a 3-D curve it shares with a
 * living twin over to that twin (twin null, gcon -1 there) and, when it was
 * its loop's first edge, passes that role on to its successor. */
KS_API int ks_db_face(ks_face **face);
KS_API int ks_db_bnd(ks_boundary **bnd);
KS_API int ks_db_te(ks_tedge **te);

/* Delete every record of the ring that holds *face (*te), walking from it
 * through the prev links; each record's next and prev are cleared before
 * its delete, so no neighbour is relinked.  A broken ring (a null link, or
 * a cycle that does not come back) ends the walk; each record is deleted
 * once.  A loop or shell that held a deleted member as its first one is
 * left without.  Nothing for a null argument or ring; the caller's pointer
 * is not cleared.  0. */
KS_API int ks_db_face_l(ks_face **face);
KS_API int ks_db_te_l(ks_tedge **te);

/* The natural outer loop of srf, not owned by a face: four trimming edges
 * along the domain sides 0 v-min, 1 u-max, 2 v-max, 3 u-min, counter-
 * clockwise, each a one-span straight pedge with e_tol 0, gcon -1, mono 1
 * and pe_tol 0.  With edge_flag non-zero each side gets its 3-D curve
 * (null on a side collapsed to a point) and revedge 0; with 0 the edges are
 * null and revedge is -1.  On a surface closed in v (formv > 0) side 2 is
 * the edgeless twin of side 0 and on one closed in u side 3 of side 1; with
 * edge_flag set such a twin runs its pedge over the negated range with
 * revedge 1.  Null for a null argument or one that is no surface, and when
 * memory runs out (nothing is then left over). */
KS_API ks_boundary *ks_bld_srf_bnd(struct ks_surface *srf, int edge_flag);

/* Gives the trimming edge i steps from bnd->te0 along next the 3-D curve of
 * domain side i (0 .. 3) of srf as its edge (null on a collapsed side),
 * with e_tol 0 and revedge 0; a curve it held before is deleted.  0; -1,
 * with nothing changed, for a null argument, a side outside 0 .. 3, a loop
 * with no such edge, or when memory runs out. */
KS_API int ks_bnd_add_e(int i, ks_boundary *bnd, struct ks_surface *srf);

KS_END_DECLS

#endif
