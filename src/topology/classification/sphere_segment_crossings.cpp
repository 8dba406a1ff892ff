// A straight segment against a face on a sphere in closed form.  The
// general intersection subdivides the segment against the rational surface
// span by span; on a sphere the segment's squared distance from the centre
// is a quadratic along it, and its crossings are the roots where that
// reaches the squared radius.
//
// A surface is taken for a sphere only when it provably is one: on a patch
// of a rational surface of degrees (mu, mv), |S - c|^2 w^2 - r^2 w^2 is a
// polynomial of degrees (2 mu, 2 mv), so it vanishes everywhere once it
// vanishes at (2 mu + 1) x (2 mv + 1) points of a grid; the samples must
// meet the sphere through four well-spread ones of them within rounding,
// with the surface's normal on one side of the sphere at every sample (no
// fold).  Each crossing found is put back on the surface by the foot-point
// search in every patch whose control hull holds it; it must land within
// rounding of the surface in exactly one place (a seam, a pole or patches
// covering the sphere twice are left to the general road) or clearly miss
// every patch, and the face's loops then decide as in the general road.
#include "topology/classification/sphere_segment_crossings.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology/classification/face_edge_clearance.h"
#include "topology/classification/segment_crossing_support.h"

namespace {

using ks::ClosedForm;
using ks::crossing_support::cross;
using ks::crossing_support::dot;
using ks::crossing_support::kMinSine;
using ks::crossing_support::node_point;

constexpr int kMaxDegree = 4;
constexpr int kMaxSpans = 8;   // spans each way, empty ones included
constexpr int kMaxPatches = 8; // non-empty patches
constexpr int kStarts = 9;     // foot-search starts a patch: a 3 x 3 grid
constexpr int kMaxSide = 2 * kMaxDegree + 1;
constexpr int kMaxSamples = kMaxPatches * kMaxSide * kMaxSide;

// A patch: its parameter box, the box of its control points (which holds
// it, the weights being positive), and the starts of the foot search on it
// (u, v and the surface point).
struct Patch {
    double u0, u1, v0, v1;
    double lo[3], hi[3];
    double start[kStarts][5];
};

// The sphere under a surface: centre Z, radius R, and its patches.
struct Sphere {
    double Z[3], R;
    double du, dv; // the domain's widths
    int np;
    Patch patch[kMaxPatches];
};

// The distinct knots inside [lo, hi] of the nodes from nd on along next,
// with the index of the node each starts at; false when they do not start
// at lo and end at hi or are too many.
template <typename Next>
bool span_knots(const ks_snode *nd, Next next, const double *(*knot)(const ks_snode *), double lo, double hi,
                double *k, int *at, int *nk)
{
    *nk = 0;
    for (int i = 0; nd; nd = next(nd), ++i) {
        const double *p = knot(nd);
        if (!p || !std::isfinite(*p))
            return false;
        if (*p < lo || *p > hi || (*nk > 0 && !(*p > k[*nk - 1])))
            continue;
        if (*nk > kMaxSpans || i > kMaxSpans + kMaxDegree)
            return false;
        k[*nk] = *p;
        at[(*nk)++] = i;
    }
    return *nk >= 2 && k[0] == lo && k[*nk - 1] == hi;
}

// The centre of the sphere through four points; false when they lie too
// near one plane for it to be found.
bool centre_of(const double *P0, const double *P1, const double *P2, const double *P3, double Z[3])
{
    const double a[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double b[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    const double c[3] = {P3[0] - P0[0], P3[1] - P0[1], P3[2] - P0[2]};
    double bc[3], ca[3], ab[3];
    cross(b, c, bc);
    cross(c, a, ca);
    cross(a, b, ab);
    const double det = dot(a, bc);
    const double la = dot(a, a), lb = dot(b, b), lc = dot(c, c);
    // The volume of the tetrahedron against the cube of its longest side.
    const double side = std::sqrt(std::max({la, lb, lc}));
    if (!(std::fabs(det) > 1e-3 * side * side * side))
        return false;
    for (int k = 0; k < 3; ++k)
        Z[k] = P0[k] + (la * bc[k] + lb * ca[k] + lc * ab[k]) / (2.0 * det);
    return std::isfinite(Z[0]) && std::isfinite(Z[1]) && std::isfinite(Z[2]);
}

const double *u_knot(const ks_snode *nd) { return nd->u; }
const double *v_knot(const ks_snode *nd) { return nd->v; }

bool sphere_of(ks_surface *s, Sphere *sp)
{
    if (!s || s->dim != 3 || (s->ratu == 0 && s->ratv == 0) || s->mu < 1 || s->mv < 1 ||
        s->mu > kMaxDegree || s->mv > kMaxDegree || s->nu < 1 || s->nv < 1 || s->nu > kMaxSpans ||
        s->nv > kMaxSpans || !s->node0)
        return false;
    ks_ob *so = reinterpret_cast<ks_ob *>(s);
    double dom[4];
    if (ks_domain(so, dom) != 0 || !(dom[2] > dom[0]) || !(dom[3] > dom[1]))
        return false;
    sp->du = dom[2] - dom[0];
    sp->dv = dom[3] - dom[1];
    // The control net, every weight positive; node (i, j) is column i of
    // row j counted from the first control node.
    const int cu = s->nu + s->mu, cv = s->nv + s->mv;
    double net[kMaxSpans + kMaxDegree][kMaxSpans + kMaxDegree][3];
    const ks_snode *row = s->node0;
    for (int j = 0; j < cv; ++j, row = row->vnext) {
        if (!row)
            return false;
        const ks_snode *nd = row;
        for (int i = 0; i < cu; ++i, nd = nd->unext) {
            double w = 0.0;
            if (!nd || !node_point(s, nd, net[j][i], &w))
                return false;
        }
        if (nd)
            return false;
    }
    if (row)
        return false;
    // The spans: the knot of column (row) i starts the span whose control
    // points are columns (rows) i .. i + degree.
    double ku[kMaxSpans + 2], kv[kMaxSpans + 2];
    int iu[kMaxSpans + 2], iv[kMaxSpans + 2], nku = 0, nkv = 0;
    if (!span_knots(s->node0, [](const ks_snode *n) { return n->unext; }, u_knot, dom[0], dom[2], ku, iu, &nku) ||
        !span_knots(s->node0, [](const ks_snode *n) { return n->vnext; }, v_knot, dom[1], dom[3], kv, iv, &nkv) ||
        (nku - 1) * (nkv - 1) > kMaxPatches)
        return false;
    // The samples of every patch.
    const int su = 2 * s->mu + 1, sv = 2 * s->mv + 1;
    static_assert(kMaxSamples <= 1024, "samples live on the stack");
    double S[kMaxSamples][3], N[kMaxSamples][3];
    int ns = 0;
    sp->np = 0;
    for (int b = 0; b + 1 < nkv; ++b)
        for (int a = 0; a + 1 < nku; ++a) {
            const int ci = iu[a], rj = iv[b];
            if (ci + s->mu >= cu || rj + s->mv >= cv)
                return false;
            Patch &p = sp->patch[sp->np++];
            p.u0 = ku[a];
            p.u1 = ku[a + 1];
            p.v0 = kv[b];
            p.v1 = kv[b + 1];
            for (int k = 0; k < 3; ++k) {
                p.lo[k] = HUGE_VAL;
                p.hi[k] = -HUGE_VAL;
            }
            for (int j = rj; j <= rj + s->mv; ++j)
                for (int i = ci; i <= ci + s->mu; ++i)
                    for (int k = 0; k < 3; ++k) {
                        p.lo[k] = std::min(p.lo[k], net[j][i][k]);
                        p.hi[k] = std::max(p.hi[k], net[j][i][k]);
                    }
            int st = 0;
            for (int j = 0; j < sv; ++j)
                for (int i = 0; i < su; ++i) {
                    const double u = i + 1 == su ? p.u1 : p.u0 + (p.u1 - p.u0) * i / (su - 1);
                    const double v = j + 1 == sv ? p.v1 : p.v0 + (p.v1 - p.v0) * j / (sv - 1);
                    double Su[3], Sv[3];
                    if (ks_eval2_1(u, v, so, S[ns], Su, Sv) < 0)
                        return false;
                    cross(Su, Sv, N[ns]);
                    if (i % s->mu == 0 && j % s->mv == 0) {
                        double *o = p.start[st++];
                        o[0] = u;
                        o[1] = v;
                        o[2] = S[ns][0];
                        o[3] = S[ns][1];
                        o[4] = S[ns][2];
                    }
                    ++ns;
                }
        }
    // Four well-spread samples: the first, the one farthest from it, the
    // one farthest from the line through both, the one farthest from the
    // plane through the three.
    auto farthest = [&](auto measure) {
        int best = 0;
        double bd = -1.0;
        for (int k = 0; k < ns; ++k) {
            const double d = measure(S[k]);
            if (d > bd) {
                bd = d;
                best = k;
            }
        }
        return best;
    };
    const double *P0 = S[0];
    const double *P1 = S[farthest([&](const double *X) {
        const double d[3] = {X[0] - P0[0], X[1] - P0[1], X[2] - P0[2]};
        return dot(d, d);
    })];
    const double e1[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double *P2 = S[farthest([&](const double *X) {
        const double d[3] = {X[0] - P0[0], X[1] - P0[1], X[2] - P0[2]};
        double c[3];
        cross(e1, d, c);
        return dot(c, c);
    })];
    const double e2[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    double n12[3];
    cross(e1, e2, n12);
    const double *P3 = S[farthest([&](const double *X) {
        const double d[3] = {X[0] - P0[0], X[1] - P0[1], X[2] - P0[2]};
        return std::fabs(dot(n12, d));
    })];
    if (!centre_of(P0, P1, P2, P3, sp->Z))
        return false;
    const double r0[3] = {P0[0] - sp->Z[0], P0[1] - sp->Z[1], P0[2] - sp->Z[2]};
    sp->R = std::sqrt(dot(r0, r0));
    if (!(sp->R > 0.0) || !std::isfinite(sp->R))
        return false;
    // Every sample on the sphere within rounding, the normal on one side.
    const double e = 1e-9 * std::max(1.0, sp->R + std::sqrt(dot(sp->Z, sp->Z)));
    int sense = 0;
    for (int k = 0; k < ns; ++k) {
        const double d[3] = {S[k][0] - sp->Z[0], S[k][1] - sp->Z[1], S[k][2] - sp->Z[2]};
        if (!(std::fabs(std::sqrt(dot(d, d)) - sp->R) <= e))
            return false;
        const double nn = std::sqrt(dot(N[k], N[k]));
        const double c = dot(N[k], d);
        if (!(std::fabs(c) > 0.5 * nn * sp->R))
            continue; // a pole or a normal along the sphere: no sense to read
        const int sg = c > 0.0 ? 1 : -1;
        if (sense != 0 && sg != sense)
            return false;
        sense = sg;
    }
    return sense != 0;
}

thread_local ks::crossing_support::ShapeMemo<Sphere, 16, 256> memo;

bool sphere_of_memo(ks_surface *s, Sphere *sp)
{
    if (!s || s->dim != 3 || (s->ratu == 0 && s->ratv == 0) || s->mu > kMaxDegree || s->mv > kMaxDegree)
        return false;
    return memo.find(s, sp, sphere_of);
}

enum class Place { on, off, unsure };

// Where the surface passes through the sphere point X: the foot-point
// search from the nearest start in every patch whose control hull (widened
// by w) holds X.  on, at (*u, *v), when searches land within rounding of X
// at one place only (patches sharing an edge find it twice); off when no
// patch's hull holds X, or every search ends on its patch's boundary at a
// regular point of the surface farther than w from X (the nearest point of
// a patch that does not reach X: inside a patch free of folds a point
// nearer to X lies all round); unsure otherwise (X near the surface's
// boundary, at a pole or seam, on patches that overlap, or a search that
// failed).
Place place_on_surface(const Sphere &sp, ks_surface *s, const double X[3], double w, double *u, double *v)
{
    const double land2 = 1e-18 * std::max(1.0, sp.R * sp.R);
    bool found = false, near = false;
    for (int p = 0; p < sp.np; ++p) {
        const Patch &pt = sp.patch[p];
        if (X[0] < pt.lo[0] - w || X[0] > pt.hi[0] + w || X[1] < pt.lo[1] - w || X[1] > pt.hi[1] + w ||
            X[2] < pt.lo[2] - w || X[2] > pt.hi[2] + w)
            continue;
        int best = 0;
        double bd = HUGE_VAL;
        for (int k = 0; k < kStarts; ++k) {
            const double *o = pt.start[k];
            const double d[3] = {X[0] - o[2], X[1] - o[3], X[2] - o[4]};
            const double dd = dot(d, d);
            if (dd < bd) {
                bd = dd;
                best = k;
            }
        }
        double pu = pt.start[best][0], pv = pt.start[best][1], F[3];
        const double lo[2] = {pt.u0, pt.v0}, hi[2] = {pt.u1, pt.v1};
        const int conv = ks_cls_pt_srf_pbox(s, X, &pu, &pv, lo, hi, F, KS_tol_dist);
        if (!std::isfinite(pu) || !std::isfinite(pv) || !std::isfinite(F[0]) || !std::isfinite(F[1]) ||
            !std::isfinite(F[2]))
            return Place::unsure;
        const double f[3] = {F[0] - X[0], F[1] - X[1], F[2] - X[2]};
        const double ff = dot(f, f);
        if (conv == 1 && ff <= land2) {
            if (found) {
                // The same place found again from a neighbouring patch.
                if (!(std::fabs(pu - *u) <= 1e-9 * sp.du && std::fabs(pv - *v) <= 1e-9 * sp.dv))
                    return Place::unsure;
                continue;
            }
            found = true;
            *u = pu;
            *v = pv;
            continue;
        }
        // Not reached: the search must have stopped on the patch's
        // boundary, at a regular point well away from X.
        const double eu = 1e-12 * sp.du, ev = 1e-12 * sp.dv;
        const bool on_rim = pu <= pt.u0 + eu || pu >= pt.u1 - eu || pv <= pt.v0 + ev || pv >= pt.v1 - ev;
        double S[3], Su[3], Sv[3], C[3];
        if (!on_rim || ks_eval2_1(pu, pv, reinterpret_cast<ks_ob *>(s), S, Su, Sv) < 0)
            return Place::unsure;
        cross(Su, Sv, C);
        if (!(dot(C, C) >= 1e-6 * dot(Su, Su) * dot(Sv, Sv)) || !(dot(Su, Su) > 0.0))
            return Place::unsure;
        if (!(ff > w * w))
            near = true;
    }
    if (found)
        return Place::on;
    return near ? Place::unsure : Place::off;
}

} // namespace

namespace ks {

ClosedForm sphere_segment_crossings(const double A[3], const double B[3], ks_face *face, double tol,
                                    SegmentCrossing out[2], int *n)
{
    *n = 0;
    Sphere sp;
    if (!face || !std::isfinite(tol) || !sphere_of_memo(face->srf, &sp))
        return ClosedForm::unsure;
    const double et = edge_tolerance(face);
    if (et < 0.0)
        return ClosedForm::unsure;
    const double m = 1e3 * std::max(std::fabs(tol), KS_tol_dist) + 200.0 * et;
    if (!std::isfinite(m) || !(sp.R > 2.0 * m))
        return ClosedForm::unsure;
    // Along the segment Y(t) = A + t D, t in [0, 1]: |Y(t) - Z|^2 =
    // q2 t^2 + 2 q1 t + q0.
    const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double AZ[3] = {A[0] - sp.Z[0], A[1] - sp.Z[1], A[2] - sp.Z[2]};
    const double q2 = dot(D, D), q1 = dot(AZ, D), q0 = dot(AZ, AZ);
    const double L = std::sqrt(q2);
    if (!(L > 0.0) || !std::isfinite(L) || !std::isfinite(q0) || !std::isfinite(q1))
        return ClosedForm::unsure;
    double roots[2];
    bool end_on = false;
    const ClosedForm got = crossing_support::radial_roots(q0, q1, q2, sp.R, m, L, roots, &end_on);
    if (got != ClosedForm::found)
        return got;
    for (double t : roots) {
        const bool at_end = end_on && t == 1.0;
        if (!at_end && !(t > 0.0 && t < 1.0))
            continue; // beyond the segment's ends (both well off the sphere)
        if (!(crossing_support::radial_sine(q1, q2, sp.R, L, t) >= kMinSine))
            return ClosedForm::unsure;
        double X[3];
        for (int k = 0; k < 3; ++k)
            X[k] = at_end ? B[k] : A[k] + t * D[k];
        double u = 0.0, v = 0.0;
        switch (place_on_surface(sp, face->srf, X, 2.0 * m, &u, &v)) {
        case Place::unsure:
            return ClosedForm::unsure;
        case Place::off:
            continue; // the surface does not reach the crossing
        case Place::on:
            break;
        }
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
