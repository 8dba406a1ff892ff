// Trimming loops that reach a collapsed side of the surface (the pole of a
// sphere, a cone's apex): some writers leave the edge along that side out
// of the parameter-space loop, so that two consecutive curves meet only in
// model space and jump along the side in the parameter plane.  The loop
// must run along the side there: any other way of closing the jump cuts
// the region it bounds.
#ifndef KS_SIMPLE_API_IGES_POLES_H
#define KS_SIMPLE_API_IGES_POLES_H

struct ks_curve;
struct ks_spline;
struct ks_surface;
struct ks_boundary;

namespace ks {

// Inserts into the parameter-space loop c2 (splines clamped, in order) a
// line along the collapsed side wherever one spline ends and the next
// starts on that side apart along it (the loop's end and start included);
// the splines' ends there are put onto the side.  The curve is
// re-parametrised to run on without breaks when a line is inserted.
// Answers the number of lines inserted, -1 when memory runs out (the loop
// is then as it was, but for ends put onto a side).
int iges_bridge_poles(const ks_surface *srf, ks_curve *c2);

// Whether the parameter-space spline is a line along a collapsed side of
// the surface (whose model-space image is a point).
bool iges_on_pole(const ks_surface *srf, const ks_spline *b2);

// Where the model-space spline b3 starts (at_end false) or ends at the
// point of a collapsed side (within tol), the parameters on that side at
// which a parameter-space curve under it leaves the side: the side's own
// value and, along the side, that of the spline's point a little way in
// (any point of the side maps to the pole, only the way on tells).  False
// when that end lies at no such point or the way cannot be found.
bool iges_pole_end_uv(ks_surface *srf, ks_spline *b3, bool at_end, double tol, double *uv);

// Gives every edge of the boundary that runs along a collapsed side of the
// surface, without model-space curve, the parameters of the side itself
// (u along a v side, v along a u side), which such an edge must have: the
// parameters a loop's lines got when they were built and the reversals and
// shifts that later placed them do not keep that.
void iges_natural_poles(const ks_surface *srf, ks_boundary *b);

// Where the parameter-space loop c2 has lines along collapsed sides that
// the model-space loop c3 (which met there in a point) lacks, inserts in c3
// a spline of zero length at that point, so that the two pair spline by
// spline.  Nothing when c3 has other splines than c2 without its lines.
// False when memory runs out (c3 is then as it was).
bool iges_pair_poles(const ks_surface *srf, const ks_curve *c2, ks_curve *c3);

} // namespace ks

#endif
