// Face pairs on surfaces turned about one axis: such surfaces meet in
// circles about it, so the intersection is made of exact arcs rather than
// traced.
#include "boolean/closed_forms/coaxial_revolutions_internal.h"

#include <cmath>
#include <cstdlib>

#include "boolean/closed_forms/closed_form_support_internal.h"
#include "boolean/closed_forms/piece_codes.h"
#include "boolean/closed_forms/piece_list.h"
#include "curve/conics/circular_arcs.h"
#include "curve/conics/lines_circles.h"
#include "eval/curve_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "topology/crossings/point_face_classification.h"

using namespace ks_cf;

namespace {

constexpr long kMaxCrossings = 10000;
// Knot values read from one row of a net: a circle of up to 16 spans.
constexpr int kMaxKnots = 34;
// Relative tolerance of the net's tests: the nets these tests accept are
// exact up to rounding, so anything looser would take a near-revolution
// for one and answer circles that are not on it.
constexpr double kNetTol = 1e-9;
// Crossings on one circle lie within the intersection's accuracy of it.
constexpr double kCircleTol = 1e-6;

// The Euclidean control point and weight of a node; false when there is
// none or the weight is not positive.
bool node_point(const ks_surface *s, const ks_snode *n, double *P, double *w)
{
    if (!n || !n->Pw)
        return false;
    const bool rat = s->ratu || s->ratv;
    const double wt = rat ? n->Pw[3] : 1.0;
    if (!std::isfinite(wt) || !(wt > 0.0))
        return false;
    const double d = (s->ratu == -1 || s->ratv == -1) ? wt : 1.0;
    for (int i = 0; i < 3; ++i)
        P[i] = n->Pw[i] / d;
    *w = wt;
    return finite3(P);
}

ks_snode *next_node(const ks_snode *n, bool along_u) { return along_u ? n->unext : n->vnext; }

int count_points(const ks_snode *n, bool along_u)
{
    int k = 0;
    for (; n && n->Pw && k <= 100000; n = next_node(n, along_u))
        ++k;
    return k;
}

// The node k steps from n.
const ks_snode *node_at(const ks_snode *n, int k, bool along_u)
{
    for (int i = 0; i < k && n; ++i)
        n = next_node(n, along_u);
    return n;
}

// The knot values of the row through node0 (along_u) or of its column, at
// most cap; the count, or -1 when there are more.
int row_knots(const ks_surface *s, bool along_u, double *K, int cap)
{
    const ks_snode *n = s->node0;
    while (n && (along_u ? n->uprev : n->vprev))
        n = along_u ? n->uprev : n->vprev;
    int k = 0;
    for (; n; n = next_node(n, along_u)) {
        const double *t = along_u ? n->u : n->v;
        if (!t || k >= cap)
            return -1;
        K[k++] = *t;
    }
    return k;
}

void unit_in_place(double *a, double len)
{
    for (int i = 0; i < 3; ++i)
        a[i] /= len;
}

// A surface whose rows of one direction are circles about one axis.
struct Revolution {
    double C[3], a[3]; // a point of the axis and its unit direction, about
                       // which the circle parameter turns positively
    double e1[3];      // unit direction from the axis to the circles' starts
    bool along_u;      // the circles run along u
    bool full;         // the circles close
    int nsp;           // the circles' spans, each turning by 2 half[k]
    double start[kMaxKnots / 2], half[kMaxKnots / 2], mu[kMaxKnots / 2], k0[kMaxKnots / 2], k1[kMaxKnots / 2];
    double total;      // the circles' whole turn

