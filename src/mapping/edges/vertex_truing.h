/* Making the 3-D curve ends of the trimming edges around one vertex meet in
 * exactly one point. */
#ifndef KS_MAPPING_VERTEX_TRUING_H
#define KS_MAPPING_VERTEX_TRUING_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The vertex is the one at the end of te when which > 0 (the start of the
 * next true edge after te in its loop; a true edge has a twin or a 3-D
 * curve), otherwise the one at the start of te.  The edge ends around it
 * are gathered by walking across twins (one end per twin pair, plus the
 * free edges of an open fan), a common point is chosen (the point of the
 * ends of tolerance 0 when they all agree exactly, else a mean weighted by
 * the ends' tolerances), every 3-D curve end that differs is cut back to
 * the point's foot on the curve, reparametrised to its old domain and
 * given the point as its end control point (an unclamped end is clamped
 * first, the curve unchanged), and the tolerances of edges
 * whose parameter-space curve no longer meets the moved end are grown.
 *
 * Answers the number of edge ends gathered (at least 2), or -1 for a null
 * edge, a twin that does not name the edge back, a twin pair with both or
 * neither curve, a missing neighbour edge, more than 64 edge ends, fewer
 * than 2, a failed domain, evaluation or closest point, an end that cannot
 * be clamped, or refused memory.
 * On -1 the edges are as they were. */
KS_API int rma_true_up_vertex(ks_tedge *te, int which);

KS_END_DECLS

#endif
