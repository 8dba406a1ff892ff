// Whether the two operands of a shell boolean bound the same solid within
// the tolerance: identical copies, or copies moved or turned by less than
// it.  C++ only, not exported.
#ifndef KS_BOOLEAN_COINCIDENT_OPERANDS_INTERNAL_H
#define KS_BOOLEAN_COINCIDENT_OPERANDS_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks {

// True when every face of A has a face of B that it lies on and every face
// of B one of A: the two faces' surfaces are one point set within
// max(tol, KS_tol_dist) (the closed-form test for surfaces of a recognised
// kind, sampling both ways for the others) and their loops run along each
// other, edge for edge from a common start, within that distance at nine
// points of each edge.  The shells' boxes must agree within a few times the
// distance and their face counts must be equal before any face is looked
// at, which turns away every other pair at once.  False also when anything
// cannot be evaluated or memory is refused: the caller then cuts the shells
// as usual.  Neither shell is changed (boxes the shells cache may be made).
//
// Two shells whose boundaries lie on each other bound one solid: the
// boolean does not cut them, and the containment test settles them as
// coincident.  Cutting them instead would seek intersection curves along
// whole faces that lie on each other, which is neither needed nor sound.
bool operands_coincide(ks_shell *A, ks_shell *B, double tol);

} // namespace ks

#endif
