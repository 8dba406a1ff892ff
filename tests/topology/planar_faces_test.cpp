// Planar faces bounded by closed planar curves: the projection into the
// plane's coordinates, the loop of one trimming edge per spline and the face
// on the plane sized to the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "spline_fixtures.h"
#include "topology/records/planar_faces.h"
#include "topology/crossings/point_face_classification.h"
#include "topology_fixtures.h"

namespace {

using V3 = std::vector<double>;

// An orthonormal frame of the test plane through O: E1, E2 in the plane,
// En = E1 x E2 its normal.
const double s2 = std::sqrt(0.5), s3 = std::sqrt(1.0 / 3.0), s6 = std::sqrt(1.0 / 6.0);
const V3 O = {1.0, 2.0, 3.0};
const V3 E1 = {s2, -s2, 0.0};
const V3 E2 = {s6, s6, -2.0 * s6};
const V3 En = {s3, s3, s3};

V3 at(double a, double b, double z = 0.0)
{
    V3 P(3);
    for (int e = 0; e < 3; ++e)
        P[static_cast<size_t>(e)] = O[e] + a * E1[e] + b * E2[e] + z * En[e];
    return P;
}

V3 scaled(const V3 &A, double s) { return {s * A[0], s * A[1], s * A[2]}; }
V3 sum(const V3 &A, const V3 &B) { return {A[0] + B[0], A[1] + B[1], A[2] + B[2]}; }

// The loop in plane coordinates (a, b), counter-clockwise about En: a line
// from (0, 0) to (2, 0); a cubic to (2, 1.5); a rational quadratic arc
// (stored Euclidean) to (0, 1.5); a rational quadratic stored weighted back
// to (0, 0).  Splines over [0, 1], [1, 2], [2, 3], [3, 4].  z lifts the
// middle control points off the plane (the ends stay on it).
struct PlaneLoop {
    struct Ctrl {
        double a, b, w;
    };
    std::vector<std::vector<Ctrl>> splines = {
        {{0, 0, 1}, {2, 0, 1}},
        {{2, 0, 1}, {2.5, 0.3, 1}, {2.5, 1.2, 1}, {2, 1.5, 1}},
        {{2, 1.5, 1}, {1, 2.3, 0.7}, {0, 1.5, 1}},
        {{0, 1.5, 1}, {-0.6, 0.7, 1.3}, {0, 0, 1}},
    };
    std::vector<int> rat = {0, 0, 1, -1};
};

ks_spline *loop_spline(const PlaneLoop &L, size_t i, double z)
{
    const auto &c = L.splines[i];
    const int m = static_cast<int>(c.size()) - 1;
    const double t0 = static_cast<double>(i), t1 = t0 + 1.0;
    std::vector<double> knots;
    for (int k = 0; k < m; ++k)
        knots.push_back(t0);
    for (int k = 0; k < m; ++k)
        knots.push_back(t1);
    std::vector<double> pts;
    for (size_t k = 0; k < c.size(); ++k) {
        const bool inner = k > 0 && k + 1 < c.size();
        const V3 P = at(c[k].a, c[k].b, inner ? z : 0.0);
        push_point(pts, {P[0], P[1], P[2]}, c[k].w, L.rat[i]);
    }
    return make_spline(3, m, L.rat[i], 0, knots, pts, m == 1 ? KS_LINE : 0);
}

// The loop as a curve of the given splines (all four by default) of the
// given form.
ks_curve *loop_curve(double z = 0.0, std::vector<size_t> which = {0, 1, 2, 3}, int form = 1)
{
    PlaneLoop L;
    ks_curve *c = ks_bld_crv(3);
    for (size_t i : which) {
        ks_spline *bs = loop_spline(L, i, z);
        if (c->bs0) {
            ks_bs_app_bsl(c->bs0, bs);
        } else {
            bs->next = bs->prev = bs;
            c->bs0 = c->bs = bs;
        }
        ++c->nbs;
    }
    c->form = form;
    return c;
}

// The plane coordinates (x, y) of P for unit axes X = E1, Y = (E1 + E2)/|.|
// and normal En: a E1 + b E2 = x X + y Y gives x = a - b, y = sqrt(2) b.
std::vector<double> xy_of(double a, double b) { return {a - b, std::sqrt(2.0) * b}; }

struct Axes {
    V3 P0, N, X, Y;
};

// Axes of assorted lengths, Y not orthogonal to X, and X, Y tilted out of
// the plane along the normal: all are taken as the unit frame above.
Axes loose_axes()
{
    return {O, scaled(En, 2.5), sum(scaled(E1, 3.0), scaled(En, 0.7)),
            sum(scaled(sum(E1, E2), 0.2), scaled(En, -0.05))};
}

Axes unit_axes() { return {O, En, E1, scaled(sum(E1, E2), s2)}; }

std::vector<std::vector<double>> cps(ks_spline *bs) { return control_points(bs); }

std::vector<ks_spline *> splines_of(ks_curve *c)
{
    std::vector<ks_spline *> out;
    if (!c || !c->bs0)
        return out;
    ks_spline *bs = c->bs0;
    do {
        out.push_back(bs);
        bs = bs->next;
    } while (bs != c->bs0);
    return out;
}

using topotest::loop_edges;

std::vector<double> eval_at(ks_ob *ob, double t, int dim)
{
    std::vector<double> P(static_cast<size_t>(dim), NAN);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

// Every pedge point carried through the face's surface lands on the edge's
// point of the same parameter.
void expect_pedges_on_edges(ks_face *f, double tol = 1e-12)
{
    for (ks_tedge *te : loop_edges(f->ob)) {
        double d[2];
        ASSERT_EQ(ks_dom_def_crv(te->pedge, d), 0);
        for (double s : {0.0, 0.1, 0.37, 0.5, 0.81, 1.0}) {
            const double t = d[0] + s * (d[1] - d[0]);
            const std::vector<double> uv = eval_at(te->pedge, t, 2);
            V3 S(3, NAN);
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], f->srf, S.data()), 0);
            expect_near_all(S, eval_at(te->edge, t, 3), tol);
        }
    }
}

