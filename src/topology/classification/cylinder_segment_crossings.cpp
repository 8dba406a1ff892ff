// A straight segment against a face on a whole circular cylinder in closed
// form.  The general intersection subdivides the segment against the
// rational surface span by span; on a cylinder the segment's squared
// distance from the axis is a quadratic along it, and its crossings are the
// roots where that reaches the squared radius.  The surface is taken for a
// cylinder only when its two rows of control points are one another moved
// along a line with the same weights, and the row it starts from lies on
// one circle all round (sampled at five points a span, which a rational
// quadratic off the circle cannot meet at all of).  Each crossing found is
// put back on the surface by the foot-point search and must land within
// rounding of it; the face's loops then decide as in the general road.
#include "topology/classification/cylinder_segment_crossings.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology/classification/face_edge_clearance.h"
#include "topology/classification/segment_crossing_support.h"

namespace {

using ks::crossing_support::cross;
using ks::crossing_support::dot;
using ks::crossing_support::kMinSine;
using ks::crossing_support::node_point;

constexpr int kMaxSpans = 8;
constexpr int kPerSpan = 4; // samples per span, its end being the next one's start
constexpr int kMaxSamples = kMaxSpans * kPerSpan + 1;

// The cylinder under a surface: the centre Z of its start row's circle, the
// unit axis Ah along the rows' offset H (of length hl), the radius R, and
// samples of the start row (u, unwrapped angle psi rising from 0 to 2 pi
// in the sense of rising u).
struct Cylinder {
    double Z[3], Ah[3], hl, R, e1[3], e2[3];
    double dom[4];
    int sense; // +1 when the angle rises with u about Ah, else -1
    int n;
    double u[kMaxSamples], psi[kMaxSamples];
};

bool cylinder_of(ks_surface *s, Cylinder *c)
{
    if (!s || s->dim != 3 || s->mu != 2 || s->mv != 1 || s->nv != 1 || !s->node0)
        return false;
    ks_ob *so = reinterpret_cast<ks_ob *>(s);
    if (ks_domain(so, c->dom) != 0 || !(c->dom[2] > c->dom[0]) || !(c->dom[3] > c->dom[1]))
        return false;
    // The two rows: the same weights, the second the first moved by H.
    double H[3] = {0, 0, 0};
    int count = 0;
    for (const ks_snode *nd = s->node0; nd && nd->Pw; nd = nd->unext) {
        double P0[3], P1[3], w0 = 0.0, w1 = 0.0;
        if (++count > 4 * kMaxSpans || !node_point(s, nd, P0, &w0) || !node_point(s, nd->vnext, P1, &w1) ||
            std::fabs(w1 - w0) > 1e-14 * w0)
            return false;
        const double D[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        if (count == 1) {
            H[0] = D[0];
            H[1] = D[1];
            H[2] = D[2];
        } else {
            const double dx = D[0] - H[0], dy = D[1] - H[1], dz = D[2] - H[2];
            if (!(dx * dx + dy * dy + dz * dz <= 1e-24 * dot(H, H)))
                return false;
        }
    }
    c->hl = std::sqrt(dot(H, H));
    if (count < 3 || !(c->hl > 0.0) || !std::isfinite(c->hl))
        return false;
    for (int k = 0; k < 3; ++k)
        c->Ah[k] = H[k] / c->hl;
    // The spans of the rows: the distinct u knots inside the domain.
    const ks_snode *first = ks::crossing_support::row_start(s->node0);
    if (!first)
        return false;
    double knots[kMaxSpans + 1];
    int nk = 0;
    for (const ks_snode *nd = first; nd; nd = nd->unext) {
        if (!nd->u)
            continue;
        const double k = *nd->u;
        if (k < c->dom[0] || k > c->dom[2] || (nk > 0 && !(k > knots[nk - 1])))
            continue;
        if (nk > kMaxSpans)
            return false;
        knots[nk++] = k;
    }
    if (nk < 2 || knots[0] != c->dom[0] || knots[nk - 1] != c->dom[2])
        return false;
    // Samples of the start row.
    double C[kMaxSamples][3];
    c->n = 0;
    for (int i = 0; i + 1 < nk; ++i)
        for (int j = 0; j < kPerSpan || (i + 2 == nk && j == kPerSpan); ++j) {
            const double u = knots[i] + (knots[i + 1] - knots[i]) * j / kPerSpan;
            if (ks_eval2_0(u, c->dom[1], so, C[c->n]) < 0)
                return false;
            c->u[c->n++] = u;
        }
    // The circle through three samples a third of the way round apart.
    const double *P0 = C[0], *P1 = C[c->n / 3], *P2 = C[2 * c->n / 3];
    const double a[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double b[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    double n[3], t1[3], t2[3];
    cross(a, b, n);
    const double nn = dot(n, n);
    if (!(nn > 0.0))
        return false;
    const double aa = dot(a, a), bb = dot(b, b);
    cross(b, n, t1);
    cross(n, a, t2);
    for (int k = 0; k < 3; ++k)
        c->Z[k] = P0[k] + (aa * t1[k] + bb * t2[k]) / (2.0 * nn);
    const double z0[3] = {P0[0] - c->Z[0], P0[1] - c->Z[1], P0[2] - c->Z[2]};
    c->R = std::sqrt(dot(z0, z0));
    if (!(c->R > 0.0) || !std::isfinite(c->R) || !(std::fabs(dot(n, c->Ah)) >= (1.0 - 1e-12) * std::sqrt(nn)))
        return false;
    for (int k = 0; k < 3; ++k)
        c->e1[k] = z0[k] / c->R;
    cross(c->Ah, c->e1, c->e2);
    // Every sample on the circle, the angle going round once one way.
    const double e = 1e-9 * std::max(1.0, c->R + std::sqrt(dot(c->Z, c->Z)));
    double total = 0.0, prev = 0.0;
    c->psi[0] = 0.0;
    for (int j = 0; j < c->n; ++j) {
        const double d[3] = {C[j][0] - c->Z[0], C[j][1] - c->Z[1], C[j][2] - c->Z[2]};
        if (!(std::fabs(dot(d, c->Ah)) <= e) || !(std::fabs(std::sqrt(dot(d, d)) - c->R) <= e))
            return false;
        const double th = std::atan2(dot(d, c->e2), dot(d, c->e1));
        if (j > 0) {
            double step = th - prev;
            if (step > M_PI)
                step -= 2.0 * M_PI;
            else if (step <= -M_PI)
                step += 2.0 * M_PI;
            if (!(std::fabs(step) < 0.5 * M_PI) || (j > 1 && (step > 0.0) != (total > 0.0)) || step == 0.0)
                return false;
            total += step;
            c->psi[j] = total;
        }
        prev = th;
    }
    if (!(std::fabs(std::fabs(total) - 2.0 * M_PI) <= 1e-9))
        return false;
    c->sense = total > 0.0 ? 1 : -1;
    for (int j = 0; j < c->n; ++j)
        c->psi[j] *= c->sense;
    return true;
}

// The cylinders of the surfaces met last on this thread.
thread_local ks::crossing_support::ShapeMemo<Cylinder, 16, 192> memo;

bool cylinder_of_memo(ks_surface *s, Cylinder *c)
{
    if (!s || s->dim != 3 || s->mu != 2 || s->mv != 1 || s->nv != 1)
        return false;
    return memo.find(s, c, cylinder_of);
}

// The start of the foot-point search for the cylinder point X: u between
// the samples around its angle, v from its height.
void start_uv(const Cylinder &c, const double X[3], double *u, double *v)
{
    const double d[3] = {X[0] - c.Z[0], X[1] - c.Z[1], X[2] - c.Z[2]};
    double psi = c.sense * std::atan2(dot(d, c.e2), dot(d, c.e1));
    if (psi < 0.0)
        psi += 2.0 * M_PI;
    int j = 0;
    while (j + 2 < c.n && c.psi[j + 1] <= psi)
        ++j;
    const double f = (psi - c.psi[j]) / (c.psi[j + 1] - c.psi[j]);
    *u = c.u[j] + std::min(1.0, std::max(0.0, f)) * (c.u[j + 1] - c.u[j]);
    *v = c.dom[1] + dot(d, c.Ah) / c.hl * (c.dom[3] - c.dom[1]);
}

} // namespace

namespace ks {

ClosedForm cylinder_segment_crossings(const double A[3], const double B[3], ks_face *face, double tol,
                                      SegmentCrossing out[2], int *n)
{
    *n = 0;
    Cylinder c;
    if (!face || !std::isfinite(tol) || !cylinder_of_memo(face->srf, &c))
        return ClosedForm::unsure;
    const double m = crossing_margin(face, tol);
    if (!(m >= 0.0) || !(c.R > 2.0 * m))
        return ClosedForm::unsure;
    // Along the segment Y(t) = A + t D, t in [0, 1]: the part across the
    // axis a + t d, and rho(t)^2 = q2 t^2 + 2 q1 t + q0.
    const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double L = std::sqrt(dot(D, D));
    double a[3], d[3];
    const double AZ[3] = {A[0] - c.Z[0], A[1] - c.Z[1], A[2] - c.Z[2]};
    const double ha = dot(AZ, c.Ah), hd = dot(D, c.Ah);
    for (int k = 0; k < 3; ++k) {
        a[k] = AZ[k] - ha * c.Ah[k];
        d[k] = D[k] - hd * c.Ah[k];
    }
    const double q2 = dot(d, d), q1 = dot(a, d), q0 = dot(a, a);
    if (!(L > 0.0) || !std::isfinite(L) || !std::isfinite(q0) || !std::isfinite(q1) || !std::isfinite(q2))
        return ClosedForm::unsure;
    double roots[2];
    bool end_on = false;
    const ClosedForm got = crossing_support::radial_roots(q0, q1, q2, c.R, m, L, roots, &end_on);
    if (got != ClosedForm::found)
        return got;
    if (!(q2 >= kMinSine * kMinSine * L * L))
        return ClosedForm::unsure; // nearly along the axis
    const double mv = m / c.hl;
    for (double t : roots) {
        const bool at_end = end_on && t == 1.0;
        if (!at_end && !(t > 0.0 && t < 1.0))
            continue; // beyond the segment's ends (both well off the surface)
        // A clear angle with the surface: the rate of rho against the
        // segment's length.
        if (!(crossing_support::radial_sine(q1, q2, c.R, L, t) >= kMinSine))
            return ClosedForm::unsure;
        double X[3];
        for (int k = 0; k < 3; ++k)
            X[k] = at_end ? B[k] : A[k] + t * D[k];
        const double h = (ha + t * hd) / c.hl;
        if (h < -mv || h > 1.0 + mv)
            continue; // beyond the surface's rims
        if (h < mv || h > 1.0 - mv)
            return ClosedForm::unsure;
        double u = 0.0, v = 0.0, F[3];
        start_uv(c, X, &u, &v);
        if (ks_cls_pt_srf_uv(face->srf, X, &u, &v, F, KS_tol_dist) != 1)
            return ClosedForm::unsure;
        const double fx = F[0] - X[0], fy = F[1] - X[1], fz = F[2] - X[2];
        if (!(fx * fx + fy * fy + fz * fz <= 1e-18 * std::max(1.0, c.R * c.R)))
            return ClosedForm::unsure;
        int side_in = 0;
        switch (crossing_support::face_landing(face, u, v, X, D, L, m, &side_in)) {
        case crossing_support::Landing::unsure:
            return ClosedForm::unsure;
        case crossing_support::Landing::outside:
            continue;
        case crossing_support::Landing::inside:
            break;
        }
        SegmentCrossing &o = out[(*n)++];
        for (int k = 0; k < 3; ++k)
            o.X[k] = X[k];
        o.side_in = side_in;
        o.at_end = at_end;
    }
    return *n > 0 ? ClosedForm::found : ClosedForm::none;
}

} // namespace ks
