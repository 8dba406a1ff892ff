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
#include <cstring>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology/classification/face_edge_clearance.h"
#include "topology/crossings/point_face_classification.h"

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double *a, const double *b, double *r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

constexpr int kMaxSpans = 8;
constexpr int kPerSpan = 4; // samples per span, its end being the next one's start
constexpr int kMaxSamples = kMaxSpans * kPerSpan + 1;
constexpr double kMinSine = 1e-2;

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

// The control point of a node as a point and weight.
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
    const ks_snode *first = s->node0;
    for (int k = 0; first->uprev && k < 64; ++k)
        first = first->uprev;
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

// What the cylinder of a surface was found from: its degrees, spans and
// flags, its domain, every u knot of its rows and the control points and
// weights of both rows, bit for bit.  A surface holding the same data is
// the same surface, whatever its address.
struct Fingerprint {
    static constexpr int kMax = 192;
    double data[kMax];
    int n = 0;
    bool add(double x)
    {
        if (n >= kMax)
            return false;
        data[n++] = x;
        return true;
    }
    bool same(const Fingerprint &o) const
    {
        return n == o.n && std::memcmp(data, o.data, sizeof(double) * static_cast<std::size_t>(n)) == 0;
    }
};

bool fingerprint(ks_surface *s, Fingerprint *f)
{
    f->n = 0;
    if (!s || !s->node0)
        return false;
    double dom[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(s), dom) != 0)
        return false;
    const int dimh = KS_SRF_DIMH(s);
    if (dimh > 4)
        return false;
    bool ok = f->add(s->dim) && f->add(s->mu) && f->add(s->mv) && f->add(s->nu) && f->add(s->nv) &&
              f->add(s->ratu) && f->add(s->ratv) && f->add(dom[0]) && f->add(dom[1]) && f->add(dom[2]) &&
              f->add(dom[3]);
    const ks_snode *first = s->node0;
    for (int k = 0; first->uprev && k < 64; ++k)
        first = first->uprev;
    if (first->uprev)
        return false;
    for (const ks_snode *nd = first; nd && ok; nd = nd->unext) {
        ok = f->add(nd->u ? *nd->u : -HUGE_VAL) && f->add(nd->Pw ? 1.0 : 0.0);
        if (!ok || !nd->Pw)
            continue;
        const ks_snode *up = nd->vnext;
        ok = ok && up && up->Pw;
        for (int k = 0; k < dimh && ok; ++k)
            ok = f->add(nd->Pw[k]) && f->add(up->Pw[k]);
    }
    return ok;
}

// The cylinders of the surfaces met last on this thread (a point's segments
// meet the same few faces again and again; sampling a surface's start row
// costs far more than reading its control points).
struct CylinderMemo {
    static constexpr int kEntries = 16;
    Fingerprint key[kEntries];
    Cylinder cyl[kEntries];
    bool is_cylinder[kEntries] = {};
    int used = 0, next = 0;
};

thread_local CylinderMemo memo;

bool cylinder_of_memo(ks_surface *s, Cylinder *c)
{
    if (!s || s->dim != 3 || s->mu != 2 || s->mv != 1 || s->nv != 1)
        return false;
    Fingerprint f;
    if (!fingerprint(s, &f))
        return cylinder_of(s, c);
    for (int i = 0; i < memo.used; ++i)
        if (memo.key[i].same(f)) {
            if (memo.is_cylinder[i])
                *c = memo.cyl[i];
            return memo.is_cylinder[i];
        }
    const bool is = cylinder_of(s, c);
    const int i = memo.next;
    memo.key[i] = f;
    memo.is_cylinder[i] = is;
    if (is)
        memo.cyl[i] = *c;
    memo.next = (i + 1) % CylinderMemo::kEntries;
    memo.used = std::max(memo.used, i + 1);
    return is;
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
    const double et = edge_tolerance(face);
    if (et < 0.0)
        return ClosedForm::unsure;
    const double m = 1e3 * std::max(std::fabs(tol), KS_tol_dist) + 200.0 * et;
    if (!std::isfinite(m) || !(c.R > 2.0 * m))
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
    auto rho2 = [&](double t) { return (q2 * t + 2.0 * q1) * t + q0; };
    const double R = c.R, Rin = R - m, Rout = R + m;
    // Well off the cylinder all along: nothing to meet.
    const double tmin = q2 > 0.0 ? std::min(1.0, std::max(0.0, -q1 / q2)) : 0.0;
    const double r0 = rho2(0.0), r1 = rho2(1.0);
    if (rho2(tmin) > Rout * Rout || std::max(r0, r1) < Rin * Rin)
        return ClosedForm::none;
    // Starting well off the surface, ending well off it or on it.
    const double g0 = std::sqrt(r0) - R, g1 = std::sqrt(r1) - R;
    if (!(std::fabs(g0) > m))
        return ClosedForm::unsure;
    const bool end_on = std::fabs(g1) <= 1e-3 * KS_tol_dist;
    if (!end_on && !(std::fabs(g1) > m))
        return ClosedForm::unsure;
    if (!(q2 >= kMinSine * kMinSine * L * L))
        return ClosedForm::unsure; // nearly along the axis
    const double disc = q1 * q1 - q2 * (q0 - R * R);
    if (!(disc > 0.0))
        return ClosedForm::unsure; // comes near without crossing
    const double sq = std::sqrt(disc);
    // The roots, the larger one from the stable form.
    const double qq = q1 >= 0.0 ? -(q1 + sq) : -(q1 - sq);
    double roots[2] = {qq / q2, (q0 - R * R) / qq};
    if (roots[0] > roots[1])
        std::swap(roots[0], roots[1]);
    if (end_on) {
        // The root at the end is the end itself.
        const int k = std::fabs(roots[0] - 1.0) < std::fabs(roots[1] - 1.0) ? 0 : 1;
        if (!(std::fabs(roots[k] - 1.0) * L <= m))
            return ClosedForm::unsure;
        roots[k] = 1.0;
    }
    const double mv = m / c.hl;
    for (double t : roots) {
        const bool at_end = end_on && t == 1.0;
        if (!at_end && !(t > 0.0 && t < 1.0))
            continue; // beyond the segment's ends (both well off the surface)
        // A clear angle with the surface: the rate of rho against the
        // segment's length.
        const double rate = std::fabs(q2 * t + q1) / (R * L);
        if (!(rate >= kMinSine))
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
        if (!(fx * fx + fy * fy + fz * fz <= 1e-18 * std::max(1.0, R * R)))
            return ClosedForm::unsure;
        if (!clear_of_edges(face, u, v, X, 2.0 * m))
            return ClosedForm::unsure;
        int flag = 0;
        const int in = ks_bnd_active(u, v, face->ob, &flag);
        if (flag != 0 || in < 0)
            return ClosedForm::unsure;
        if (in == 0)
            continue;
        double N[3];
        if (ks_eval2_normal(u, v, reinterpret_cast<ks_ob *>(face->srf), 1, N) < 0)
            return ClosedForm::unsure;
        double s = dot(N, D);
        if (face->flipnorm)
            s = -s;
        if (!(std::fabs(s) >= 0.5 * kMinSine * L * std::sqrt(dot(N, N))))
            return ClosedForm::unsure;
        SegmentCrossing &o = out[(*n)++];
        for (int k = 0; k < 3; ++k)
            o.X[k] = X[k];
        o.side_in = s < 0.0 ? 1 : -1;
        o.at_end = at_end;
    }
    return *n > 0 ? ClosedForm::found : ClosedForm::none;
}

} // namespace ks
