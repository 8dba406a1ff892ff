/* Building, freeing and reversing the KS_TEDL records that carry new
 * trimming edges from their producers to the code that cuts faces. */
#ifndef KS_BOOLEAN_NEW_EDGE_RECORDS_H
#define KS_BOOLEAN_NEW_EDGE_RECORDS_H

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new record holding te (taken over) and the given ids, tangency and
 * region codes; eonf0, eonf1 0, ote0, ote1 null, every double 0.  With both
 * neighbours null it is a ring of its own; with both given it goes after
 * prev and before next.  With only prev given it goes right after prev, with
 * only next given right before next, so the ring of that neighbour stays
 * whole.  Null, with nothing linked and te left with the caller, when the
 * record's memory is refused. */
KS_API KS_TEDL *ks_bld_tedl_data(KS_TEDL *next, KS_TEDL *prev, int V_id0, int V_id1,
                                 ks_tedge *te, int ff_tan0, int ff_tan1, int lhs, int rhs);

/* Frees every record of the ring at *ring, each with its trimming edge (a
 * 3-D curve shared with a living twin passes to the twin).  *ring is left
 * as it was and must not be used afterwards.  Nothing for a null address or
 * an empty ring. */
KS_API void ks_db_tedl(KS_TEDL **ring);

/* Unlinks *rec from its ring (its neighbours are joined), deletes its
 * trimming edge, frees it and nulls *rec.  Nothing for a null address or
 * record. */
KS_API void ks_db_tedl_one(KS_TEDL **rec);

/* Walks the two rings in step (nothing when either is null) and reverses
 * each pair of new edges: the 3-D curve (that of ringA's edge, else that of
 * ringB's) and both parameter-space curves, each keeping its parameter
 * range; V_id0/V_id1 and ff_tan0/ff_tan1 are exchanged in the ringA record
 * and copied into the ringB record.  The edges' revedge flags stay. */
KS_API void ks_xff_tedl_rev(KS_TEDL *ringA, KS_TEDL *ringB);

/* Reverses only the parameter-space curve of rec's edge (its range becomes
 * the negated, swapped one), toggles the edge's revedge flag and exchanges
 * the start and end data of the record (vertex ids, edge-on-face codes,
 * tangency codes, the existing edges and every parameter and uv on them),
 * so that the 0 fields keep describing the start.  Applied twice it gives
 * back the record and its edge.  Nothing for null. */
KS_API void ks_tedl_rev_pe(KS_TEDL *rec);

KS_END_DECLS

#endif
