// What the closed-form segment/face crossings on curved surfaces share:
// fingerprints of surfaces, the roots of the squared distance along the
// segment, and the face's verdict on a crossing.
#include "topology/classification/segment_crossing_support.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "topology/classification/face_edge_clearance.h"
#include "topology/crossings/point_face_classification.h"

namespace ks {
namespace crossing_support {

bool node_point(const ks_surface *s, const ks_snode *nd, double P[3], double *w)
{
    if (!nd || !nd->Pw)
        return false;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    *w = rational ? nd->Pw[3] : 1.0;
    if (!(*w > 0.0) || !std::isfinite(*w))
        return false;
    for (int k = 0; k < 3; ++k)
        P[k] = homogeneous ? nd->Pw[k] / *w : nd->Pw[k];
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

const ks_snode *row_start(const ks_snode *nd)
{
    for (int k = 0; nd && nd->uprev && k < 64; ++k)
        nd = nd->uprev;
    return nd && !nd->uprev ? nd : nullptr;
}

bool fingerprint(ks_surface *s, double *data, int cap, int *n)
{
    *n = 0;
    if (!s || !s->node0)
        return false;
    double dom[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(s), dom) != 0)
        return false;
    const int dimh = KS_SRF_DIMH(s);
    if (dimh > 4)
        return false;
    auto add = [&](double x) {
        if (*n >= cap)
            return false;
        data[(*n)++] = x;
        return true;
    };
    bool ok = add(s->dim) && add(s->mu) && add(s->mv) && add(s->nu) && add(s->nv) && add(s->ratu) &&
              add(s->ratv) && add(dom[0]) && add(dom[1]) && add(dom[2]) && add(dom[3]);
    // The u knots along the first row, the v knots up the first column.
    const ks_snode *first = row_start(s->node0);
    if (!first)
        return false;
    for (const ks_snode *nd = first; nd && ok; nd = nd->unext)
        ok = add(nd->u ? *nd->u : -HUGE_VAL);
    const ks_snode *bottom = s->node0;
    for (int k = 0; bottom->vprev && k < 64; ++k)
        bottom = bottom->vprev;
    if (bottom->vprev)
        return false;
    for (const ks_snode *nd = bottom; nd && ok; nd = nd->vnext)
        ok = add(nd->v ? *nd->v : -HUGE_VAL);
    // The control points, row by row from the first control node on.
    for (const ks_snode *row = s->node0; row && ok; row = row->vnext)
        for (const ks_snode *nd = row; nd && ok; nd = nd->unext) {
            ok = add(nd->Pw ? 1.0 : 0.0);
            for (int k = 0; nd->Pw && k < dimh && ok; ++k)
                ok = add(nd->Pw[k]);
        }
    return ok;
}

ClosedForm radial_roots(double q0, double q1, double q2, double R, double m, double L, double roots[2],
                        bool *end_on)
{
    auto rho2 = [&](double t) { return (q2 * t + 2.0 * q1) * t + q0; };
    const double Rin = R - m, Rout = R + m;
    // Well off the surface all along: nothing to meet.
    const double tmin = q2 > 0.0 ? std::min(1.0, std::max(0.0, -q1 / q2)) : 0.0;
    const double r0 = rho2(0.0), r1 = rho2(1.0);
    if (rho2(tmin) > Rout * Rout || std::max(r0, r1) < Rin * Rin)
        return ClosedForm::none;
    // Starting well off the surface, ending well off it or on it.
    const double g0 = std::sqrt(r0) - R, g1 = std::sqrt(r1) - R;
    if (!(std::fabs(g0) > m))
        return ClosedForm::unsure;
    *end_on = std::fabs(g1) <= 1e-3 * KS_tol_dist;
    if (!*end_on && !(std::fabs(g1) > m))
        return ClosedForm::unsure;
    const double disc = q1 * q1 - q2 * (q0 - R * R);
    if (!(disc > 0.0) || !(q2 > 0.0))
        return ClosedForm::unsure; // comes near without crossing
    const double sq = std::sqrt(disc);
    // The roots, the larger one from the stable form.
    const double qq = q1 >= 0.0 ? -(q1 + sq) : -(q1 - sq);
    roots[0] = qq / q2;
    roots[1] = (q0 - R * R) / qq;
    if (roots[0] > roots[1])
        std::swap(roots[0], roots[1]);
    if (*end_on) {
        // The root at the end is the end itself.
        const int k = std::fabs(roots[0] - 1.0) < std::fabs(roots[1] - 1.0) ? 0 : 1;
        if (!(std::fabs(roots[k] - 1.0) * L <= m))
            return ClosedForm::unsure;
        roots[k] = 1.0;
    }
    return ClosedForm::found;
}

Landing face_landing(ks_face *face, double u, double v, const double X[3], const double D[3], double L, double m,
                     int *side_in)
{
    if (!clear_of_edges(face, u, v, X, 2.0 * m))
        return Landing::unsure;
    int flag = 0;
    const int in = ks_bnd_active(u, v, face->ob, &flag);
    if (flag != 0 || in < 0)
        return Landing::unsure;
    if (in == 0)
        return Landing::outside;
    double N[3];
    if (ks_eval2_normal(u, v, reinterpret_cast<ks_ob *>(face->srf), 1, N) < 0)
        return Landing::unsure;
    double s = dot(N, D);
    if (face->flipnorm)
        s = -s;
    if (!(std::fabs(s) >= 0.5 * kMinSine * L * std::sqrt(dot(N, N))))
        return Landing::unsure;
    *side_in = s < 0.0 ? 1 : -1;
    return Landing::inside;
}

} // namespace crossing_support
} // namespace ks
