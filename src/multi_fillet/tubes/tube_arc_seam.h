// The seam of a tube's full-circle arc, not exported.  A one-span arc over
// the whole circle starts and ends at the same point, so a side surface
// through that point would be met twice by the contact search; the search
// runs on the arc with its first hundredth cut off instead.
#ifndef KS_MULTI_FILLET_TUBE_ARC_SEAM_H
#define KS_MULTI_FILLET_TUBE_ARC_SEAM_H

#include "multi_fillet/records/msf_records.h"
#include "object/curve/curve_record.h"

namespace msf {

// What the cut changed, for the restore.
struct ArcSeamCut {
    bool cut = false;
    double t_start = 0.0; // the start knot before the cut
    int form = -2;        // the spline's form before the cut
    int crv_form = -2;    // the curve's form before the cut
};

// Cuts the arc (the wrapper of a one-span spline) at the parameter 0.01,
// keeping [0.01, end] with its parametrisation, when the tube's arc spans
// 360 degrees (within KS_tol_mach10) in one span; otherwise leaves it.
// Answers what to restore.
ArcSeamCut cut_full_circle_seam(const as_msf_tube_data *tube, ks_curve *arc);

// Undoes a cut: the start knot and forms come back and the control points
// are reloaded from ctrl (3 doubles per point).
void restore_arc_seam(ks_curve *arc, const ArcSeamCut &saved, const double *ctrl);

} // namespace msf

#endif