    // The circle parameter at the turn phi from the circles' start, or
    // false beyond their end.  On a span of half turn al with end weights
    // w0, w2 the parameter s of the form normalised to equal end weights
    // gives tan((phi - middle) / 2) = (2s - 1) tan(al / 2), and the
    // span's own parameter s' has s' / (1 - s') = mu s / (1 - s), mu the
    // root of w0 / w2.
    bool param_at(double phi, double *t) const
    {
        const double slack = 1e-12 * kTwoPi;
        if (phi < -slack || phi > total + slack)
            return false;
        int k = 0;
        while (k + 1 < nsp && phi > start[k + 1])
            ++k;
        const double x = std::tan(0.5 * (phi - start[k] - half[k])) / std::tan(0.5 * half[k]);
        const double sh = std::fmin(1.0, std::fmax(0.0, 0.5 * (1.0 + x)));
        double s;
        if (sh >= 1.0)
            s = 1.0;
        else {
            const double q = mu[k] * sh / (1.0 - sh);
            s = q / (1.0 + q);
        }
        *t = k0[k] + s * (k1[k] - k0[k]);
        return std::isfinite(*t);
    }
};

struct Form {
    int kind = 0; // 1 revolution
    Revolution rev{};
};

// Tests one rational quadratic span of the template circle about C with
// unit normal a and radius R; its turn (signed about a) in *turn.
bool circular_span(const double *C, const double *a, double R, double eps, const double Q[3][3],
                   const double w[3], double *turn)
{
    double d[3][3];
    for (int i = 0; i < 3; ++i) {
        sub3(Q[i], C, d[i]);
        if (std::fabs(dot3(d[i], a)) > eps)
            return false;
    }
    if (std::fabs(len3(d[0]) - R) > eps || std::fabs(len3(d[2]) - R) > eps)
        return false;
    double t0[3], t2[3];
    sub3(Q[1], Q[0], t0);
    sub3(Q[1], Q[2], t2);
    if (std::fabs(dot3(t0, d[0])) > eps * R || std::fabs(dot3(t2, d[2])) > eps * R)
        return false;
    const double d1 = len3(d[1]);
    if (!(d1 > R * (1.0 + kNetTol)))
        return false;
    const double c = R / d1; // cosine of half the span's turn
    if (std::fabs(w[1] / std::sqrt(w[0] * w[2]) - c) > kNetTol)
        return false;
    double x[3];
    cross3(d[0], d[2], x);
    const double s = dot3(x, a);
    const double half = std::acos(c);
    *turn = s >= 0.0 ? 2.0 * half : -2.0 * half;
    return std::fabs(s) > eps * R || half > 1.0;
}

// The surface as one turned about an axis with its circles along u
// (along_u) or v; false when it is not one.
bool revolution_of(const ks_surface *s, bool along_u, Revolution *rev)
{
    if (s->dim != 3 || (along_u ? s->mu : s->mv) != 2 || !(s->ratu || s->ratv))
        return false;
    const int npts = count_points(s->node0, along_u);
    const int nrows = count_points(s->node0, !along_u);
    if (npts < 3 || npts % 2 == 0 || npts + 1 > kMaxKnots || nrows < 2)
        return false;
    double K[kMaxKnots];
    if (row_knots(s, along_u, K, kMaxKnots) != npts + 1)
        return false;
    // Bezier spans: every knot double, the spans not empty.
    for (int k = 0; k + 1 < npts + 1; k += 2)
        if (K[k] != K[k + 1] || (k + 2 < npts + 1 && !(K[k + 2] > K[k + 1])))
            return false;
    // The template: the row whose first span has the longest chord.
    const ks_snode *tpl = nullptr;
    double best = 0.0, scale = 0.0;
    for (const ks_snode *r = s->node0; r && r->Pw; r = next_node(r, !along_u)) {
        double P0[3], P2[3], w0, w2;
        if (!node_point(s, r, P0, &w0) || !node_point(s, node_at(r, 2, along_u), P2, &w2))
            return false;
        const double c = dist3d(P0, P2);
        scale = std::fmax(scale, std::fmax(std::fabs(P0[0]), std::fmax(std::fabs(P0[1]), std::fabs(P0[2]))));
        if (c > best) {
            best = c;
            tpl = r;
        }
    }
    if (!tpl)
        return false;
    const double eps = kNetTol * (1.0 + scale);
    // Centre and normal of the template's first span.
    double Q[3][3], w[3];
    for (int i = 0; i < 3; ++i)
        if (!node_point(s, node_at(tpl, i, along_u), Q[i], &w[i]))
            return false;
    double M[3], m1[3], x0[3], x2[3], N[3];
    for (int i = 0; i < 3; ++i)
        M[i] = 0.5 * (Q[0][i] + Q[2][i]);
    sub3(M, Q[1], m1);
    const double lm = dot3(m1, m1);
    sub3(Q[0], Q[1], x0);
    sub3(Q[2], Q[1], x2);
    if (!(lm > eps * eps))
        return false;
    const double f = dot3(x0, x0) / lm;
    for (int i = 0; i < 3; ++i)
        rev->C[i] = Q[1][i] + f * m1[i];
    cross3(x2, x0, N);
    const double ln = len3(N);
    if (!(ln > 0.0) || !finite3(rev->C))
        return false;
    unit_in_place(N, ln);
    double d0[3];
    sub3(Q[0], rev->C, d0);
    const double R = len3(d0);
    if (!(R > eps))
        return false;
    // Every span of the template on the circle, all turning one way.
    double total = 0.0;
    int sense = 0;
    const ks_snode *n = tpl;
    rev->nsp = 0;
    for (int k = 0; k + 2 < npts; k += 2) {
        for (int i = 0; i < 3; ++i)
            if (!node_point(s, node_at(n, i, along_u), Q[i], &w[i]))
                return false;
        double turn = 0.0;
        if (!circular_span(rev->C, N, R, eps, Q, w, &turn))
            return false;
        const int sg = turn > 0.0 ? 1 : -1;
        if (sense != 0 && sg != sense)
            return false;
        sense = sg;
        const int j = rev->nsp++;
        rev->start[j] = total;
        rev->half[j] = 0.5 * std::fabs(turn);
        rev->mu[j] = std::sqrt(w[0] / w[2]);
        rev->k0[j] = K[k + 1];
        rev->k1[j] = K[k + 2];
        total += std::fabs(turn);
        n = node_at(n, 2, along_u);
    }
    rev->total = total;
    if (total > kTwoPi + 1e-9)
        return false;
    for (int i = 0; i < 3; ++i)
        rev->a[i] = sense * N[i];
    for (int i = 0; i < 3; ++i)
        rev->e1[i] = d0[i] / R;
    double Pl[3], wl;
    if (!node_point(s, node_at(tpl, npts - 1, along_u), Pl, &wl))
        return false;
    double P0[3], w0;
    if (!node_point(s, tpl, P0, &w0))
        return false;
    rev->full = std::fabs(total - kTwoPi) <= 1e-9 && dist3d(Pl, P0) <= eps;
    // Every row a copy of the template scaled about the axis and moved
    // along it, its weights a common multiple of the template's.
    for (const ks_snode *r = s->node0; r && r->Pw; r = next_node(r, !along_u)) {
        double P0[3], wr0, T0[3], wt0;
        if (!node_point(s, r, P0, &wr0) || !node_point(s, tpl, T0, &wt0))
            return false;
        double d[3];
        sub3(P0, rev->C, d);
        const double h = dot3(d, rev->a);
        const double k = dot3(d, d0) / (R * R);
        if (k < -eps / R)
            return false;
        const double lambda = wr0 / wt0;
        const ks_snode *p = r, *t = tpl;
        for (int i = 0; i < npts; ++i, p = next_node(p, along_u), t = next_node(t, along_u)) {
            double P[3], wp, T[3], wt;
            if (!node_point(s, p, P, &wp) || !node_point(s, t, T, &wt))
                return false;
            for (int c = 0; c < 3; ++c)
                if (std::fabs(P[c] - (rev->C[c] + h * rev->a[c] + k * (T[c] - rev->C[c]))) > eps)
                    return false;
            if (std::fabs(wp - lambda * wt) > kNetTol * wp)
                return false;
        }
    }
    rev->along_u = along_u;
    return true;
}

Form form_of(const ks_surface *s)
{
    Form f;
    if (!s)
        return f;
    if (revolution_of(s, true, &f.rev) || revolution_of(s, false, &f.rev))
        f.kind = 1;
    return f;
}

// The common axis: C, unit a; e1, e2 complete a right-handed frame.
struct Frame {
    double C[3], a[3], e1[3], e2[3];
    double scale;

