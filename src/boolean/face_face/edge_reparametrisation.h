/* Normalised parametrisation of the trimming edges of a face. */
#ifndef KS_BOOLEAN_EDGE_REPARAMETRISATION_H
#define KS_BOOLEAN_EDGE_REPARAMETRISATION_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Prepares every trimming edge of the face (ks_set_face_mono; *err set and
 * nothing more done when that fails), then, for every edge with a 3-D curve
 * (its own or its twin's): an edge reversed against a curve it owns and
 * without twin gets the curve reversed and its flag cleared; the curve is
 * shifted to start at 0; the edge's p-curve and its twin's are shifted to
 * [0, L] when their edge is not reversed and to [-L, 0] when it is, L being
 * the p-curve's own domain length.  *err is 0 on success; nothing for a
 * null face. */
KS_API void ks_face_re_par(ks_face *face, int *err);

KS_END_DECLS

#endif