// The point of the plane coordinates (a, b) in the face's parameters.
int classify_ab(ks_face *f, double a, double b)
{
    const std::vector<double> xy = xy_of(a, b);
    int flag = 0;
    return ks_q_f_uv_act(f, xy[0], xy[1], &flag);
}

struct Snapshot {
    ks_curve *crv;
    int nbs, form;
    std::vector<ks_spline *> splines;
    std::vector<std::vector<double>> knots;
    std::vector<std::vector<std::vector<double>>> points;
    explicit Snapshot(ks_curve *c) : crv(c), nbs(c->nbs), form(c->form)
    {
        for (ks_spline *bs : splines_of(c)) {
            splines.push_back(bs);
            knots.push_back(spline_knots(bs));
            points.push_back(control_points(bs));
        }
    }
    void expect_same(ks_curve *c, long k) const
    {
        ASSERT_EQ(c, crv) << k;
        EXPECT_EQ(c->nbs, nbs) << k;
        EXPECT_EQ(c->form, form) << k;
        const std::vector<ks_spline *> now = splines_of(c);
        ASSERT_EQ(now, splines) << k;
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(spline_knots(now[i]), knots[i]) << k;
            EXPECT_EQ(control_points(now[i]), points[i]) << k;
        }
    }
};

} // namespace

