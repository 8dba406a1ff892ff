// Dragged surfaces: each stretch between two sections is the Coons patch of
// its four boundary curves, its interior then pulled by a least-squares fit
// onto the first section carried in the rails' moving frame and blended
// into the second; the patches are joined along the rails.
#include "simple_api/dragged_surfaces.h"

#include <cmath>
#include <initializer_list>

#include "boolean/shell_construction/tangent_split.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_extend.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "curve/editing/spline_split.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "curve/conics/point_sets.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_attributes.h"
#include "simple_api/conversions.h"
#include "simple_api/finite_values_internal.h"
#include "simple_api/settings.h"
#include "surface/elementary/coons_patch.h"
#include "surface/knots/knot_insertion.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/knots/surface_array_compat.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"

namespace {

// A default Vec is the zero vector, which unit() refuses, so an axis that was never set makes a
// frame fail instead of yielding a direction. The member x is also passed directly to library
// calls as an array of three doubles.
struct Vec {
    double x[3] = {0, 0, 0};
    double &operator[](int i) { return x[i]; }
    double operator[](int i) const { return x[i]; }
};

Vec sub(const Vec &a, const Vec &b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
Vec add(const Vec &a, const Vec &b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
Vec mul(const Vec &a, double s) { return {{a[0] * s, a[1] * s, a[2] * s}}; }
double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec &a, const Vec &b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
double len(const Vec &a) { return std::sqrt(dot(a, a)); }
bool unit(Vec &a)
{
    const double l = len(a);
    // Written as a negated comparison so that a NaN length fails too. On failure a keeps its old
    // value, and lengths up to KS_tol_dist count as having no direction.
    if (!(l > KS_tol_dist) || !std::isfinite(l))
        return false;
    a = mul(a, 1.0 / l);
    return true;
}

void free_spline(ks_spline *&bs)
{
    if (bs) {
        ks_ob *o = bs;
        ks_delete(&o);
        bs = nullptr;
    }
}
void free_surface(ks_surface *&s)
{
    if (s)
        ks_db_srf(&s);
}

bool point(ks_spline *bs, double t, Vec &P) { return bs && ks_eval1_0(t, bs, P.x) >= 0; }
bool tangent(ks_spline *bs, double t, Vec &P, Vec &D) { return bs && ks_eval1_1(t, bs, P.x, D.x) >= 0; }

// Reads the ends at 0 and 1, so bs must already be mapped onto [0, 1]. A spline that cannot be
// evaluated there counts as open.
bool closed(ks_spline *bs)
{
    Vec A, B;
    return point(bs, 0.0, A) && point(bs, 1.0, B) && len(sub(A, B)) <= KS_tol_dist;
}

// 3 x 3 matrix (rows) and translation applied to every control point; in
// weighted storage the translation is scaled by the weight.
void transform(ks_spline *bs, const double R[3][3], const Vec &T)
{
    for (ks_cnode *n = bs->node0; n && n->Pw; n = n->next) {
        // Weighted nodes hold (wx, wy, wz, w), so a shift has to be multiplied by w to survive the
        // later division. With w = 2 and x = 3 the node holds 6; a shift of 1 gives 6 + 2 = 8, and
        // 8 / 2 = 4.
        const double w = bs->rat == -1 ? n->Pw[3] : 1.0;
        const double p[3] = {n->Pw[0], n->Pw[1], n->Pw[2]};
        for (int i = 0; i < 3; ++i)
            n->Pw[i] = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2] + T[i] * w;
    }
    ks_boxdel(bs);
}

// Rotation by angle a about the unit axis K (Rodrigues), scaled by s.
void rotation(const Vec &K, double c, double sn, double s, double R[3][3])
{
    // The angle comes in as its cosine c and sine sn, so callers can pass a dot product and the
    // length of a cross product without any trigonometry. K must have unit length unless c is 1,
    // where its terms vanish.
    const double C = 1 - c;
    R[0][0] = s * (c + K[0] * K[0] * C);
    R[0][1] = s * (K[0] * K[1] * C - K[2] * sn);
    R[0][2] = s * (K[0] * K[2] * C + K[1] * sn);
    R[1][0] = s * (K[1] * K[0] * C + K[2] * sn);
    R[1][1] = s * (c + K[1] * K[1] * C);
    R[1][2] = s * (K[1] * K[2] * C - K[0] * sn);
    R[2][0] = s * (K[2] * K[0] * C - K[1] * sn);
    R[2][1] = s * (K[2] * K[1] * C + K[0] * sn);
    R[2][2] = s * (c + K[2] * K[2] * C);
}

// R scaled rotation taking unit a onto unit b (identity when parallel and
// alike; a half turn about a perpendicular when opposite).
void align(const Vec &a, const Vec &b, double s, double R[3][3])
{
    Vec K = cross(a, b);
    // The sine is the length of the cross product, so it has to be read before unit() rescales K
    // to length 1.
    const double c = dot(a, b), sn = len(K);
    if (!unit(K)) {
        // Without a usable axis the vectors are parallel. For like directions, cosine 1 and sine 0
        // give s times the identity whatever axis is passed.
        if (c >= 0) {
            const Vec z{{1, 0, 0}};
            rotation(z, 1, 0, s, R);
            return;
        }
        // The helper axis is chosen away from a so that the cross product cannot vanish. For a =
        // (1, 0, 0) the y axis is taken, p becomes (0, 0, 1), and the half turn about it carries a
        // to (-1, 0, 0).
        Vec p = cross(a, std::fabs(a[0]) < 0.9 ? Vec{{1, 0, 0}} : Vec{{0, 1, 0}});
        unit(p);
        rotation(p, -1, 0, s, R);
        return;
    }
    rotation(K, c, sn, s, R);
}

// Moves bs so that R acts about the fixed point O.
void transform_about(ks_spline *bs, const double R[3][3], const Vec &O, const Vec &shift)
{
    // T is solved from x' = R (x - O) + O + shift, so O itself lands on O + shift whatever turn or
    // scale R holds.
    Vec T;
    for (int i = 0; i < 3; ++i)
        T[i] = O[i] + shift[i] - (R[i][0] * O[0] + R[i][1] * O[1] + R[i][2] * O[2]);
    transform(bs, R, T);
}

// The rails' frame at L: origin M, columns X, Y, Z of F, scale d.
struct Frame {
    // The columns of F are orthonormal with Z = X x Y, so the transpose of F is its inverse, which
    // transfer() relies on. The scale d is the distance between the rails, or 1 for a single rail.
    Vec M;
    double F[3][3];
    double d = 1.0;
};

// With two rails X points from a to b and Y follows their mean derivative; with one rail X is its
// tangent and Y comes from N, which is read in that case alone. Returns false where the rails
// meet, a derivative vanishes, or Y has no part across X.
bool frame(ks_spline *a, ks_spline *b, const Vec &N, double L, Frame &f)
{
    Vec A, DA, X, Y;
    if (!tangent(a, L, A, DA))
        return false;
    if (b) {
        Vec B, DB;
        if (!tangent(b, L, B, DB))
            return false;
        f.M = mul(add(A, B), 0.5);
        X = sub(B, A);
        f.d = len(X);
        if (!unit(X))
            return false;
        Y = mul(add(DA, DB), 0.5);
    } else {
        f.M = A;
        X = DA;
        f.d = 1.0;
        if (!unit(X))
            return false;
        Y = N;
    }
    // Taking away the part of Y along X makes the two perpendicular. What is left vanishes when Y
    // runs along X, and unit() then reports that no frame exists here.
    Y = sub(Y, mul(X, dot(X, Y)));
    if (!unit(Y))
        return false;
    const Vec Z = cross(X, Y);
    for (int i = 0; i < 3; ++i) {
        f.F[i][0] = X[i];
        f.F[i][1] = Y[i];
        f.F[i][2] = Z[i];
    }
    return true;
}

// R = s F(L) F(L0)^T and T = M(L) - R M(L0).
void transfer(const Frame &from, const Frame &to, double R[3][3], Vec &T)
{
    // Multiplying by the transposed start frame gives coordinates in that frame, and the target
    // frame puts them back into space. The ratio widens the section with the rails: 2 apart at the
    // start and 3 apart here gives s = 1.5. A frame that was built has d above zero.
    const double s = to.d / from.d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += to.F[i][k] * from.F[j][k];
            R[i][j] = s * v;
        }
    for (int i = 0; i < 3; ++i)
        T[i] = to.M[i] - (R[i][0] * from.M[0] + R[i][1] * from.M[1] + R[i][2] * from.M[2]);
}

// Copy of bs cut to the parameters between t0 and t1 (when inside its
// domain), mapped onto [0, 1].
ks_spline *cut(ks_spline *src, double t0, double t1)
{
    ks_spline *bs = ks_bs_copy(src, nullptr, nullptr);
    if (!bs)
        return nullptr;
    double dom[2];
    if (ks_domain(bs, dom) != 0) {
        free_spline(bs);
        return nullptr;
    }
    // The order of t0 and t1 does not matter here, and the piece keeps the direction of src.
    // build_patch() finds the wanted direction afterwards by comparing end points. Infinite bounds
    // skip both divisions and keep the whole spline.
    const double lo = std::fmin(t0, t1), hi = std::fmax(t0, t1);
    // A division leaves the two parts linked to each other, so the one to be separated is taken
    // out of the ring first and made a ring of its own.
    auto unlink = [](ks_spline *s) {
        s->prev->next = s->next;
        s->next->prev = s->prev;
        s->next = s->prev = s;
    };
    // The division returns the part before the parameter and leaves the rest in bs. Here the
    // returned part is thrown away; at hi it is the one kept. On [0, 1] with bounds 0.25 and 0.75,
    // first [0, 0.25] goes, then [0.75, 1].
    if (lo > dom[0] && lo < dom[1]) {
        ks_spline *left = ks_bs_div(bs, lo);
        if (left && left != bs) {
            unlink(left);
            free_spline(left);
        }
    }
    // The domain is read again because the first division has moved its start, and hi must lie
    // inside what remains.
    if (hi > dom[0] && hi < dom[1] && ks_domain(bs, dom) == 0 && hi > dom[0] && hi < dom[1]) {
        ks_spline *left = ks_bs_div(bs, hi);
        if (left && left != bs) {
            unlink(left);
            free_spline(bs);
            bs = left;
        }
    }
    // Later steps evaluate rails and sections at 0 and 1 to get their ends, so the mapping has to
    // be done before the piece is returned.
    ks_bs_chv_ln01(bs);
    ks_bs_end_trim(0.0, 1.0, bs);
    return bs;
}

// Owns the intermediate splines, surfaces and the fitting system of one patch, so build_patch()
// can return from any point without freeing them itself. A finished surface leaves this ownership
// only when out is set to null.
struct Patch {
    ks_spline *A = nullptr, *B = nullptr, *S = nullptr, *S2 = nullptr, *blend = nullptr, *moved = nullptr;
    ks_surface *R1 = nullptr, *R2 = nullptr, *Bl = nullptr, *Sum = nullptr, *out = nullptr;
    ks_mvls *sys = nullptr;
    ~Patch()
    {
        for (ks_spline **s : {&A, &B, &S, &S2, &blend, &moved})
            free_spline(*s);
        for (ks_surface **s : {&R1, &R2, &Bl, &Sum, &out})
            free_surface(*s);
        int err = 0;
        if (sys)
            ks_mvls_db(&sys, &err);
    }
};

bool meets(const Vec &P, const Vec &Q, double tol) { return len(sub(P, Q)) <= tol; }

// The Coons patch of rails A, B (u) and sections S, S2 (v).
ks_surface *coons(Patch &p, ks_spline *A, ks_spline *B, ks_spline *S, ks_spline *S2)
{
    // Adds the surface ruled between the rails to the one ruled between the sections and takes
    // away the bilinear surface of the corners, which both contain. At a corner P this gives P + P
    // - P = P. A and B must already share degree and knots, and so must S and S2.
    Vec P00, P01, P10, P11;
    if (!point(S, 0, P00) || !point(S, 1, P01) || !point(S2, 0, P10) || !point(S2, 1, P11))
        return nullptr;
    p.R1 = ks_srf_rule(A, B, 0.0, 1.0, 1);
    p.R2 = ks_srf_rule(S, S2, 0.0, 1.0, 0);
    p.Bl = ks_srf_bilin(P00.x, P01.x, P10.x, P11.x);
    if (!p.R1 || !p.R2 || !p.Bl)
        return nullptr;
    // Ruled and bilinear surfaces start at degree 1 across their rulings. Combining the three
    // works on their control points in step, so degrees are matched first and knots inserted after
    // that.
    while (p.R1->mv < S->m)
        if (ks_srf_deg_up(p.R1, 1) != 0)
            return nullptr;
    while (p.Bl->mv < S->m)
        if (ks_srf_deg_up(p.Bl, 1) != 0)
            return nullptr;
    while (p.R2->mu < A->m)
        if (ks_srf_deg_up(p.R2, 0) != 0)
            return nullptr;
    while (p.Bl->mu < A->m)
        if (ks_srf_deg_up(p.Bl, 0) != 0)
            return nullptr;
    if (ks_srf_crv_knots(p.R1, S, 1) != 0 || ks_srf_crv_knots(p.Bl, S, 1) != 0 ||
        ks_srf_crv_knots(p.R2, A, 0) != 0 || ks_srf_crv_knots(p.Bl, A, 0) != 0)
        return nullptr;
    // The last argument tells the two merges apart: 1 for the sum of the ruled surfaces, 0 for the
    // difference with the corner surface. The sum stays in p and is freed with it, while the
    // result passes to the caller.
    p.Sum = ks_srf_merge(p.R1, p.R2, 1);
    return p.Sum ? ks_srf_merge(p.Sum, p.Bl, 0) : nullptr;
}

// Calls fn with equally spaced parameters per span of a chain of knot
// nodes from first to last: 1 + degree each, the very first skipped.  The
// spans are found by walking the nodes, so no break array is needed.
template <class Next, class Knot, class Fn>
void for_samples(ks_snode *first, ks_snode *last, int m, Next next, Knot knot, Fn fn)
{
    bool first_span = true;
    for (ks_snode *n = first; n && n != last;) {
        ks_snode *e = next(n);
        // Steps over nodes that repeat a knot value, so that e begins the next value and the span
        // from n to e has length.
        while (e && e != last && !(knot(e) > knot(n)))
            e = next(e);
        if (!e)
            return;
        const double a = knot(n), b = knot(e);
        if (b > a)
            for (int k = 0; k <= m; ++k) {
                if (first_span && k == 0)
                    continue;
                // Dividing by m + 1 leaves out the end of the span, which the next span supplies
                // as its own start. For degree 3, the spans [0, 1] and [1, 2] give 0.25, 0.5, 0.75
                // and then 1, 1.25, 1.5, 1.75; the final end 2 is not sampled.
                fn(a + k * (b - a) / (m + 1));
            }
        first_span = false;
        n = e;
    }
}

template <class Fn> void u_samples(ks_surface *srf, Fn fn)
{
    // for_samples() stops by comparing node pointers, so the last node must be one that the walk
    // from node0 along u meets. The far corner noden supplies the final value, and the walk looks
    // for the first node in its own row that reaches it.
    ks_snode *last = srf->node0;
    while (last && last->unext && *last->u < *srf->noden->u)
        last = last->unext;
    for_samples(srf->node0, last, srf->mu, [](ks_snode *n) { return n->unext; },
                [](ks_snode *n) { return *n->u; }, fn);
}

template <class Fn> void v_samples(ks_surface *srf, Fn fn)
{
    ks_snode *last = srf->node0;
    while (last && last->vnext && *last->v < *srf->noden->v)
        last = last->vnext;
    for_samples(srf->node0, last, srf->mv, [](ks_snode *n) { return n->vnext; },
                [](ks_snode *n) { return *n->v; }, fn);
}

// Copies the control points of src (same layout) into dst.
void copy_points(const ks_spline *src, ks_spline *dst)
{
    // transform() works in place, so refine() uses this to restore the unmoved section before each
    // new position. Otherwise the moves would pile up from one sample to the next.
    const int dimh = KS_BS_DIMH(src);
    for (ks_cnode *a = src->node0, *b = dst->node0; a && b && a->Pw && b->Pw; a = a->next, b = b->next)
        for (int e = 0; e < dimh; ++e)
            b->Pw[e] = a->Pw[e];
}

// Pulls the patch's interior onto the carried and blended sections.
// Failures of a sample condition or of the solver are not reported: the
// patch stays as far as the fit got.  false only when a frame fails.
bool refine(Patch &p, ks_surface *srf, ks_spline *A, ks_spline *B, const Vec &N, bool open_rail)
{
    // Degree 1 with a single span has just two rows of control points in that direction. Both lie
    // on the boundary, so there is no interior to pull.
    if ((srf->mu == 1 && srf->nu == 1) || (srf->mv == 1 && srf->nv == 1))
        return true;
    // Weighted storage gives both sections the same coordinates per node, which the blend below
    // mixes entry by entry. The copies follow the conversion so that they have the same layout.
    ks_bs_to_hom(p.S);
    ks_bs_to_hom(p.S2);
    p.blend = ks_bs_copy(p.S, nullptr, nullptr);
    p.moved = ks_bs_copy(p.S2, nullptr, nullptr);
    if (!p.blend || !p.moved)
        return true;
    Frame f0, f1, fL;
    if (!frame(A, B, N, 0.0, f0) || !frame(A, B, N, 1.0, f1))
        return false;
    int err = 0;
    p.sys = ks_mvls_ob(srf, 1, &err);
    if (!p.sys || err)
        return true;
    // The four boundaries go in as conditions and are fixed before any sample is added. The fit
    // then moves the interior, while the edges along which patches are joined keep their place.
    ks_mvls_con_srf_bnd_1(p.sys, 0, 1, 1, 1, 1, &err);
    if (err)
        return true;
    ks_mvls_fix(p.sys, &err);
    if (err)
        return true;
    const int dimh = KS_BS_DIMH(p.S);
    // The callback cannot end the sampling loop, so this flag makes the remaining calls return at
    // once and lets the failure be reported after the loop.
    bool frames_ok = true;
    u_samples(srf, [&](double L) {
        if (!frames_ok)
            return;
        if (!frame(A, B, N, L, fL)) {
            frames_ok = false;
            return;
        }
        double R[3][3];
        Vec T;
        copy_points(p.S, p.blend);
        // Carries the first section from its own frame at 0 to the frame at L. With an open rail
        // the second section is likewise carried back from the frame at 1, so both describe the
        // same position before they are mixed.
        transfer(f0, fL, R, T);
        transform(p.blend, R, T);
        if (open_rail) {
            copy_points(p.S2, p.moved);
            transfer(f1, fL, R, T);
            transform(p.moved, R, T);
            // The weight runs from 0 to 1 with zero slope at both ends, so the surface leaves one
            // section and reaches the other smoothly. L = 0.25 gives 2.5 * 0.0625 = 0.15625, and L
            // = 0.5 gives 0.5.
            const double w = (3.0 - 2.0 * L) * L * L;
            for (ks_cnode *a = p.blend->node0, *b = p.moved->node0; a && b && a->Pw && b->Pw;
                 a = a->next, b = b->next)
                for (int e = 0; e < dimh; ++e)
                    a->Pw[e] = (1.0 - w) * a->Pw[e] + w * b->Pw[e];
            // The nodes were written directly here and not through transform(), so the box has to
            // be dropped here as well.
            ks_boxdel(p.blend);
        }
        v_samples(srf, [&](double v) {
            Vec Q;
            if (!point(p.blend, v, Q))
                return;
            // The section's own parameter serves as v of the surface. That holds because the patch
            // took its v knots from this section on the same [0, 1] domain.
            const double uv[2] = {L, v};
            int e2 = 0;
            ks_mvls_at_pt_s(p.sys, Q.x, 0, uv, 1.0, &e2);
        });
    });
    if (!frames_ok)
        return false;
    ks_mvls_solve(p.sys, &err);
    return true;
}

// The patch between two sections; see the code table of the header.
int build_patch(ks_spline *ra, double a0, double a1, ks_spline *rb, double b0, double b1, ks_spline *s1,
                ks_spline *s2, ks_surface **out)
{
    *out = nullptr;
    // A lone second rail or second section is handled as if it were the first, which halves the
    // cases below. The flags turn the finished surface round at the end, so that a lone second
    // rail lies at v = 1 again.
    bool rev_v = false, rev_u = false;
    if (!ra) {
        ra = rb;
        a0 = b0;
        a1 = b1;
        rb = nullptr;
        rev_v = true;
    }
    if (!s1) {
        s1 = s2;
        s2 = nullptr;
        rev_u = true;
    }
    if (!ra || !s1)
        return -1;
    double tol = 0.0;
    Ks_get_object_tolerance(&tol);
    Patch p;
    p.A = cut(ra, a0, a1);
    if (!p.A)
        return -3;
    const bool rail_closed = closed(p.A);
    Vec N;
    // With one closed rail the frame needs a fixed second axis. The unit tangents of a flat rail,
    // taken as points, lie in a plane parallel to the rail's, so the normal of that plane serves.
    // Samples run from 0 to 0.9, since 1 would repeat the start.
    if (rail_closed && !rb) {
        Vec D[10];
        double *pts[10];
        for (int k = 0; k < 10; ++k) {
            Vec P;
            if (!tangent(p.A, k / 10.0, P, D[k]) || !unit(D[k]))
                return -3;
            pts[k] = D[k].x;
        }
        Vec Q;
        int status = 0;
        ks_plane_pts(10, pts, Q.x, N.x, &status);
        if (status == -1)
            return -3;
    }
    // A closed stretch of rail comes back to the section it started from, which leaves no place
    // for a different second one.
    if (rail_closed && s2)
        return -2;
    p.S = cut(s1, -HUGE_VAL, HUGE_VAL);
    if (!p.S)
        return -2;
    if (s2 && !(p.S2 = cut(s2, -HUGE_VAL, HUGE_VAL)))
        return -2;
    Vec As, Ae, Ss, Se;
    point(p.A, 0, As);
    point(p.A, 1, Ae);
    point(p.S, 0, Ss);
    point(p.S, 1, Se);
    // Either end of the section may touch the rail. From here on the ends are brought into one
    // order: the rail starts at the first section, and both sections start on the rail.
    const bool start_meets = meets(As, Ss, tol) || meets(As, Se, tol);
    const bool end_meets = meets(Ae, Ss, tol) || meets(Ae, Se, tol);
    if (!start_meets && !end_meets)
        return -4;
    if (!start_meets) {
        ks_bs_dir_rev(p.A);
        std::swap(As, Ae);
    }
    // A closed section touches with both ends and is left as it is; reversal is for a section that
    // touches with its end alone.
    if (meets(As, Se, tol) && !meets(As, Ss, tol)) {
        ks_bs_dir_rev(p.S);
        std::swap(Ss, Se);
    }
    if (p.S2) {
        Vec s, e;
        point(p.S2, 0, s);
        point(p.S2, 1, e);
        // The second section must start where the rail ends, otherwise the patch has no common
        // corner there.
        if (!meets(s, Ae, tol)) {
            if (!meets(e, Ae, tol))
                return -4;
            ks_bs_dir_rev(p.S2);
        }
    }
    const bool section_closed = closed(p.S);
    if (rb) {
        p.B = cut(rb, b0, b1);
        if (!p.B)
            return -3;
        Vec s, e;
        point(p.B, 0, s);
        point(p.B, 1, e);
        if (!meets(s, Se, tol)) {
            // The second rail has to start at the first section's far end. One that touches that
            // point with neither end is accepted only beside a closed first rail, and not when it
            // starts at the section's near end.
            if (meets(e, Se, tol))
                ks_bs_dir_rev(p.B);
            else if (meets(s, Ss, tol) || !rail_closed)
                return -4;
        }
    }
    // A missing second section comes from the first.
    if (!p.S2) {
        p.S2 = ks_bs_copy(p.S, nullptr, nullptr);
        if (!p.S2)
            return -2;
        // An open rail needs the copy moved to its end and turned by the angle between the end
        // tangents. If either tangent is too short to give a direction, the section is just
        // shifted.
        if (!rail_closed) {
            Vec P, T0, T1;
            tangent(p.A, 0, P, T0);
            tangent(p.A, 1, P, T1);
            double R[3][3];
            if (unit(T0) && unit(T1))
                align(T0, T1, 1.0, R);
            else
                align(Vec{{1, 0, 0}}, Vec{{1, 0, 0}}, 1.0, R);
            transform_about(p.S2, R, Ss, sub(Ae, Ss));
            if (p.B) {
                Vec s, e, Be;
                point(p.S2, 0, s);
                point(p.S2, 1, e);
                point(p.B, 1, Be);
                // A given second rail fixes where the far end must lie, so the copy is turned and
                // stretched about its near end. A chord of length 2 with the rail's end 3 away
                // gives the factor 1.5.
                Vec c = sub(e, s), g = sub(Be, s);
                const double lc = len(c), lg = len(g);
                if (unit(c) && unit(g)) {
                    align(c, g, lg / lc, R);
                    transform_about(p.S2, R, s, Vec{});
                }
            }
        }
    }
    // A missing second rail comes from the first and the sections.
    if (!p.B && (!rail_closed || !section_closed)) {
        if (!rail_closed) {
            Vec far1, far2;
            const bool c2 = closed(p.S2);
            if (section_closed != c2)
                return -3;
            // The end of a closed section falls on its start and would give no width, so the point
            // at half its parameter range serves as the far side.
            point(p.S, section_closed ? 0.5 : 1.0, far1);
            point(p.S2, section_closed ? 0.5 : 1.0, far2);
            p.B = ks_bs_copy(p.A, nullptr, nullptr);
            if (!p.B)
                return -3;
            double I[3][3];
            align(Vec{{1, 0, 0}}, Vec{{1, 0, 0}}, 1.0, I);
            transform_about(p.B, I, As, sub(far1, As));
            Vec c = sub(Ae, As), g = sub(far2, far1);
            // Both lengths are read before unit() turns the vectors into directions, as their
            // ratio is the scale that takes the rail's chord onto the chord between the two far
            // points.
            const double lc = len(c), lg = len(g);
            if (!unit(c) || !unit(g))
                return -3;
            double R[3][3];
            align(c, g, lg / lc, R);
            transform_about(p.B, R, far1, Vec{});
        } else {
            // Closed rail, open section: the rail moved by the section's
            // chord, refitted so that the chord turns with the rail.
            const Vec chord = sub(Se, Ss);
            p.B = ks_bs_copy(p.A, nullptr, nullptr);
            if (!p.B)
                return -3;
            double I[3][3];
            align(Vec{{1, 0, 0}}, Vec{{1, 0, 0}}, 1.0, I);
            transform_about(p.B, I, As, chord);
            Frame f0;
            if (!frame(p.A, nullptr, N, 0.0, f0))
                return -3;
            // The chord in coordinates of the start frame. Putting the same three numbers into the
            // frame at L gives the chord as it stands there, turned along with the rail.
            double local[3];
            for (int k = 0; k < 3; ++k)
                local[k] = f0.F[0][k] * chord[0] + f0.F[1][k] * chord[1] + f0.F[2][k] * chord[2];
            int err = 0;
            ks_mvls *sys = ks_mvls_ob(p.B, 1, &err);
            // The ends of the shifted rail are held fixed, so the fitted curve still starts and
            // ends where the section's far end lies. If the system cannot be set up, the shifted
            // rail is used unfitted.
            if (sys && !err)
                ks_mvls_con_bs_bnd(sys, 0, 1, 1, &err);
            if (sys && !err)
                ks_mvls_fix(sys, &err);
            // Samples along the rail's spans, 1 + degree each, the first
            // skipped.
            bool first_span = true;
            for (ks_cnode *n = p.B->node0; sys && !err && n && n != p.B->noden;) {
                ks_cnode *e = n->next;
                while (e && e != p.B->noden && !(*e->t > *n->t))
                    e = e->next;
                if (!e)
                    break;
                const double a = *n->t, b = *e->t;
                for (int k = 0; b > a && k <= p.B->m; ++k) {
                    if (first_span && k == 0)
                        continue;
                    const double L = a + k * (b - a) / (p.B->m + 1);
                    Frame f;
                    // A position without a frame gives no target point and is left out; the
                    // remaining samples still shape the curve.
                    if (!frame(p.A, nullptr, N, L, f))
                        continue;
                    Vec Q = f.M;
                    for (int r = 0; r < 3; ++r)
                        Q[r] += f.F[r][0] * local[0] + f.F[r][1] * local[1] + f.F[r][2] * local[2];
                    int e2 = 0;
                    ks_mvls_at_pt_s(sys, Q.x, 0, &L, 1.0, &e2);
                }
                first_span = false;
                n = e;
            }
            if (sys && !err)
                ks_mvls_solve(sys, &err);
            if (sys)
                ks_mvls_db(&sys, &err);
        }
    }
    for (ks_spline *s : {p.A, p.B, p.S, p.S2})
        if (s) {
            // The pairs are brought to a common degree and knots next, which calls for equal
            // domains. Splines that were derived, reversed or refitted above are therefore mapped
            // onto [0, 1] once more.
            ks_bs_chv_ln01(s);
        }
    if ((p.B && ks_bs_compat(p.A, p.B) != 0) || ks_bs_compat(p.S, p.S2) != 0)
        return -5;
    Frame f;
    // Frames at both ends are needed to carry the sections, so a failure there is reported before
    // any surface is built.
    if (!frame(p.A, p.B, N, 0.0, f) || !frame(p.A, p.B, N, 1.0, f))
        return -4;
    ks_spline *railB = p.B ? p.B : p.A;
    // On a closed rail the first section itself closes the surface, so the two edges at the seam
    // are the same curve and not merely close to each other.
    ks_spline *sec2 = rail_closed ? p.S : p.S2;
    ks_surface *srf = coons(p, p.A, railB, p.S, sec2);
    if (!srf)
        return -5;
    p.out = srf;
    if (!refine(p, srf, p.A, p.B, N, !rail_closed))
        return -1;
    // The fit has changed the control points, so form and pole marks left from the Coons
    // construction are cleared and then worked out anew from the final surface.
    srf->formu = srf->formv = 0;
    srf->poleu = srf->polev = 0;
    srf->stype = 0;
    ks_set_poleuv(srf);
    ks_set_formuv(srf);
    if (rev_v)
        ks_srf_rev_dir_v(srf);
    if (rev_u)
        ks_srf_rev_dir_u(srf);
    // Ends the ownership by p, whose destructor would otherwise delete the surface being handed
    // out.
    p.out = nullptr;
    *out = srf;
    return 0;
}

// Replaces s by its copy one degree higher in v (or u); false, s kept,
// when that cannot be made.
bool raise(ks_surface *&s, bool along_v)
{
    // The reference lets the caller's own pointer follow the replacement. The old surface is freed
    // only once the new one exists.
    ks_surface *r = along_v ? ks_srf_deg_up_v(s) : ks_srf_deg_up_u(s);
    if (!r)
        return false;
    free_surface(s);
    s = r;
    return true;
}

// Converted copies of the caller's curve objects.
struct Inputs {
    ks_spline *ra = nullptr, *rb = nullptr;
    // A hundred slots match the limit on count that Ks_constr_srf_drag() checks before it fills
    // them.
    ks_spline *sec[100] = {};
    ~Inputs()
    {
        free_spline(ra);
        free_spline(rb);
        for (ks_spline *&s : sec)
            free_spline(s);
    }
};

// False for a spline or curve holding a value that is not finite (other
// objects are left to the conversion).
bool finite_object(ks_ob *ob)
{
    // A null object passes because one of the two rails may be missing; the caller has tested by
    // then that not both are.
    if (!ob)
        return true;
    switch (ks_id_object(ob)) {
    case KS_SPLINE_ID:
        return ks_simple::finite_spline(static_cast<ks_spline *>(ob));
    case KS_CURVE_ID:
        return ks_simple::finite_curve(static_cast<ks_curve *>(ob));
    default:
        return true;
    }
}

bool convert(ks_ob *ob, ks_spline **bs)
{
    *bs = nullptr;
    const int code = Ks_convert_to_bs(ob, bs);
    // The code -99 is let through as long as a spline came with it. Any other negative code, or no
    // spline at all, counts as failure, and what was made is freed.
    if ((code < 0 && code != -99) || !*bs) {
        free_spline(*bs);
        return false;
    }
    return true;
}

// The parameter of rail where it first crosses the section: 0 with *t, or
// -1 no crossing, -2 a tangential crossing.
int crossing(ks_spline *rail, ks_spline *section, double tol, double *t)
{
    // Works on copies because ks_crv_bs() takes over the spline it wraps: a copy is freed directly
    // only when its curve was not made, and otherwise goes with the curve.
    ks_spline *a = ks_bs_copy(rail, nullptr, nullptr);
    ks_spline *b = ks_bs_copy(section, nullptr, nullptr);
    ks_curve *ca = a ? ks_crv_bs(a) : nullptr;
    ks_curve *cb = b ? ks_crv_bs(b) : nullptr;
    if (!ca)
        free_spline(a);
    if (!cb)
        free_spline(b);
    int code = -1;
    if (ca && cb) {
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(ca, cb, 2.0 * tol, nullptr);
        int err = 0;
        if (h) {
            ks_x_crv_crv_eps(h, &err);
            if (!err && h->ccxd0) {
                // Just the first crossing record is read, so further crossings of the same section
                // have no effect. The value s is a parameter in the rail's own domain, as cut()
                // expects it.
                code = h->ccxd0->parallel ? -2 : 0;
                *t = h->ccxd0->s;
            }
            ks_db_ccxh_eps(&h);
        }
    }
    if (ca)
        ks_db_crv(&ca);
    if (cb)
        ks_db_crv(&cb);
    return code;
}

} // namespace

