// Helpers shared by the variable-radius fillet sources; not exported.
#ifndef KS_FILLET_VARIABLE_RADIUS_INTERNAL_H
#define KS_FILLET_VARIABLE_RADIUS_INTERNAL_H

#include <limits>

#include "fillet/variable_radius/variable_radius_records.h"

// Copies every field of from into to except the ring links and dr (a trial
// section replacing a kept one keeps its place in the ring).
void as_vfi_xse_copy_into(as_vfi_xse *to, const as_vfi_xse *from);

// The section at u as as_vfi_xse_calc_u finds it, its solve started from
// the contacts of the sections lo and hi on either side (lo->u <= u <=
// hi->u) when both lie on the supports the search tries first; the full
// search when that start does not give a section.  1 when found, else 0.
int as_vfi_xse_calc_between(as_vfi_ve *ve, ks_ob *law, double u, const as_vfi_xse *lo,
                            const as_vfi_xse *hi, as_vfi_xse *xse);

struct ks_surface;
// The least-squares fillet surface over the sections from a to b
// (inclusive): *status 0, or 1 with null when the fitter or the assembly
// fails.
struct ks_surface *as_vfi_lsq_stretch(as_vfi_ve *ve, ks_ob *law, as_vfi_xse *a, as_vfi_xse *b,
                                      double tol, double ang_tol, int *status);

// The foot of P on srf by tangent-plane steps from uv, which must be the
// foot of a point close by: uv, the foot Q and the unit normal n there
// (Su x Sv made unit).  False when the steps do not settle within a few or
// would leave the domain; uv is then unchanged.
bool as_vfi_follow_foot(struct ks_surface *srf, const double *P, double uv[2], double Q[3],
                        double n[3]);

// As as_vfi_follow_foot, started where the foot's last step (from before
// to uv, the feet of the two points before P along a curve) leads when
// that stays in the domain, and from uv when it does not or the steps from
// there fail.  before may be null.
bool as_vfi_follow_foot_on(struct ks_surface *srf, const double *P, double uv[2],
                           const double *before, double Q[3], double n[3]);
// The same with srf's domain (u0, v0, u1, v1) at hand in dom; null dom
// reads it from srf.
bool as_vfi_follow_foot_in(struct ks_surface *srf, const double *dom, const double *P,
                           double uv[2], const double *before, double Q[3], double n[3]);

// The foot of X on srf nearest of all into uv, which starts the local
// search; true when found, else false with uv unchanged.  The local
// search's answer stands only where the support's closed form proves it
// the nearest; otherwise the global search gives it.
bool as_vfi_nearest_foot(struct ks_surface *srf, const double *X, double uv[2]);

// The local search of as_vfi_nearest_foot alone: true, the foot in uv,
// where the support's closed form proves its answer the nearest; false
// with uv unchanged otherwise.
bool as_vfi_proven_foot(struct ks_surface *srf, const double *X, double uv[2]);

// The top of the parabola through three equally spaced values when it lies
// between the outer two, else the middle value: the largest deviation
// between samples estimated from three of them.
inline double as_vfi_parabola_peak(double a, double b, double c)
{
    const double curv = a - 2 * b + c;
    if (!(curv < 0))
        return b;
    const double t = 0.5 * (a - c) / curv; // offset of the top from b, in steps
    if (t < -1 || t > 1)
        return b;
    return b - 0.25 * (a - c) * t;
}

// The worst figures the answer check met, and the first parameter of the
// fillet surface where one was over its bound (NaN when none was).
struct as_vfi_answer_figures {
    double rail = 0;   // a contact edge from its support
    double centre = 0; // the ball centre's distance from a support, against the law
    double radius = 0; // the circle through the contacts, against the law
    double middle = 0; // the section's middle point from that circle, against the law
    int samples = 0;
    double bad_u = std::numeric_limits<double>::quiet_NaN();
};

// Whether the fillet surface srf (u along the chain ve, of which the first
// pieces count -- extension pieces follow them --, v across from
// support A at its start to B at its end) is the fillet under law within
// bound: at every section of the ring from first to last and at three
// parameters between each pair, the iso-curve across is measured as a
// section -- its ends against the nearest support of their side, the
// circle through their feet on the supports' normals (its centre the
// ball's) and the circles tangent to either support at its foot through
// the other end against the law's radius read at the chain parameter whose
// spine plane holds that centre, the centre's distance from both supports and
// the iso-curve's middle point from the centre against the same radius.
// False on the first sample over bound or one that cannot be measured;
// fig (may be null) gets the figures met.
bool as_vfi_answer_holds(struct ks_surface *srf, as_vfi_ve *ve, int pieces, ks_ob *law, const as_vfi_xse *first,
                         const as_vfi_xse *last, double bound, as_vfi_answer_figures *fig);

#endif