TEST(PlanarFaces, ProjectionGivesThePlaneCoordinatesOnTheSameKnots)
{
    KsCountingMemory mem;
    for (double z : {0.0, 0.4}) {
        ks_curve *c = loop_curve(z);
        const Axes ax = loose_axes();
        ks_curve *p = ks_crv_proj_pln(c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->dim, 2);
        EXPECT_EQ(p->form, 1);
        const std::vector<ks_spline *> src = splines_of(c), out = splines_of(p);
        ASSERT_EQ(out.size(), src.size());
        PlaneLoop L;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i]->dim, 2);
            EXPECT_EQ(out[i]->m, src[i]->m);
            EXPECT_EQ(out[i]->n, src[i]->n);
            EXPECT_EQ(out[i]->rat, src[i]->rat);
            EXPECT_EQ(out[i]->form, src[i]->form);
            EXPECT_EQ(out[i]->ctype, i == 0 ? KS_LINE : 0);
            EXPECT_EQ(spline_knots(out[i]), spline_knots(src[i]));
            // Along the normal the lift drops out.
            const auto got = cps(out[i]);
            ASSERT_EQ(got.size(), L.splines[i].size());
            for (size_t k = 0; k < got.size(); ++k) {
                const auto &q = L.splines[i][k];
                const std::vector<double> xy = xy_of(q.a, q.b);
                std::vector<double> want;
                if (L.rat[i] == 0)
                    want = xy;
                else if (L.rat[i] == 1)
                    want = {xy[0], xy[1], q.w};
                else
                    want = {q.w * xy[0], q.w * xy[1], q.w};
                expect_near_all(got[k], want, 1e-12);
            }
        }
        // The projection commutes with evaluation, rational pieces included.
        for (double t = 0.05; t < 4.0; t += 0.3) {
            const V3 P = eval_at(c, t, 3);
            V3 D = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
            const double a = D[0] * E1[0] + D[1] * E1[1] + D[2] * E1[2];
            const double b = D[0] * E2[0] + D[1] * E2[1] + D[2] * E2[2];
            expect_near_all(eval_at(p, t, 2), xy_of(a, b), 1e-12);
        }
        ks_db_crv(&p);
        ks_db_crv(&c);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PlanarFaces, ProjectionFormFollowsTheProjectedEnds)
{
    const Axes ax = unit_axes();
    // Open in 3-D by its form, closed in the plane: becomes closed.
    ks_curve *c = loop_curve(0.0, {0, 1, 2, 3}, 0);
    ks_curve *p = ks_crv_proj_pln(c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->form, 1);
    ks_db_crv(&p);
    ks_db_crv(&c);
    // Ends apart stay open; an unknown form stays unknown.
    for (int form : {0, -2}) {
        c = loop_curve(0.0, {0, 1}, form);
        p = ks_crv_proj_pln(c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->form, form);
        ks_db_crv(&p);
        ks_db_crv(&c);
    }
}