extern "C" int Ks_constr_srf_drag(ks_ob *rail_a, ks_ob *rail_b, int count, ks_ob **sections, ks_ob **result)
{
    if (!result)
        return -1;
    *result = nullptr;
    // The upper limit guards the fixed arrays for sections and parameters, which hold 100 entries.
    if (!sections || count < 1 || count > 100)
        return -2;
    for (int i = 0; i < count; ++i)
        if (!sections[i])
            return -2;
    if (!rail_a && !rail_b)
        return -3;
    // Values that are not finite are refused before any conversion sees
    // them.
    if (!finite_object(rail_a) || !finite_object(rail_b))
        return -1;
    for (int i = 0; i < count; ++i)
        if (!finite_object(sections[i]))
            return -1;
    Inputs in;
    if ((rail_a && !convert(rail_a, &in.ra)) || (rail_b && !convert(rail_b, &in.rb)))
        return -3;
    // finite_object() looks into splines and curves alone. For other classes the values can be
    // tested only now, on the converted spline.
    if ((in.ra && !ks_simple::finite_spline(in.ra)) || (in.rb && !ks_simple::finite_spline(in.rb)))
        return -1;
    for (int i = 0; i < count; ++i) {
        if (!convert(sections[i], &in.sec[static_cast<size_t>(i)]))
            return -2;
        if (!ks_simple::finite_spline(in.sec[static_cast<size_t>(i)]))
            return -1;
    }
    double tol = 0.0;
    Ks_get_object_tolerance(&tol);
    double da[2] = {0, 0}, db[2] = {0, 0};
    if (in.ra)
        ks_domain(in.ra, da);
    if (in.rb)
        ks_domain(in.rb, db);
    ks_surface *srf = nullptr;
    int code = 0;
    // One section is dragged along the full domain of the rails, and build_patch() derives the
    // section at the far end from it.
    if (count == 1) {
        code = build_patch(in.ra, da[0], da[1], in.rb, db[0], db[1], in.sec[0], nullptr, &srf);
        if (code != 0)
            return code;
    } else {
        double ta[100] = {}, tb[100] = {};
        ks_spline *rails[2] = {in.ra, in.rb};
        double *params[2] = {ta, tb};
        const double *doms[2] = {da, db};
        for (int r = 0; r < 2; ++r) {
            if (!rails[r])
                continue;
            double *t = params[r];
            for (int i = 0; i < count; ++i) {
                const int c = crossing(rails[r], in.sec[static_cast<size_t>(i)], tol, &t[static_cast<size_t>(i)]);
                if (c != 0)
                    return c;
            }
            // Bring the ends of a closed rail onto the right side of its seam.
            ks_spline *probe = ks_bs_copy(rails[r], nullptr, nullptr);
            // closed() reads the parameters 0 and 1, so a copy is rescaled for the test. The rail
            // itself must keep its domain, because the crossing parameters in t refer to it.
            bool is_closed = false;
            if (probe) {
                ks_bs_chv_ln01(probe);
                is_closed = closed(probe);
                free_spline(probe);
            }
            if (is_closed && count >= 3) {
                const double t0 = doms[r][0], t1 = doms[r][1];
                // Grows with domains longer than 1, so that the seam is still recognised where
                // parameters are large.
                const double eps = std::fmax(1.0, t1 - t0) * KS_tol_knot;
                // The two sections after the first lie away from the seam and show which way the
                // sections follow the rail. With three sections there is only one inner value, and
                // rising order is assumed.
                const bool increasing = count < 4 || t[1] < t[2];
                double &first = t[0], &last = t[static_cast<size_t>(count - 1)];
                if (increasing) {
                    if (std::fabs(first - t1) <= eps)
                        first = t0;
                    // A closed rail meets the seam at both domain ends, but the crossing reports
                    // one of them. On [0, 1] the values 0, 0.3, 0.6, 0 become 0, 0.3, 0.6, 1, so
                    // the last stretch runs from 0.6 to 1 and not back over 0 to 0.6.
                    if (std::fabs(last - t0) <= eps)
                        last = t1;
                } else {
                    if (std::fabs(first - t0) <= eps)
                        first = t1;
                    if (std::fabs(last - t1) <= eps)
                        last = t0;
                }
            }
        }
        for (int i = 0; i + 1 < count; ++i) {
            ks_surface *next = nullptr;
            const size_t k = static_cast<size_t>(i);
            const int pc = build_patch(in.ra, ta[k], ta[k + 1], in.rb, tb[k], tb[k + 1], in.sec[k], in.sec[k + 1],
                                       &next);
            if (pc == 0 && srf) {
                bool ok = true;
                // Two patches can be joined along u only when their nets match across the seam.
                // The one of lower degree is raised until the degrees agree, then weights and v
                // knots are brought into line.
                while (ok && srf->mv != next->mv)
                    ok = raise(srf->mv < next->mv ? srf : next, true);
                while (ok && srf->mu != next->mu)
                    ok = raise(srf->mu < next->mu ? srf : next, false);
                if (ok && (srf->ratu || srf->ratv || next->ratu || next->ratv)) {
                    ks_srf_to_rat(srf);
                    ks_srf_to_rat(next);
                }
                // Knots are inserted in both directions, from each surface into the other, so that
                // both end up with the union in v.
                if (ok)
                    ok = ks_refine_srf_v(next, srf, KS_tol_knot) >= 0 && ks_refine_srf_v(srf, next, KS_tol_knot) >= 0;
                if (ok) {
                    ks_srf_mrg_u(srf, &next);
                    // The join takes over the second surface and clears the pointer; a pointer
                    // that is still set means it was not joined and has to be freed here.
                    ok = next == nullptr;
                }
                if (!ok) {
                    free_surface(next);
                    code = 1;
                    break;
                }
            } else if (pc == 0) {
                srf = next;
            } else {
                // A failure in the first stretch returns that stretch's own code. A later one
                // stops the loop with code 1 and keeps the surface joined so far.
                if (!srf)
                    return pc;
                code = 1;
                break;
            }
        }
        if (!srf)
            return -5;
    }
    // A surface without tangent breaks is handed out as it is; one with breaks goes on to be made
    // into a shell.
    if (ks_q_G1(srf)) {
        *result = srf;
        return code;
    }
    ks_shell *sh = ks_shell_srf(&srf);
    if (!sh) {
        free_surface(srf);
        return -5;
    }
    if (srf)
        free_surface(srf);
    *result = sh;
    return 0;
}
