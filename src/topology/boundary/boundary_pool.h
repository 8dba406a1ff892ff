/* A pool of spare loop records: loops taken out of faces while they are
 * trimmed wait here to be reused for new loops, and are freed together at
 * the end.
 *
 * A pool is a ring of loops held by a pointer, null when the pool is empty.
 * No face names a pooled loop as its first loop; a pooled loop still names
 * the face it came from until it is taken out again, so that trimming edges
 * dropped with it still tell which face they were cut from. */
#ifndef KS_TOPOLOGY_BOUNDARY_POOL_H
#define KS_TOPOLOGY_BOUNDARY_POOL_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A loop holding the ring of te as a ring of one, with no owner: the
 * pool's first loop (the pool moves on to the next one, or becomes empty),
 * its cached box dropped, its btype as it was and the owners of te's ring
 * untouched.  From an empty pool (or a null pool address) a new loop with
 * btype -1 whose trimming edges all get it as owner (ks_bld_bnd); null when
 * that one cannot be made. */
KS_API ks_boundary *ks_bnd_get(ks_tedge *te, ks_boundary **pool);

/* Unlinks the loop from its ring and puts it into the pool, just before the
 * pool's first loop (or as the pool's only loop).  A face whose first loop
 * it was moves on to the next loop of its ring (none when it was alone).
 * The loop keeps its owner and its trimming edges.  Nothing for a null loop
 * or pool address. */
KS_API void ks_bnd_put(ks_boundary *bnd, ks_boundary **pool);

/* Deletes every loop of the pool, each after its te0, next, prev and owner
 * are cleared, so the trimming edges it may still name survive (those that
 * named it as owner then have none) and no face is touched; the pool
 * becomes empty.  Nothing for a null pool address.  Trimming edges that
 * left a pooled loop earlier may still name it as owner: they must be done
 * with first. */
KS_API void ks_bnd_ret(ks_boundary **pool);

/* Takes the loop out of the ring whose first loop is ring, clears its te0
 * (the trimming edges stay where they are) and puts it into the pool.
 * Answers the ring's new first loop: the next loop when bnd was the first
 * one, null when it was alone, ring otherwise.  When bnd is not in the
 * ring, or the pool address is null, nothing changes and ring is answered;
 * a null ring answers null. */
KS_API ks_boundary *ks_bnd_del(ks_boundary *bnd, ks_boundary *ring, ks_boundary **pool);

KS_END_DECLS

#endif