    void local(const double *P, double *h, double *rho, double *theta) const
    {
        double d[3];
        sub3(P, C, d);
        *h = dot3(d, a);
        const double x = dot3(d, e1), y = dot3(d, e2);
        *rho = std::hypot(x, y);
        *theta = std::atan2(y, x);
    }
};

// Whether the form turns about the frame's axis; *sense receives +1 when
// its circle parameter turns positively about it.
bool on_axis(const Form &f, const Frame &fr, int *sense)
{
    double x[3];
    if (f.kind == 1) {
        cross3(f.rev.a, fr.a, x);
        if (len3(x) > kNetTol)
            return false;
        double d[3];
        sub3(f.rev.C, fr.C, d);
        cross3(d, fr.a, x);
        if (len3(x) > kNetTol * fr.scale)
            return false;
        *sense = dot3(f.rev.a, fr.a) > 0.0 ? 1 : -1;
        return true;
    }
    return false;
}

// One crossing with its place about the axis.
struct Key {
    double h, rho, theta;
    ks_ffxd *x;
};

int by_h(const void *p, const void *q)
{
    const double a = static_cast<const Key *>(p)->h, b = static_cast<const Key *>(q)->h;
    return a < b ? -1 : a > b ? 1 : 0;
}

int by_rho(const void *p, const void *q)
{
    const double a = static_cast<const Key *>(p)->rho, b = static_cast<const Key *>(q)->rho;
    return a < b ? -1 : a > b ? 1 : 0;
}

// A point where a circle is cut: a crossing, or the seam or an end of a
// surface of revolution (x null, a vertex of its own).
struct Cut {
    double theta;
    ks_ffxd *x;
    int vid;
};

int by_theta(const void *p, const void *q)
{
    const double a = static_cast<const Cut *>(p)->theta, b = static_cast<const Cut *>(q)->theta;
    return a < b ? -1 : a > b ? 1 : 0;
}

// The scratch of one pair, released in one place.
struct Scratch {
    Key *keys = nullptr;
    Cut *cuts = nullptr;
    size_t kbytes = 0, cbytes = 0;
    ~Scratch()
    {
        if (keys) {
            void *p = keys;
            ks_dal_mem(&p, kbytes);
        }
        if (cuts) {
            void *p = cuts;
            ks_dal_mem(&p, cbytes);
        }
    }
};

// A line spline from P to Q on [t0, t1]; null without a flag when the
// points coincide, with *err on refused memory.
ks_spline *uv_line(double t0, double t1, const double *P, const double *Q, int *err)
{
    if (!(dist2d(P, Q) >= KS_tol_mach))
        return nullptr;
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, P, Q, 2);
    if (!bs)
        *err = 1;
    return bs;
}

