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

#include "object/core/api.h"
#include "topology/topology_records.h"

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

KS_END_DECLS

#endif
