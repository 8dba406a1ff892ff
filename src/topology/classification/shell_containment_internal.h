// The point/shell classification with its undecided answer kept apart from
// "outside", for callers that must not take one for the other (a check that
// holds a boolean's result against its operands).
#ifndef KS_TOPOLOGY_SHELL_CONTAINMENT_INTERNAL_H
#define KS_TOPOLOGY_SHELL_CONTAINMENT_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks {

enum class PointSide { outside, inside, on, undecided, no_memory };

// Where P lies against the closed shell, cast as ks_q_pt_in_sh casts: on
// when a face crossed on the way (or the face point aimed at) lies within
// max(on_dist, KS_tol_dist) of P, or when P lies outside the shell's box by
// no more than max(|tol|, KS_tol_dist, on_dist) and is so near a face;
// undecided for a null or open shell, a non-finite argument, a shell
// without box or 20 spoiled tries; no_memory when a segment could not be
// made.
PointSide classify_point(const double *P, ks_shell *shell, double tol, double on_dist);

// A loose trimming edge holding the segment A -> B, as the classification
// casts it; null when A and B are within KS_tol_dist or memory runs out.
ks_tedge *segment_edge(const double *A, const double *B);

// Where P lies by another road: the parity of the face crossings of the
// segment from P to E (a point outside the shell).  on when a crossing lies
// within max(on_dist, KS_tol_dist) of P; undecided when the segment runs
// along or touches a face, passes an edge shared by two faces, or an
// intersection fails, and for a null or open shell; no_memory when the
// segment could not be made.
PointSide side_by_parity(const double *P, ks_shell *shell, const double *E, double on_dist);

// For tests only: on sends every segment of this thread's classifications
// through the general trimming-edge/face intersection, passing over the
// closed-form roads for planes, cylinders and spheres; answers what it
// was before.
bool general_crossings_only(bool on);

} // namespace ks

#endif
