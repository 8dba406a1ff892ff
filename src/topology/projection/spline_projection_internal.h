// The work data of one projection of a spline onto a surface or face: the
// context, the sample list and the steps that sample the projection and fit
// its runs.  C++ only, not exported.
#ifndef KS_TOPOLOGY_SPLINE_PROJECTION_INTERNAL_H
#define KS_TOPOLOGY_SPLINE_PROJECTION_INTERNAL_H

#include "curve_intersect/trees/box_tree.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

namespace ks_proj {

// Sample flags.
constexpr int kEvaluated = 0x1; // P holds the input's point at t
constexpr int kAttempted = 0x2; // the projection was tried
constexpr int kValid = 0x8;     // projected and inside the face
constexpr int kRunEnd = 0x10;   // a valid run's end found by bisection
constexpr int kJump = 0x40;     // one side of a jump of the projection

// One sample of the projection; a member of the doubly linked list ordered
// by t.  Every number starts at 999.
struct Sample {
    Sample *next, *prev;
    int flags;
    double t;    // parameter on the input spline
    double P[3]; // the input's point at t
    double u, v; // the projected point's parameters
    double S[3]; // the surface point at (u, v)
    double s;    // parameter on the fitted spline
    double s2;   // the parameter of S re-projected onto a fit
    double dev;  // |fit(s2) - S|
    double w;    // least-squares weight
};

// Ascending distinct values (knots of a domain), held in kernel memory.
struct Knots {
    double *v = nullptr;
    int count = 0;
    long long bytes = 0;
};

struct Context {
    // What is projected where.
    int along_normals = 0;
    double d[3] = {0, 0, 0}, e1[3] = {0, 0, 0}, e2[3] = {0, 0, 0};
    ks_spline *bs = nullptr;
    ks_surface *srf = nullptr;
    ks_face *face = nullptr;
    // How the runs are fitted.
    int mode = 0;
    int degree = 0;
    double tol = 0.0;
    double itol = 0.0; // iteration tolerance, min(tol, KS_tol_dist)
    long long budget = 0;
    long long used = 0; // spans of the splines fitted so far
    int flags = 0;      // the answer's flags
    // Knots, forms and poles.
    Knots in_knots, u_knots, v_knots;
    int periodic[2] = {0, 0};
    int pole_lo[2] = {0, 0}, pole_hi[2] = {0, 0};
    double weight[2] = {1.0, 1.0}; // of the parameter distances in u and v
    int per_span = 1;              // samples steps per knot span of the input
    ks_spline *skeleton = nullptr;
    // The sample list.
    Sample *first = nullptr, *last = nullptr;
    // The run being fitted.
    Sample *run_first = nullptr, *run_last = nullptr;
    ks_spline *work = nullptr;
    double run_dev = 0.0;
    Knots work_knots;
    // Kept across the directional intersections.
    ks_curve *line = nullptr;
    ks_box_tr *tree = nullptr;
};

// Fills k with the distinct knots of the spline's domain; false when the
// chain is broken or memory is refused.
bool spline_knots(const ks_spline *bs, Knots *k);
// The same for the surface's domain in u (dir 0) or v (dir 1).
bool surface_knots(const ks_surface *srf, int dir, Knots *k);
void free_knots(Knots *k);
// The fractional knot-span index of x (clamped to the domain).
double span_index(const Knots &k, double x);

// A new sample at t (every number 999) linked after `after`, or at the
// list's front when after is null; null when memory is refused.
Sample *insert_sample(Context &c, Sample *after, const Sample &from);
// A stack sample at t, not yet evaluated.
Sample blank_sample(double t);
// Evaluates and projects the sample: false only when the input cannot be
// evaluated; a projection that fails leaves the sample without kValid.
bool project(Context &c, Sample &x);
// The jump test of two samples: 0 no jump, 1 a jump the projection
// explains (both flagged kJump), 2 one it does not.
int jump_test(Context &c, Sample &a, Sample &b);
// Builds the sample list: 0, or -2 when the sampling fails.
int sample_projection(Context &c);
// Fits the run run_first .. run_last into c.work and c.run_dev: 0, or -2.
int fit_run(Context &c);

} // namespace ks_proj

#endif
