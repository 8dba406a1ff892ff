// Volumes and areas of trimmed faces loop by loop, by Green's theorem in
// the surface's parameter plane: the shares of a face's loops add up to the
// face's integrals, and a loop's share depends only on the loop, its
// surface and the origin, so shares of loops an operation left unchanged
// can be reused.
#ifndef KS_BOOLEAN_FACE_MEASURE_INTERNAL_H
#define KS_BOOLEAN_FACE_MEASURE_INTERNAL_H

#include "boolean/shell_ops/answer_check_internal.h"
#include "object/topology/topology_records.h"

namespace ks {

// One loop's share of its face's (1/3) integral of (S - O) . N dA (N the
// face's normal Su x Sv, negated when the face's flipnorm is set) in volume,
// and of the integral of dA in area (the area's sign is the loop's sense in
// the parameter plane: positive for a loop running counter-clockwise, so a
// hole's share is negative; flipnorm does not turn it), and of the integral
// of N dA in varea (the vector area, flipnorm turning it as it turns the
// volume; the faces of a closed shell add up to none).  error bounds the
// error of volume; area is rough (about 1e-4 relative on smooth faces).
// known false when the loop cannot be measured (a trimming edge without a
// 2-D p-curve, an evaluation that fails, a value that is not finite, a
// surface of more than 1024 spans a way or of degree above 12, ...).
struct LoopMeasure {
    double volume = 0.0, area = 0.0, error = 0.0;
    double varea[3] = {0.0, 0.0, 0.0};
    bool known = false;
};

// abs_tol is the loop's tolerance in volume (>= 0): the error estimate is
// driven below it where a few halvings of each p-curve span reach it, and
// reported as it is where they do not.  Deterministic: an identical loop on
// an identical surface gives the same bits, whatever the face's other
// loops.  Evaluates the face's surface (which moves its cursor) and the
// p-curves; allocates nothing.
LoopMeasure measure_loop(ks_face *face, ks_boundary *loop, const double O[3], double abs_tol);

// Tests only: whether loops on spheres are measured along their p-curves
// alone (on, the default) or as on any other surface; the old setting.
bool sphere_loops_along_curves(bool on);


} // namespace ks

#endif
