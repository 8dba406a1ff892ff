/* Freeing what a bispan-pair work record holds at the end of a pipeline
 * run (its failures included). */
#ifndef KS_SURFACE_INTERSECT_SURFACE_PAIR_CONTENTS_H
#define KS_SURFACE_INTERSECT_SURFACE_PAIR_CONTENTS_H

#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Frees, in this order: the span-A ring with every span pair (its
 * intersection points, common normals, further blocks, inactive points),
 * both bispan trees, the vertex/edge cache, the undistributed intersection
 * points and the common-normal header.  The header's ring is freed only when
 * its state is 1 (computed); in states 0 and -1 it is expected empty and is
 * left alone.  Every pointer freed is nulled; the record itself and its
 * surfaces stay.  Nothing for a null record. */
KS_API void ks_db_Hspsp_contents(ks_Hspsp *hspsp);

KS_END_DECLS

#endif
