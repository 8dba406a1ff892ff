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
#include "eval/biquadratic_patch_internal.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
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

// A patch: its parameter box; what holds it (the box of its control
// points, and the half-space a . (Y - Z) >= cap: the weights being
// positive, every point of the patch is a convex combination of its
// control points); and the starts of the foot search on it (u, v and the
// surface point, kept in single precision: only the nearest is wanted).
struct Patch {
    double u0, u1, v0, v1;
    double lo[3], hi[3];
    double a[3], cap;
    float start[kStarts][5];
};

// The sphere under a surface: centre Z, radius R, and its patches.
struct Sphere {
    double Z[3], R;
    double du, dv; // the domain's widths
    bool bezier;   // one clamped biquadratic patch: its points by Bernstein polynomials
    int np;
    Patch patch[kMaxPatches];
};

// The distinct knots inside [lo, hi] of the nodes from nd on along next
// (the first control node's row or column), each with the index of the
// last node that holds it: the span it starts has the control points of
// that index and the degree after it.  False when they do not start at lo
// and end at hi or are too many.
template <typename Next>
bool span_knots(const ks_snode *nd, Next next, const double *(*knot)(const ks_snode *), double lo, double hi,
                double *k, int *at, int *nk)
{
    *nk = 0;
    for (int i = 0; nd; nd = next(nd), ++i) {
        const double *p = knot(nd);
        if (!p || !std::isfinite(*p))
            return false;
        if (*p < lo || *p > hi)
            continue;
        if (*nk > 0 && *p == k[*nk - 1]) {
            at[*nk - 1] = i;
            continue;
        }
        if (*nk > kMaxSpans || (*nk > 0 && !(*p > k[*nk - 1])))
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

// The sphere through four well-spread points of S[0 .. ns): the first, the
// one farthest from it, the one farthest from the line through both, the
// one farthest from the plane through the three.  False when they lie too
// near one plane.
bool sphere_through(const double (*S)[3], int ns, double Z[3], double *R)
{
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
    if (!centre_of(P0, P1, P2, P3, Z))
        return false;
    const double r0[3] = {P0[0] - Z[0], P0[1] - Z[1], P0[2] - Z[2]};
    *R = std::sqrt(dot(r0, r0));
    return *R > 0.0 && std::isfinite(*R);
}

// Every point of S[0 .. ns) within e of the sphere (Z, R).
bool all_on_sphere(const double (*S)[3], int ns, const double Z[3], double R, double e)
{
    for (int k = 0; k < ns; ++k) {
        const double d[3] = {S[k][0] - Z[0], S[k][1] - Z[1], S[k][2] - Z[2]};
        if (!(std::fabs(std::sqrt(dot(d, d)) - R) <= e))
            return false;
    }
    return true;
}

const double *u_knot(const ks_snode *nd) { return nd->u; }
const double *v_knot(const ks_snode *nd) { return nd->v; }

// The control points of a surface of one biquadratic span, homogeneous,
// over the parameter box of its patch pt.
bool read_biquadratic(const ks_surface *s, const Patch &pt, ks::BiquadraticPatch *q)
{
    if (s->nu != 1 || s->nv != 1 || s->mu != 2 || s->mv != 2)
        return false;
    q->set_box(pt.u0, pt.u1, pt.v0, pt.v1);
    const ks_snode *row = s->node0;
    for (int j = 0; j < 3; ++j, row = row ? row->vnext : nullptr) {
        const ks_snode *nd = row;
        for (int i = 0; i < 3; ++i, nd = nd ? nd->unext : nullptr) {
            double P[3], w = 0.0;
            if (!ks::crossing_support::node_point(s, nd, P, &w))
                return false;
            for (int k = 0; k < 3; ++k)
                q->H[j][i][k] = P[k] * w;
            q->H[j][i][3] = w;
        }
    }
    return true;
}

bool sphere_of(ks_surface *s, Sphere *sp)
{
    if (!s || s->dim != 3 || (s->ratu == 0 && s->ratv == 0) || s->mu < 2 || s->mv < 2 ||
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
    int ns = 0, corner[kMaxPatches][2];
    sp->np = 0;
    for (int b = 0; b + 1 < nkv; ++b)
        for (int a = 0; a + 1 < nku; ++a) {
            const int ci = iu[a], rj = iv[b];
            if (ci + s->mu >= cu || rj + s->mv >= cv)
                return false;
            corner[sp->np][0] = ci;
            corner[sp->np][1] = rj;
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
                        float *o = p.start[st++];
                        o[0] = static_cast<float>(u);
                        o[1] = static_cast<float>(v);
                        o[2] = static_cast<float>(S[ns][0]);
                        o[3] = static_cast<float>(S[ns][1]);
                        o[4] = static_cast<float>(S[ns][2]);
                    }
                    ++ns;
                }
            // Most surfaces that are not spheres show it on their first
            // patch: the rest is not sampled then.
            double Z[3], R = 0.0;
            if (sp->np == 1 && sphere_through(S, ns, Z, &R) &&
                !all_on_sphere(S, ns, Z, R, 1e-6 * std::max(1.0, R + std::sqrt(dot(Z, Z)))))
                return false;
        }
    if (!sphere_through(S, ns, sp->Z, &sp->R))
        return false;
    // Every sample on the sphere within rounding, the normal on one side.
    const double e = 1e-9 * std::max(1.0, sp->R + std::sqrt(dot(sp->Z, sp->Z)));
    if (!all_on_sphere(S, ns, sp->Z, sp->R, e))
        return false;
    int sense = 0;
    for (int k = 0; k < ns; ++k) {
        const double d[3] = {S[k][0] - sp->Z[0], S[k][1] - sp->Z[1], S[k][2] - sp->Z[2]};
        const double nn = std::sqrt(dot(N[k], N[k]));
        const double c = dot(N[k], d);
        if (!(std::fabs(c) > 0.5 * nn * sp->R))
            continue; // a pole or a normal along the sphere: no sense to read
        const int sg = c > 0.0 ? 1 : -1;
        if (sense != 0 && sg != sense)
            return false;
        sense = sg;
    }
    if (sense == 0)
        return false;
    // Each patch's cap: the axis through the mean of its samples' directions,
    // the least height of its control points along it.
    const int per = su * sv;
    for (int q = 0; q < sp->np; ++q) {
        Patch &p = sp->patch[q];
        double a[3] = {0, 0, 0};
        for (int k = q * per; k < (q + 1) * per; ++k)
            for (int d = 0; d < 3; ++d)
                a[d] += S[k][d] - sp->Z[d];
        const double al = std::sqrt(dot(a, a));
        if (!(al > 0.0) || !std::isfinite(al))
            return false;
        for (int d = 0; d < 3; ++d)
            p.a[d] = a[d] / al;
        p.cap = HUGE_VAL;
        for (int j = corner[q][1]; j <= corner[q][1] + s->mv; ++j)
            for (int i = corner[q][0]; i <= corner[q][0] + s->mu; ++i) {
                const double d[3] = {net[j][i][0] - sp->Z[0], net[j][i][1] - sp->Z[1], net[j][i][2] - sp->Z[2]};
                p.cap = std::min(p.cap, dot(p.a, d));
            }
    }
    // A single biquadratic span is one Bezier patch only when its knots are
    // clamped: the Bernstein evaluation must meet the library's at points
    // inside it, else the library's evaluator serves.
    sp->bezier = false;
    ks::BiquadraticPatch q;
    if (sp->np == 1 && read_biquadratic(s, sp->patch[0], &q)) {
        static const double probe[3][2] = {{0.3, 0.6}, {0.7, 0.2}, {0.55, 0.85}};
        const double e = 1e-12 * std::max(1.0, sp->R + std::sqrt(dot(sp->Z, sp->Z)));
        bool same = true;
        for (const auto &pr : probe) {
            const Patch &p = sp->patch[0];
            const double u = p.u0 + pr[0] * (p.u1 - p.u0), v = p.v0 + pr[1] * (p.v1 - p.v0);
            double S[3], Su[3], Sv[3], T[3], Tu[3], Tv[3];
            if (ks_eval2_1(u, v, so, S, Su, Sv) < 0) {
                same = false;
                break;
            }
            q.partials(u, v, T, Tu, Tv);
            const double scale = std::sqrt(dot(Su, Su) + dot(Sv, Sv));
            for (int k = 0; k < 3; ++k)
                same = same && std::fabs(S[k] - T[k]) <= e && std::fabs(Su[k] - Tu[k]) <= 1e-10 * scale &&
                       std::fabs(Sv[k] - Tv[k]) <= 1e-10 * scale;
        }
        sp->bezier = same;
    }
    return true;
}

// The spheres of the surfaces met last on this thread: room for the
// surfaces of a boolean of two octant spheres (about twenty) and for a
// whole sphere of eight rational biquadratic patches (its fingerprint
// about 250 values).
thread_local ks::crossing_support::ShapeMemo<Sphere, 32, 256> memo;

bool sphere_of_memo(ks_surface *s, Sphere *sp)
{
    // A sphere holds no straight line: a surface of degree 1 either way (a
    // cylinder, a cone, a ruled surface) is none, nor is a polynomial one.
    if (!s || s->dim != 3 || (s->ratu == 0 && s->ratv == 0) || s->mu < 2 || s->mv < 2 ||
        s->mu > kMaxDegree || s->mv > kMaxDegree)
        return false;
    return memo.find(s, sp, sphere_of, false);
}

enum class Foot { landed, rim, unsure };

// The foot of the sphere point X on the patch by Gauss-Newton steps from
// the start nearest to X, kept inside the patch's parameter box: landed at
// (*u, *v) within sqrt(land2) of X; rim when the search settles on the
// patch's boundary at a regular point of the surface farther than w from X
// (the nearest point of a patch that does not reach X: inside a patch free
// of folds a nearer point lies all round); unsure otherwise.
Foot foot_on_patch(const Sphere &sp, const Patch &pt, ks_surface *s, const double X[3], double land2, double w,
                   double *u, double *v)
{
    int best = 0;
    double bd = HUGE_VAL;
    for (int k = 0; k < kStarts; ++k) {
        const float *o = pt.start[k];
        const double d[3] = {X[0] - o[2], X[1] - o[3], X[2] - o[4]};
        const double dd = dot(d, d);
        if (dd < bd) {
            bd = dd;
            best = k;
        }
    }
    double pu = std::min(pt.u1, std::max(pt.u0, static_cast<double>(pt.start[best][0])));
    double pv = std::min(pt.v1, std::max(pt.v0, static_cast<double>(pt.start[best][1])));
    const double wu = pt.u1 - pt.u0, wv = pt.v1 - pt.v0;
    const double eu = 1e-13 * sp.du, ev = 1e-13 * sp.dv;
    ks_ob *so = reinterpret_cast<ks_ob *>(s);
    ks::BiquadraticPatch q;
    const bool bezier = sp.bezier && read_biquadratic(s, pt, &q);
    for (int it = 0; it < 24; ++it) {
        double S[3], Su[3], Sv[3];
        if (bezier)
            q.partials(pu, pv, S, Su, Sv);
        else if (ks_eval2_1(pu, pv, so, S, Su, Sv) < 0)
            return Foot::unsure;
        const double r[3] = {X[0] - S[0], X[1] - S[1], X[2] - S[2]};
        const double rr = dot(r, r);
        if (!std::isfinite(rr))
            return Foot::unsure;
        if (rr <= land2) {
            *u = pu;
            *v = pv;
            return Foot::landed;
        }
        const double a = dot(Su, Su), b = dot(Su, Sv), c = dot(Sv, Sv);
        const double gu = dot(Su, r), gv = dot(Sv, r);
        double C[3];
        cross(Su, Sv, C);
        const double det = a * c - b * b;
        if (!(a > 0.0) || !(c > 0.0) || !(dot(C, C) >= 1e-6 * a * c) || !(det > 0.0))
            return Foot::unsure; // a pole, or the surface degenerate here
        double du = (c * gu - b * gv) / det, dv = (a * gv - b * gu) / det;
        // A coordinate held at a bound the distance falls beyond: the step
        // in the other alone.
        // (Su . r, Sv . r point down the squared distance.)
        const bool hold_u = (pu <= pt.u0 && gu < 0.0) || (pu >= pt.u1 && gu > 0.0);
        const bool hold_v = (pv <= pt.v0 && gv < 0.0) || (pv >= pt.v1 && gv > 0.0);
        if (hold_u && hold_v) {
            du = dv = 0.0;
        } else if (hold_u) {
            du = 0.0;
            dv = gv / c;
            if ((pv <= pt.v0 && dv < 0.0) || (pv >= pt.v1 && dv > 0.0))
                dv = 0.0;
        } else if (hold_v) {
            dv = 0.0;
            du = gu / a;
            if ((pu <= pt.u0 && du < 0.0) || (pu >= pt.u1 && du > 0.0))
                du = 0.0;
        }
        du = std::max(-wu, std::min(wu, du));
        dv = std::max(-wv, std::min(wv, dv));
        if (std::fabs(du) <= eu && std::fabs(dv) <= ev) {
            // Settled without reaching X: on the rim, away from X, it is
            // the patch's nearest point; anywhere else the search failed.
            if ((hold_u || hold_v) && rr > w * w)
                return Foot::rim;
            return Foot::unsure;
        }
        pu = std::min(pt.u1, std::max(pt.u0, pu + du));
        pv = std::min(pt.v1, std::max(pt.v0, pv + dv));
    }
    return Foot::unsure;
}

enum class Place { on, off, unsure };

// Where the surface passes through the sphere point X: on, at (*u, *v),
// when the searches of the patches land within rounding of X at one place
// only (patches sharing an edge find it twice); off when every patch's
// hull (widened by w) leaves X out or its search settles on its rim
// farther than w from X; unsure otherwise (X near the surface's boundary,
// at a pole or seam, on patches that overlap, or a search that failed).
Place place_on_surface(const Sphere &sp, ks_surface *s, const double X[3], double w, double *u, double *v)
{
    const double land2 = 1e-18 * std::max(1.0, sp.R * sp.R);
    bool found = false;
    const double x[3] = {X[0] - sp.Z[0], X[1] - sp.Z[1], X[2] - sp.Z[2]};
    for (int p = 0; p < sp.np; ++p) {
        const Patch &pt = sp.patch[p];
        if (X[0] < pt.lo[0] - w || X[0] > pt.hi[0] + w || X[1] < pt.lo[1] - w || X[1] > pt.hi[1] + w ||
            X[2] < pt.lo[2] - w || X[2] > pt.hi[2] + w || dot(pt.a, x) < pt.cap - w)
            continue;
        double pu = 0.0, pv = 0.0;
        switch (foot_on_patch(sp, pt, s, X, land2, w, &pu, &pv)) {
        case Foot::unsure:
            return Place::unsure;
        case Foot::rim:
            continue;
        case Foot::landed:
            break;
        }
        if (found) {
            // The same place found again from a neighbouring patch.
            if (!(std::fabs(pu - *u) <= 1e-6 * sp.du && std::fabs(pv - *v) <= 1e-6 * sp.dv))
                return Place::unsure;
            continue;
        }
        found = true;
        *u = pu;
        *v = pv;
    }
    return found ? Place::on : Place::off;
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
    const double m = crossing_margin(face, tol);
    if (!(m >= 0.0) || !(sp.R > 2.0 * m))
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