TEST(PlanarFaces, SingularFramesAndBadCurvesGiveNull)
{
    ks_curve *c = loop_curve();
    const Axes u = unit_axes();
    const V3 zero = {0, 0, 0}, nan3 = {NAN, 0, 0}, inf3 = {0, INFINITY, 0};
    const V3 tiny_tilt = sum(En, scaled(E1, 1e-10)); // X all but parallel to N
    struct Case {
        const char *what;
        V3 P0, N, X, Y;
    };
    const std::vector<Case> cases = {
        {"zero normal", u.P0, zero, u.X, u.Y},
        {"zero X", u.P0, u.N, zero, u.Y},
        {"zero Y", u.P0, u.N, u.X, zero},
        {"X along N", u.P0, u.N, scaled(En, -3.0), u.Y},
        {"X nearly along N", u.P0, u.N, tiny_tilt, u.Y},
        {"Y along X", u.P0, u.N, u.X, scaled(E1, 2.0)},
        {"Y along X out of the plane", u.P0, u.N, u.X, sum(scaled(E1, 2.0), scaled(En, 5.0))},
        {"NaN point", nan3, u.N, u.X, u.Y},
        {"infinite normal", u.P0, inf3, u.X, u.Y},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(ks_crv_proj_pln(c, k.P0.data(), k.N.data(), k.X.data(), k.Y.data()), nullptr) << k.what;
        ks_curve *keep = c;
        EXPECT_EQ(ks_bnd_planar_crv(&keep, k.P0.data(), k.N.data(), k.X.data(), k.Y.data()), nullptr)
            << k.what;
        EXPECT_EQ(keep, c) << k.what;
        EXPECT_EQ(ks_face_planar_crv(&keep, k.P0.data(), k.N.data(), k.X.data(), k.Y.data()), nullptr)
            << k.what;
        EXPECT_EQ(keep, c) << k.what;
    }
    EXPECT_EQ(ks_crv_proj_pln(c, nullptr, u.N.data(), u.X.data(), u.Y.data()), nullptr);
    EXPECT_EQ(ks_crv_proj_pln(nullptr, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    ks_curve *none = nullptr;
    EXPECT_EQ(ks_bnd_planar_crv(&none, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    EXPECT_EQ(ks_face_planar_crv(&none, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    EXPECT_EQ(ks_face_planar_crv(nullptr, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);

    // A 2-D curve, and a curve without splines.
    ks_curve *flat = topotest::line({0, 0}, {1, 0});
    EXPECT_EQ(ks_crv_proj_pln(flat, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    ks_curve *keep = flat;
    EXPECT_EQ(ks_face_planar_crv(&keep, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    EXPECT_EQ(keep, flat);
    ks_db_crv(&flat);
    ks_curve *empty = ks_bld_crv(3);
    EXPECT_EQ(ks_crv_proj_pln(empty, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    keep = empty;
    EXPECT_EQ(ks_bnd_planar_crv(&keep, u.P0.data(), u.N.data(), u.X.data(), u.Y.data()), nullptr);
    EXPECT_EQ(keep, empty);
    ks_db_crv(&empty);
    ks_db_crv(&c);
}

TEST(PlanarFaces, BoundaryHasOneEdgePerSpline)
{
    KsCountingMemory mem;
    const Axes ax = loose_axes();
    for (const std::vector<size_t> &which : std::vector<std::vector<size_t>>{{1}, {0, 1, 2, 3}}) {
        ks_curve *c = loop_curve(0.0, which, which.size() == 1 ? -2 : 1);
        const std::vector<ks_spline *> src = splines_of(c);
        ks_curve *arg = c;
        ks_boundary *b = ks_bnd_planar_crv(&arg, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(arg, nullptr);
        EXPECT_EQ(b->btype, 0);
        EXPECT_EQ(b->owner, nullptr);
        const std::vector<ks_tedge *> te = loop_edges(b);
        ASSERT_EQ(te.size(), src.size());
        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (size_t i = 0; i < te.size(); ++i) {
            EXPECT_EQ(te[i]->owner, b);
            ASSERT_NE(te[i]->edge, nullptr);
            EXPECT_EQ(te[i]->edge->nbs, 1);
            EXPECT_EQ(te[i]->edge->bs0, src[i]) << "the spline itself";
            ASSERT_NE(te[i]->pedge, nullptr);
            EXPECT_EQ(te[i]->pedge->nbs, 1);
            EXPECT_EQ(te[i]->pedge->dim, 2);
            EXPECT_EQ(spline_knots(te[i]->pedge->bs0), spline_knots(src[i]));
            EXPECT_EQ(te[i]->e_tol, 0.0);
            EXPECT_EQ(te[i]->pe_tol, 0.0);
            EXPECT_EQ(te[i]->revedge, 0);
            EXPECT_EQ(te[i]->gcon, -1);
            EXPECT_EQ(te[i]->twin, nullptr);
            EXPECT_EQ(te[i]->mono, src[i]->ctype == KS_LINE ? 1 : 0);
            if (te.size() > 1) {
                EXPECT_EQ(te[i]->edge->form, 0);
                EXPECT_EQ(te[i]->pedge->form, 0);
            }
            double pmin[2], pmax[2];
            ASSERT_EQ(ks_box_get(te[i]->pedge, pmin, pmax), 0);
            for (int e = 0; e < 2; ++e) {
                lo[e] = std::fmin(lo[e], pmin[e]);
                hi[e] = std::fmax(hi[e], pmax[e]);
            }
        }
        ASSERT_NE(b->box, nullptr);
        for (int e = 0; e < 2; ++e) {
            EXPECT_EQ(b->box->min[e], lo[e]);
            EXPECT_EQ(b->box->max[e], hi[e]);
        }
        ks_db_bnd(&b);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PlanarFaces, FaceMapsItsPedgesOntoTheCurve)
{
    KsCountingMemory mem;
    for (const Axes &ax : {unit_axes(), loose_axes()}) {
        ks_curve *c = loop_curve();
        ks_face *f = ks_face_planar_crv(&c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(f->ftype, 1);
        EXPECT_EQ(f->flipnorm, 0);
        EXPECT_EQ(f->owner, nullptr);
        EXPECT_EQ(f->ob->owner, f);
        EXPECT_EQ(f->ob->next, f->ob);
        EXPECT_EQ(f->srf->stype, KS_PLANE);
        // The plane is O + u E1 + v (E1 + E2)/sqrt 2 over the loop's box.
        double d[4];
        ASSERT_EQ(ks_domain(f->srf, d), 0);
        // The domain is the box of the projected control points, and holds
        // the loop.
        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const auto &sp : PlaneLoop().splines)
            for (const auto &q : sp) {
                const std::vector<double> xy = xy_of(q.a, q.b);
                for (int e = 0; e < 2; ++e) {
                    lo[e] = std::fmin(lo[e], xy[static_cast<size_t>(e)]);
                    hi[e] = std::fmax(hi[e], xy[static_cast<size_t>(e)]);
                }
            }
        EXPECT_NEAR(d[0], lo[0], 1e-12);
        EXPECT_NEAR(d[1], lo[1], 1e-12);
        EXPECT_NEAR(d[2], hi[0], 1e-12);
        EXPECT_NEAR(d[3], hi[1], 1e-12);
        double blo[2], bhi[2];
        ASSERT_EQ(ks_box_get(f->ob, blo, bhi), 0);
        EXPECT_TRUE(d[0] <= blo[0] && d[1] <= blo[1] && bhi[0] <= d[2] && bhi[1] <= d[3]);
        for (double fu : {0.0, 0.3, 1.0})
            for (double fv : {0.0, 0.6, 1.0}) {
                const double u = d[0] + fu * (d[2] - d[0]), v = d[1] + fv * (d[3] - d[1]);
                V3 S(3, NAN);
                ASSERT_GE(ks_eval2_0(u, v, f->srf, S.data()), 0);
                // (u, v) = xy_of(a, b): b = v / sqrt 2, a = u + b.
                const double b = v / std::sqrt(2.0), a = u + b;
                expect_near_all(S, at(a, b), 1e-12);
            }
        expect_pedges_on_edges(f);
        for (ks_tedge *te : loop_edges(f->ob))
            EXPECT_EQ(te->mono, 1) << "prepared";
        // Inside and outside.
        EXPECT_EQ(classify_ab(f, 1.0, 0.75), 1);
        EXPECT_EQ(classify_ab(f, 2.4, 1.45), 0);
        EXPECT_EQ(classify_ab(f, -0.5, 1.45), 0);
        topotest::free_hand_face(f);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PlanarFaces, ClockwiseCurveGivesTheSameFace)
{
    const Axes ax = loose_axes();
    ks_curve *ccw = loop_curve();
    ks_curve *cw = ks_crv_copy(ccw, nullptr);
    ASSERT_NE(cw, nullptr);
    ks_crv_rev_dir(cw);
    ks_face *a = ks_face_planar_crv(&ccw, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
    ks_face *b = ks_face_planer_crv(&cw, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(cw, nullptr);
    double da[4], db[4];
    ASSERT_EQ(ks_domain(a->srf, da), 0);
    ASSERT_EQ(ks_domain(b->srf, db), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(da[i], db[i], 1e-12);
    const std::vector<ks_tedge *> ea = loop_edges(a->ob), eb = loop_edges(b->ob);
    ASSERT_EQ(ea.size(), eb.size());
    // The same loop, run the same way, from the same first edge.
    for (size_t i = 0; i < ea.size(); ++i) {
        const auto pa = cps(ea[i]->pedge->bs0), pb = cps(eb[i]->pedge->bs0);
        ASSERT_EQ(pa.size(), pb.size());
        for (size_t k = 0; k < pa.size(); ++k)
            expect_near_all(pa[k], pb[k], 1e-12);
    }
    EXPECT_EQ(classify_ab(b, 1.0, 0.75), 1);
    EXPECT_EQ(classify_ab(b, 2.4, 1.45), 0);
    expect_pedges_on_edges(b);
    topotest::free_hand_face(a);
    topotest::free_hand_face(b);
}

TEST(PlanarFaces, LeftHandedAxesStillBoundTheInside)
{
    // Y pointing the other way: the plane's normal is -N, and the loop must
    // still run counter-clockwise in its parameters.
    Axes ax = unit_axes();
    ax.Y = scaled(ax.Y, -1.0);
    ks_curve *c = loop_curve();
    ks_face *f = ks_face_planar_crv(&c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
    ASSERT_NE(f, nullptr);
    expect_pedges_on_edges(f);
    // Here a E1 + b E2 = x E1 - y (E1 + E2)/sqrt 2: x = a - b, y = -sqrt 2 b.
    auto act = [&](double a, double b) {
        int flag = 0;
        return ks_q_f_uv_act(f, a - b, -std::sqrt(2.0) * b, &flag);
    };
    EXPECT_EQ(act(1.0, 0.75), 1);
    EXPECT_EQ(act(2.4, 1.45), 0);
    topotest::free_hand_face(f);
}

TEST(PlanarFaces, OneSplineCurveGivesOneEdge)
{
    // A closed cubic alone in the plane, stored as open.
    std::vector<std::vector<double>> P;
    for (const auto &q : std::vector<std::pair<double, double>>{{0, 0}, {3, -1}, {3, 3}, {-1, 2}, {0, 0}})
        P.push_back(at(q.first, q.second));
    const Axes ax = loose_axes();
    ks_curve *c = curve_of_spline(clamped_spline(3, {0, 1, 2}, P));
    ASSERT_NE(c, nullptr);
    c->form = 0;
    ks_boundary *b = ks_bnd_planar_crv(&c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(loop_edges(b).size(), 1u);
    EXPECT_EQ(b->te0->edge->form, 0);
    EXPECT_EQ(b->te0->pedge->form, 1);
    ks_db_bnd(&b);

    c = curve_of_spline(clamped_spline(3, {0, 1, 2}, P));
    ks_face *f = ks_face_planar_crv(&c, ax.P0.data(), ax.N.data(), ax.X.data(), ax.Y.data());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(loop_edges(f->ob).size(), 1u);
    EXPECT_EQ(f->ob->te0->edge->nbs, 1);
    expect_pedges_on_edges(f);
    EXPECT_EQ(classify_ab(f, 1.0, 0.7), 1);
    topotest::free_hand_face(f);
}

namespace {

// Refuses each allocation of run in turn: a refused run answers null and
// leaves the curve as it was; the run without a refusal succeeds.
void expect_refusals_keep_curve(const std::function<ks_curve *()> &make_curve,
                                const std::function<ks_ob *(ks_curve **)> &run, const char *what)
{
    ErrorLog log; // the pedge preparation reports refusals through the hook
    KsCountingMemory mem;
    for (long k = 0;; ++k) {
        ks_curve *c = make_curve();
        const Snapshot before(c);
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_curve *arg = c;
        ks_ob *r = run(&arg);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            ASSERT_NE(r, nullptr) << what;
            ks_delete(&r);
            if (arg)
                ks_db_crv(&arg);
            EXPECT_EQ(mem.live(), 0u) << what;
            break;
        }
        EXPECT_EQ(r, nullptr) << what << " " << k;
        if (r)
            ks_delete(&r);
        ASSERT_NE(arg, nullptr) << what << " " << k;
        before.expect_same(arg, k);
        EXPECT_EQ(mem.live(), live) << what << " " << k;
        ks_db_crv(&arg);
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

} // namespace

TEST(PlanarFaces, RefusedAllocationsLeaveTheCurveAlone)
{
    const Axes ax = loose_axes();
    const double *P0 = ax.P0.data(), *N = ax.N.data(), *X = ax.X.data(), *Y = ax.Y.data();
    auto ccw = [] { return loop_curve(); };
    auto cw = [] {
        ks_curve *c = loop_curve();
        ks_crv_rev_dir(c);
        return c;
    };
    expect_refusals_keep_curve(ccw, [&](ks_curve **c) -> ks_ob * { return ks_crv_proj_pln(*c, P0, N, X, Y); },
                               "projection");
    expect_refusals_keep_curve(ccw, [&](ks_curve **c) -> ks_ob * { return ks_bnd_planar_crv(c, P0, N, X, Y); },
                               "boundary");
    for (auto make : {std::function<ks_curve *()>(ccw), std::function<ks_curve *()>(cw)})
        expect_refusals_keep_curve(make, [&](ks_curve **c) -> ks_ob * { return ks_face_planar_crv(c, P0, N, X, Y); },
                                   "face");
}
