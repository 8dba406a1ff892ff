/* Readable dumps of the work records of the surface/surface pipeline, for
 * following a run stage by stage: the bispan trees with their edge/bispan
 * crossings, the segment record and its unfinished point segments, the
 * bispan-pair record with all span pairs, and the vertex/edge cache with a
 * memory summary.  They write to the standard output with printf (not
 * through the print hook) and change nothing, except that the tree printer
 * makes the span pair of each touching pair it prints when it is missing.
 * Addresses are printed with %p. */
#ifndef KS_SURFACE_INTERSECT_DEBUG_PRINTERS_H
#define KS_SURFACE_INTERSECT_DEBUG_PRINTERS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

KS_BEGIN_DECLS

/* The leaves of tree A, each with its touching leaves of tree B and the
 * crossings of its edges with them, then the same for tree B.  The span
 * pair of each touching pair is made when missing (ks_xss_find_AB); when
 * memory for it is refused the printing goes on without it.  Nothing for a
 * null record. */
KS_API void ks_pr_xss_treecs(ks_Hspsp *hspsp);

/* The point segments of a segment record with all their intersection
 * points, under the title (null prints as an empty title). */
KS_API void ks_pr_xss_segs(const char *title, KS_XSS_HEADER *hsegs);

/* The point segments that are not finished: an end missing, or ends of
 * different vertex ids that are not the start (-2) and end (2) of a closed
 * run; then their total, or "  No unfinished point segments".  Nothing for
 * a record without point segments. */
KS_API void ks_pr_xss_unfin(KS_XSS_HEADER *hsegs);

/* The bispan-pair record under the title: its undistributed intersection
 * points, its global common normals (when the header was made) and every
 * span-A record with its span pairs. */
KS_API void ks_pr_xss_ph(const char *title, ks_Hspsp *hspsp);

/* Walks the vertex/edge cache (null: an empty one), printing every record
 * when print is non-zero, and always prints the summary: the number of
 * records of each kind and their bytes as a size_t.  Returns what the last
 * printf returned. */
KS_API int ks_xss_pr_ve(ks_xss_ve *ve, int print);

KS_END_DECLS

#endif