// The uv curve on one face of the arc of the circle of radius rho from
// angle th0 through sweep about the frame's axis, whose 3-D spline
// runs on [t0, t1]; prof is the circle's profile parameter on a surface of
// revolution.  Null without a flag when the arc is not on the surface or
// its ends coincide.
ks_spline *arc_on(const Form &f, int sense, const Frame &fr, double rho, double th0, double sweep, bool reversed,
                  double prof, double t0, double t1, int *err)
{
    // On a surface of revolution the circle is the iso-line of the profile
    // parameter: a straight uv line between the circle parameters of the
    // arc's ends, counted from the circles' start the way they turn.
    const Revolution &r = f.rev;
    const double seam = std::atan2(dot3(r.e1, fr.e2), dot3(r.e1, fr.e1));
    double phi0 = std::fmod(sense * (th0 - seam), kTwoPi);
    if (phi0 < 0.0)
        phi0 += kTwoPi;
    const double near = 10.0 * KS_tol_dist / rho;
    if (sense > 0 && phi0 > kTwoPi - near)
        phi0 = 0.0;
    if (sense < 0 && phi0 < near)
        phi0 = kTwoPi;
    double phi1 = phi0 + sense * sweep;
    if (std::fabs(phi1 - r.total) < near)
        phi1 = r.total;
    if (std::fabs(phi1) < near)
        phi1 = 0.0;
    double u0, u1;
    if (!r.param_at(phi0, &u0) || !r.param_at(phi1, &u1))
        return nullptr;
    const int c = r.along_u ? 0 : 1;
    double uv0[2], uv1[2];
    uv0[c] = u0;
    uv1[c] = u1;
    uv0[1 - c] = uv1[1 - c] = prof;
    return reversed ? uv_line(t0, t1, uv1, uv0, err) : uv_line(t0, t1, uv0, uv1, err);
}

} // namespace

extern "C" {

int ks_te_coax_rev(int *V_count, ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!V_count || !pair || !pair->fA || !pair->fB || !pair->fA->srf || !pair->fB->srf || !ringA ||
        !ringB)
        return 0;
    ks_face *fA = pair->fA, *fB = pair->fB;
    const Form FA = form_of(fA->srf);
    if (FA.kind == 0)
        return 0;
    const Form FB = form_of(fB->srf);
    if (FB.kind == 0)
        return 0;
    const Revolution &axis = FA.rev;
    Frame fr;
    for (int i = 0; i < 3; ++i) {
        fr.C[i] = axis.C[i];
        fr.a[i] = axis.a[i];
        fr.e1[i] = axis.e1[i];
    }
    cross3(fr.a, fr.e1, fr.e2);
    fr.scale = 1.0 + len3(fr.C);
    int senseA = 0, senseB = 0;
    if (!on_axis(FA, fr, &senseA) || !on_axis(FB, fr, &senseB))
        return 0;
    long count = 0;
    if (!crossings_finite(pair, &count)) {
        *err = 1;
        return 0;
    }
    if (count == 0 || count > kMaxCrossings)
        return 0;
    Scratch sc;
    sc.kbytes = static_cast<size_t>(count) * sizeof(Key);
    sc.cbytes = static_cast<size_t>(count + 4) * sizeof(Cut);
    sc.keys = static_cast<Key *>(ks_al_mem(sc.kbytes));
    sc.cuts = static_cast<Cut *>(ks_al_mem(sc.cbytes));
    if (!sc.keys || !sc.cuts) {
        *err = 1;
        return 0;
    }
    {
        ks_ffxd *h = pair->ffxd, *x = h;
        long k = 0;
        do {
            Key &key = sc.keys[k++];
            key.x = x;
            fr.local(x->P, &key.h, &key.rho, &key.theta);
            x = x->next;
        } while (x && x != h && k < count);
        count = k;
    }
    const double ctol = kCircleTol * fr.scale;
    std::qsort(sc.keys, static_cast<size_t>(count), sizeof(Key), by_h);
    // Runs of one height, sorted by radius.
    for (long s = 0; s < count;) {
        long e = s + 1;
        while (e < count && sc.keys[e].h - sc.keys[e - 1].h <= ctol)
            ++e;
        std::qsort(sc.keys + s, static_cast<size_t>(e - s), sizeof(Key), by_rho);
        s = e;
    }
    ks_xff_piece *list = nullptr;
    bool ok = true;
    const Form *forms[2] = {&FA, &FB};
    const int senses[2] = {senseA, senseB};
    ks_face *faces[2] = {fA, fB};
    for (long s = 0; s < count && ok;) {
        // One circle: crossings of one height and radius.
        long e = s + 1;
        while (e < count && sc.keys[e].h - sc.keys[s].h <= ctol && sc.keys[e].rho - sc.keys[e - 1].rho <= ctol)
            ++e;
        const Key &k0 = sc.keys[s];
        const long members = e - s;
        const double h = k0.h, rho = k0.rho;
        s = e;
        if (rho < KS_tol_dist)
            continue;
        // The cuts: the crossings, then the seams and ends of both
        // surfaces where no crossing lies.
        int nc = 0;
        for (long i = 0; i < members; ++i)
            sc.cuts[nc++] = Cut{sc.keys[e - members + i].theta, sc.keys[e - members + i].x, 0};
        const double near = 10.0 * KS_tol_dist / rho;
        for (int w = 0; w < 2; ++w) {
            const Form &f = *forms[w];
            if (f.kind != 1)
                continue;
            const double seam = std::atan2(dot3(f.rev.e1, fr.e2), dot3(f.rev.e1, fr.e1));
            const double ends[2] = {seam, seam + senses[w] * f.rev.total};
            for (int k = 0; k < (f.rev.full ? 1 : 2); ++k) {
                const double th = std::remainder(ends[k], kTwoPi);
                bool taken = false;
                for (int i = 0; i < nc; ++i) {
                    double d = std::fabs(th - sc.cuts[i].theta);
                    d = std::fmin(d, kTwoPi - d);
                    taken = taken || d < near;
                }
                if (!taken)
                    sc.cuts[nc++] = Cut{th, nullptr, ++*V_count};
            }
        }
        std::qsort(sc.cuts, static_cast<size_t>(nc), sizeof(Cut), by_theta);
        // The profile parameter of the circle on each surface of
        // revolution, from a crossing.
        double prof[2] = {0, 0};
        for (int w = 0; w < 2; ++w) {
            const double *uv = w == 0 ? k0.x->uvA : k0.x->uvB;
            if (forms[w]->kind == 1)
                prof[w] = forms[w]->rev.along_u ? uv[1] : uv[0];
        }
        // Arcs from each cut to the next one about the axis; one cut gives
        // the whole circle.
        for (int i = 0; i < nc && ok; ++i) {
            const Cut &c0 = sc.cuts[i];
            const Cut &c1 = sc.cuts[(i + 1) % nc];
            double sweep = nc == 1 ? kTwoPi : c1.theta - c0.theta;
            if (i + 1 == nc && nc > 1)
                sweep += kTwoPi;
            if (!(sweep * rho >= 2.0 * KS_tol_dist))
                continue;
            double O[3], Pref[3];
            for (int q = 0; q < 3; ++q) {
                O[q] = fr.C[q] + h * fr.a[q];
                Pref[q] = O[q] + fr.e1[q];
            }
            // The pieces run along NB x NA (the surfaces' own normals), the
            // way the traced intersections run.
            ks_spline *arc = nullptr;
            ks_spline *pc[2] = {nullptr, nullptr};
            bool inside = true, reversed = false;
            for (int pass = 0; pass < 2 && ok && inside; ++pass) {
                ks_db_bs(&arc);
                ks_db_bs(&pc[0]);
                ks_db_bs(&pc[1]);
                if (reversed) {
                    const double down[3] = {-fr.a[0], -fr.a[1], -fr.a[2]};
                    arc = ks_bs_carc_ang_3d(O, down, rho, Pref, -(c0.theta + sweep), -c0.theta);
                } else {
                    arc = ks_bs_carc_ang_3d(O, fr.a, rho, Pref, c0.theta, c0.theta + sweep);
                }
                if (!arc) {
                    *err = 1;
                    ok = false;
                    break;
                }
                double t0, t1;
                bs_domain(arc, &t0, &t1);
                double M[2][2];
                for (int w = 0; w < 2 && ok && inside; ++w) {
                    pc[w] = arc_on(*forms[w], senses[w], fr, rho, c0.theta, sweep, reversed, prof[w], t0, t1, err);
                    if (*err) {
                        ok = false;
                        break;
                    }
                    if (!pc[w]) {
                        inside = false;
                        break;
                    }
                    if (ks_eval_bs_0(0.5 * (t0 + t1), reinterpret_cast<ks_ob *>(pc[w]), M[w]) < 0) {
                        *err = 1;
                        ok = false;
                        break;
                    }
                    int flag = 0;
                    if (ks_bnd_active(M[w][0], M[w][1], faces[w]->ob, &flag) <= 0)
                        inside = false;
                }
                if (!ok || !inside || pass == 1)
                    break;
                double P[3], T[3], PA[3], PB[3], NA[3], NB[3], D[3];
                if (ks_eval_bs_1(0.5 * (t0 + t1), reinterpret_cast<ks_ob *>(arc), P, T) < 0 ||
                    ks_eval_srf_0_n(M[0][0], M[0][1], fA->srf, PA, NA) < 0 ||
                    ks_eval_srf_0_n(M[1][0], M[1][1], fB->srf, PB, NB) < 0) {
                    *err = 1;
                    ok = false;
                    break;
                }
                cross3(NB, NA, D);
                if (dot3(D, T) >= 0.0)
                    break;
                reversed = true;
            }
            if (!ok || !inside) {
                ks_db_bs(&arc);
                ks_db_bs(&pc[0]);
                ks_db_bs(&pc[1]);
                continue;
            }
            int tan0 = 0, tan1 = 0, lhs = 0, rhs = 0, tangent = 0;
            if (!ks_xff_spx_data(arc, fA, fB, &tan0, &tan1, &lhs, &rhs, &tangent, err))
                lhs = rhs = 0;
            if (!*err && tangent) {
                // Surfaces touching along the circle: whether they cut
                // each other there is the general route's to tell.
                ks_db_bs(&arc);
                ks_db_bs(&pc[0]);
                ks_db_bs(&pc[1]);
                ks_db_xff_pieces(list);
                return 0;
            }
            if (*err) {
                ks_db_bs(&arc);
                ks_db_bs(&pc[0]);
                ks_db_bs(&pc[1]);
                ok = false;
                break;
            }
            int v0 = c0.x ? c0.x->V_id0 : c0.vid, v1 = c1.x ? c1.x->V_id0 : c1.vid;
            if (reversed) {
                const int v = v0;
                v0 = v1;
                v1 = v;
            }
            ks_xff_piece *before = list;
            ks_ffxdl_add_bs(arc, pc[0], pc[1], v0, v1, tan0, tan1, lhs, rhs, tangent, 0.0, 0.0, 0.0, &list);
            if (list == before) {
                ks_db_bs(&arc);
                ks_db_bs(&pc[0]);
                ks_db_bs(&pc[1]);
                *err = 1;
                ok = false;
            }
        }
    }
    if (!ok) {
        ks_db_xff_pieces(list);
        if (!*err)
            *err = 1;
        return 0;
    }
    list = ks_ffxdl_reorder(list);
    if (ks_ffxdl_to_tedl(list, ringA, ringB) != 0) {
        *err = 1;
        return 0;
    }
    return 1;
}

} // extern "C"
