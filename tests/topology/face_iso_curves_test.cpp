// Iso-parameter lines of a surface clipped to a face: the pieces inside the
// face (ks_crv_uface, ks_crv_vface) and the pieces inside or along its loops
// (ks_crv_u_v_face_all), checked against the surface's own points and the
// point/face classification.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "curve/procedural/iso_curve.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"
#include "topology/crossings/face_iso_curves.h"
#include "topology/records/face_settings.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

using Points = std::vector<std::vector<double>>;

// One spline of a result: its parameter range and the spline.
struct Piece {
    double t0, t1;
    ks_spline *bs;
};

std::vector<Piece> pieces_of(ks_curve *c)
{
    std::vector<Piece> out;
    if (!c || !c->bs0)
        return out;
    ks_spline *bs = c->bs0;
    do {
        out.push_back({*bs->node0->t, *bs->noden->t, bs});
        bs = bs->next;
    } while (bs != c->bs0);
    return out;
}

std::vector<double> spline_point(ks_spline *bs, double t)
{
    std::vector<double> P(static_cast<size_t>(bs->dim), NAN);
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

std::vector<std::vector<double>> control_points_of(ks_spline *bs)
{
    std::vector<std::vector<double>> out;
    const int dimh = KS_BS_DIMH(bs);
    for (ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            out.emplace_back(c->Pw, c->Pw + dimh);
    return out;
}

// The point of srf at (x, t) on the line u = x (dir 0) or at (t, x) on the
// line v = x (dir 1), by an evaluation independent of the kernel's.
std::vector<double> on_surface(const ks_surface *srf, int dir, double x, double t)
{
    return dir == 0 ? srftest::eval(srf, x, t) : srftest::eval(srf, t, x);
}

// Every piece lies on the line at x of srf: sampled inside each piece, its
// point is the surface's point at the same parameter of the line.
void expect_on_line(ks_curve *c, const ks_surface *srf, int dir, double x, double tol = 1e-9)
{
    for (const Piece &p : pieces_of(c))
        for (double f : {0.05, 0.3, 0.5, 0.7, 0.95}) {
            const double t = p.t0 + f * (p.t1 - p.t0);
            EXPECT_LT(srftest::dist(spline_point(p.bs, t), on_surface(srf, dir, x, t)), tol)
                << "x " << x << " t " << t;
        }
}

ks_face *natural_face(ks_surface *srf)
{
    ks_boundary *bnd = ks_bld_srf_bnd(srf, 0);
    return ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
}

// The pieces' parameter ranges, ascending.
std::vector<std::pair<double, double>> ranges_of(ks_curve *c)
{
    std::vector<std::pair<double, double>> out;
    for (const Piece &p : pieces_of(c))
        out.push_back({p.t0, p.t1});
    return out;
}

void expect_ranges(ks_curve *c, const std::vector<std::pair<double, double>> &want, double tol = 1e-12)
{
    const auto got = ranges_of(c);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, tol) << i;
        EXPECT_NEAR(got[i].second, want[i].second, tol) << i;
    }
}

struct FaceOwner {
    ks_face *f;
    explicit FaceOwner(ks_face *face) : f(face) {}
    ~FaceOwner() { topotest::free_hand_face(f); }
    FaceOwner(const FaceOwner &) = delete;
    FaceOwner &operator=(const FaceOwner &) = delete;
};

// A bicubic surface of 3 x 3 spans on random knots, clamped.
ks_surface *bicubic(unsigned seed)
{
    return srftest::random_surface({3, 3, 3, 3, 0, 0, false, true}, seed).release();
}

} // namespace

TEST(FaceIsoCurves, UntrimmedFaceGivesTheWholeIsoLine)
{
    KsCountingMemory mem;
    for (unsigned seed : {1u, 2u, 3u}) {
        FaceOwner face(natural_face(bicubic(seed)));
        ks_surface *srf = face.f->srf;
        double d[4];
        ASSERT_EQ(ks_domain(srf, d), 0);
        for (int dir : {0, 1}) {
            const double lo = dir == 0 ? d[0] : d[1], hi = dir == 0 ? d[2] : d[3];
            const double alo = dir == 0 ? d[1] : d[0], ahi = dir == 0 ? d[3] : d[2];
            for (double f : {0.13, 0.5, 0.77}) {
                const double x = lo + f * (hi - lo);
                int err = 7;
                ks_curve *c = dir == 0 ? ks_crv_uface(x, srf, face.f->ob, &err)
                                       : ks_crv_vface(x, srf, face.f->ob, &err);
                EXPECT_EQ(err, 0);
                ASSERT_NE(c, nullptr);
                ASSERT_EQ(c->nbs, 1);
                expect_ranges(c, {{alo, ahi}});
                expect_on_line(c, srf, dir, x);
                // The same spline as the surface's full iso-spline.
                ks_spline *iso = ks_bs_srf_u_v(dir, x, srf, nullptr);
                ASSERT_NE(iso, nullptr);
                const auto want = control_points_of(iso), got = control_points_of(c->bs0);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i)
                    expect_near_all(got[i], want[i], 1e-12);
                ks_db_bs(&iso);

                ks_curve *all = ks_crv_u_v_face_all(x, srf, face.f->ob, dir, &err);
                EXPECT_EQ(err, 0);
                ASSERT_NE(all, nullptr);
                EXPECT_EQ(all->nbs, 1);
                expect_ranges(all, {{alo, ahi}});
                expect_on_line(all, srf, dir, x);
                ks_db_crv(&all);
                ks_db_crv(&c);
            }
        }
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceIsoCurves, FaceClassIsoLineIsTheClippedLine)
{
    FaceOwner face(topotest::make_square_face_with_hole(0.4, 0.6));
    // dir 1 fixes u, dir 2 fixes v.
    for (int dir : {1, 2}) {
        ks_ob *ob = ks_onetwo(face.f, 0.5, dir);
        ASSERT_NE(ob, nullptr);
        ks_curve *c = static_cast<ks_curve *>(ob);
        expect_ranges(c, {{0.0, 0.4}, {0.6, 1.0}});
        expect_on_line(c, face.f->srf, dir - 1, 0.5);
        ks_delete(&ob);
    }
    // A line through the material only.
    ks_ob *ob = ks_onetwo(face.f, 0.2, 1);
    ASSERT_NE(ob, nullptr);
    expect_ranges(static_cast<ks_curve *>(ob), {{0.0, 1.0}});
    ks_delete(&ob);
}

TEST(FaceIsoCurves, LineNearAFullKnotIsTheLineOnIt)
{
    // Cubic in u with the interior knot 1 of full multiplicity, and a simple
    // interior knot 2; quadratic in v.
    const std::vector<double> uk = {0, 0, 0, 1, 1, 1, 2, 3, 3, 3};
    const std::vector<double> vk = {0, 0, 0.5, 1, 1};
    const int ncu = static_cast<int>(uk.size()) - 3 + 1, ncv = static_cast<int>(vk.size()) - 2 + 1;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::vector<double> pts;
    for (int j = 0; j < ncv; ++j)
        for (int i = 0; i < ncu; ++i)
            pts.insert(pts.end(), {coord(rng), coord(rng), coord(rng)});
    FaceOwner face(natural_face(srftest::make_surface(3, 3, 2, uk, vk, pts)));
    ks_surface *srf = face.f->srf;
    const double tk = KS_tol_knot;

    for (double knot : {1.0, 2.0}) {
        int err = 0;
        ks_curve *on = ks_crv_uface(knot, srf, face.f->ob, &err);
        ASSERT_NE(on, nullptr);
        const auto want = control_points_of(on->bs0);
        for (double x : {knot - 0.5 * tk, knot + 0.5 * tk}) {
            ks_curve *near = ks_crv_uface(x, srf, face.f->ob, &err);
            ASSERT_NE(near, nullptr) << x;
            EXPECT_EQ(err, 0);
            ASSERT_EQ(near->nbs, 1);
            EXPECT_EQ(control_points_of(near->bs0), want) << x;
            ks_db_crv(&near);
        }
        ks_db_crv(&on);
    }
    // At the knot of full multiplicity the curve is the surface's control
    // column there.
    int err = 0;
    ks_curve *c = ks_crv_uface(1.0 + 0.25 * tk, srf, face.f->ob, &err);
    ASSERT_NE(c, nullptr);
    const auto got = control_points_of(c->bs0);
    ASSERT_EQ(got.size(), static_cast<size_t>(ncv));
    for (int j = 0; j < ncv; ++j) {
        const double *P = srftest::control_point(srf, 3, j);
        EXPECT_EQ(got[static_cast<size_t>(j)], std::vector<double>(P, P + 3)) << j;
    }
    ks_db_crv(&c);
}

TEST(FaceIsoCurves, PairOfCrossingsWithinTheKnotToleranceGivesNoPiece)
{
    // A hole whose lower side lies a fraction of the knot tolerance above
    // the face's lower side: the line u = 0.5 enters the material at v = 0
    // and leaves it at v = h at once.
    const double h = 0.5 * KS_tol_knot;
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, topotest::polygon_ring(topotest::unit_square_ccw()));
    ks_bld_bnd(nullptr, outer, nullptr, 1, topotest::polygon_ring({{0.2, h}, {0.2, 0.8}, {0.8, 0.8}, {0.8, h}}));
    FaceOwner face(ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, outer));

    int err = 0;
    ks_curve *c = ks_crv_uface(0.5, face.f->srf, face.f->ob, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(c, nullptr);
    expect_ranges(c, {{0.8, 1.0}});
    ks_db_crv(&c);
    c = ks_crv_u_v_face_all(0.5, face.f->srf, face.f->ob, 0, &err);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nbs, 1);
    expect_ranges(c, {{0.8, 1.0}});
    ks_db_crv(&c);

    // A sliver face alone: nothing at all.
    FaceOwner sliver(topotest::polygon_face({{0.2, 0.5}, {0.8, 0.5}, {0.8, 0.5 + h}, {0.2, 0.5 + h}}));
    EXPECT_EQ(ks_crv_uface(0.5, sliver.f->srf, sliver.f->ob, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_crv_u_v_face_all(0.5, sliver.f->srf, sliver.f->ob, 0, &err), nullptr);
    EXPECT_EQ(err, 0);
}

TEST(FaceIsoCurves, LineAlongABoundaryIsKeptOnlyByTheAllPiecesForm)
{
    // An L: the line u = 0.5 is inside from v = 0 to 0.5 and then runs along
    // the edge from (0.5, 0.5) to (0.5, 1).
    FaceOwner L(topotest::polygon_face({{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}}));
    int err = 0;
    ks_curve *c = ks_crv_uface(0.5, L.f->srf, L.f->ob, &err);
    ASSERT_NE(c, nullptr);
    expect_ranges(c, {{0.0, 0.5}});
    ks_db_crv(&c);
    c = ks_crv_u_v_face_all(0.5, L.f->srf, L.f->ob, 0, &err);
    ASSERT_NE(c, nullptr);
    expect_ranges(c, {{0.0, 1.0}});
    expect_on_line(c, L.f->srf, 0, 0.5);
    ks_db_crv(&c);

    // A square inside the plane's domain: the lines u = 0.2 and u = 0.8
    // meet it only along its sides.
    FaceOwner sq(topotest::polygon_face({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}));
    for (double x : {0.2, 0.8}) {
        err = 7;
        EXPECT_EQ(ks_crv_uface(x, sq.f->srf, sq.f->ob, &err), nullptr);
        EXPECT_EQ(err, 0);
    }
    for (int dir : {0, 1}) {
        const double x = dir == 0 ? 0.2 : 0.8;
        c = ks_crv_u_v_face_all(x, sq.f->srf, sq.f->ob, dir, &err);
        ASSERT_NE(c, nullptr) << dir;
        expect_ranges(c, {{0.2, 0.8}});
        expect_on_line(c, sq.f->srf, dir, x);
        ks_db_crv(&c);
    }

    // On the untrimmed face the domain sides are loop edges too.
    FaceOwner whole(natural_face(bicubic(5)));
    double d[4];
    ASSERT_EQ(ks_domain(whole.f->srf, d), 0);
    EXPECT_EQ(ks_crv_uface(d[0], whole.f->srf, whole.f->ob, &err), nullptr);
    c = ks_crv_u_v_face_all(d[0], whole.f->srf, whole.f->ob, 0, &err);
    ASSERT_NE(c, nullptr);
    expect_ranges(c, {{d[1], d[3]}});
    ks_db_crv(&c);
}

TEST(FaceIsoCurves, PiecesOfTheAllFormFollowOneAnother)
{
    // With a hole the line u = 0.5 gives two pieces; appended they make one
    // run from 0 of length 0.8.
    FaceOwner face(topotest::make_square_face_with_hole(0.4, 0.6));
    int err = 0;
    ks_curve *c = ks_crv_u_v_face_all(0.5, face.f->srf, face.f->ob, 0, &err);
    ASSERT_NE(c, nullptr);
    expect_ranges(c, {{0.0, 0.4}, {0.4, 0.8}});
    // The second piece is the stretch from v = 0.6 on.
    const std::vector<Piece> p = pieces_of(c);
    expect_near_all(spline_point(p[1].bs, 0.4), {0.5, 0.6, 0.0}, 1e-12);
    expect_near_all(spline_point(p[1].bs, 0.8), {0.5, 1.0, 0.0}, 1e-12);
    ks_db_crv(&c);
}

TEST(FaceIsoCurves, RefusedArgumentsAnswerNull)
{
    FaceOwner face(topotest::make_square_face_with_hole());
    ks_surface *srf = face.f->srf;
    int err = 7;
    EXPECT_EQ(ks_crv_uface(0.5, nullptr, face.f->ob, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_crv_uface(1.5, srf, face.f->ob, &err), nullptr);
    EXPECT_EQ(ks_crv_vface(-0.1, srf, face.f->ob, &err), nullptr);
    EXPECT_EQ(ks_crv_uface(NAN, srf, face.f->ob, &err), nullptr);
    EXPECT_EQ(ks_crv_vface(INFINITY, srf, face.f->ob, &err), nullptr);
    EXPECT_EQ(ks_crv_u_v_face_all(0.5, srf, face.f->ob, 2, &err), nullptr);
    EXPECT_EQ(ks_crv_u_v_face_all(NAN, srf, face.f->ob, 0, &err), nullptr);
    EXPECT_EQ(ks_crv_u_v_face_all(1.5, srf, face.f->ob, 1, nullptr), nullptr);
    // Not a surface.
    EXPECT_EQ(ks_crv_uface(0.5, reinterpret_cast<ks_surface *>(face.f), face.f->ob, &err), nullptr);
    EXPECT_EQ(err, 0);
    // No loops: the line meets nothing.
    EXPECT_EQ(ks_crv_uface(0.5, srf, nullptr, &err), nullptr);
    EXPECT_EQ(ks_crv_u_v_face_all(0.5, srf, nullptr, 0, &err), nullptr);
    EXPECT_EQ(err, 0);
}

namespace {

// A face on a random bicubic surface with its natural outer loop, a random
// star-shaped polygon hole and a closed cubic spline hole, both clockwise;
// the spline hole's pedge is prepared for the rays.
ks_face *random_trimmed_face(unsigned seed)
{
    ks_surface *srf = bicubic(seed);
    double d[4];
    ks_domain(srf, d);
    std::mt19937 rng(seed * 7919u + 3u);
    std::uniform_real_distribution<double> r01(0.0, 1.0);
    auto at = [&](double fu, double fv) {
        return std::vector<double>{d[0] + fu * (d[2] - d[0]), d[1] + fv * (d[3] - d[1])};
    };
    // The polygon around (0.3, 0.35), angles going down (clockwise).
    const int n = 5 + static_cast<int>(r01(rng) * 6);
    Points poly;
    for (int i = 0; i < n; ++i) {
        const double a = -2.0 * M_PI * (i + 0.4 * r01(rng)) / n;
        const double r = 0.08 + 0.15 * r01(rng);
        poly.push_back(at(0.3 + r * std::cos(a), 0.35 + r * std::sin(a)));
    }
    // The spline hole around (0.7, 0.65): a closed cubic through a clockwise
    // control polygon whose first and last points coincide.
    Points ctrl;
    const int k = 6;
    for (int i = 0; i < k; ++i) {
        const double a = -2.0 * M_PI * i / k;
        const double r = 0.1 + 0.12 * r01(rng);
        ctrl.push_back(at(0.7 + r * std::cos(a), 0.65 + r * std::sin(a)));
    }
    ctrl.push_back(ctrl.front());
    std::vector<double> breaks;
    for (int i = 0; i <= static_cast<int>(ctrl.size()) - 3; ++i)
        breaks.push_back(i);
    ks_tedge *spline_hole = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                                      topotest::spline_curve(3, breaks, ctrl), 0.0, nullptr);

    ks_boundary *outer = ks_bld_srf_bnd(srf, 0);
    ks_bld_bnd(nullptr, outer, nullptr, 1, topotest::polygon_ring(poly));
    ks_bld_bnd(nullptr, outer, nullptr, 1, spline_hole);
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, outer);
    int err = 0;
    ks_set_face_mono(f, &err);
    EXPECT_EQ(err, 0);
    return f;
}

// 1 in the material, 0 outside, as the point/face classification says.
int classify(ks_face *f, int dir, double x, double t)
{
    int flag = 0;
    const int r = dir == 0 ? ks_q_f_uv_act(f, x, t, &flag) : ks_q_f_uv_act(f, t, x, &flag);
    EXPECT_EQ(flag, 0);
    return r;
}

} // namespace

TEST(FaceIsoCurves, RandomTrimmedFacesPiecesInsideGapsOutside)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> r01(0.0, 1.0);
    int pieces_seen = 0, lines_with_gaps = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        FaceOwner face(random_trimmed_face(seed));
        ks_surface *srf = face.f->srf;
        double d[4];
        ASSERT_EQ(ks_domain(srf, d), 0);
        for (int line = 0; line < 16; ++line) {
            const int dir = line % 2;
            const double lo = dir == 0 ? d[0] : d[1], hi = dir == 0 ? d[2] : d[3];
            const double alo = dir == 0 ? d[1] : d[0], ahi = dir == 0 ? d[3] : d[2];
            const double x = lo + (0.02 + 0.96 * r01(rng)) * (hi - lo);
            int err = 0;
            ks_curve *c = dir == 0 ? ks_crv_uface(x, srf, face.f->ob, &err)
                                   : ks_crv_vface(x, srf, face.f->ob, &err);
            ASSERT_EQ(err, 0);
            ASSERT_NE(c, nullptr) << "the outer loop is the whole domain";
            expect_on_line(c, srf, dir, x);
            const std::vector<Piece> ps = pieces_of(c);
            pieces_seen += static_cast<int>(ps.size());
            if (ps.size() > 1)
                ++lines_with_gaps;
            EXPECT_NEAR(ps.front().t0, alo, 1e-12);
            EXPECT_NEAR(ps.back().t1, ahi, 1e-12);
            for (size_t i = 0; i < ps.size(); ++i) {
                const Piece &p = ps[i];
                ASSERT_LT(p.t0, p.t1);
                for (double f : {0.02, 0.25, 0.5, 0.75, 0.98})
                    EXPECT_EQ(classify(face.f, dir, x, p.t0 + f * (p.t1 - p.t0)), 1)
                        << "seed " << seed << " x " << x << " dir " << dir;
                if (i + 1 < ps.size()) {
                    const double g0 = p.t1, g1 = ps[i + 1].t0;
                    ASSERT_LT(g0, g1);
                    for (double f : {0.02, 0.5, 0.98})
                        EXPECT_EQ(classify(face.f, dir, x, g0 + f * (g1 - g0)), 0)
                            << "seed " << seed << " x " << x << " dir " << dir;
                }
            }

            // Without stretches along the loops the all-pieces form holds
            // the same splines, one after the other.
            ks_curve *all = ks_crv_u_v_face_all(x, srf, face.f->ob, dir, &err);
            ASSERT_NE(all, nullptr);
            const std::vector<Piece> qs = pieces_of(all);
            ASSERT_EQ(qs.size(), ps.size());
            for (size_t i = 0; i < qs.size(); ++i) {
                EXPECT_NEAR(qs[i].t1 - qs[i].t0, ps[i].t1 - ps[i].t0, 1e-12);
                if (i > 0) {
                    EXPECT_EQ(qs[i].t0, qs[i - 1].t1);
                }
                const auto a = control_points_of(qs[i].bs), b = control_points_of(ps[i].bs);
                ASSERT_EQ(a.size(), b.size());
                for (size_t j = 0; j < a.size(); ++j)
                    expect_near_all(a[j], b[j], 1e-12);
            }
            ks_db_crv(&all);
            ks_db_crv(&c);
        }
    }
    // The holes were met.
    EXPECT_GT(lines_with_gaps, 20);
    EXPECT_GT(pieces_seen, 0);
}

namespace {

// Refuses each allocation of run in turn on a fresh face: a refused run
// answers null with *err -1, or (where the refusal was of a cache it can do
// without) the full answer; nothing is left allocated once the face goes.
void expect_refusals_sound(const std::function<ks_face *()> &make_face,
                           const std::function<ks_curve *(ks_face *, int *)> &run)
{
    KsCountingMemory mem;
    std::vector<std::pair<double, double>> want;
    {
        FaceOwner face(make_face());
        int err = 0;
        ks_curve *c = run(face.f, &err);
        ASSERT_NE(c, nullptr);
        want = ranges_of(c);
        ks_db_crv(&c);
    }
    const size_t base = mem.live();
    for (long k = 0;; ++k) {
        ks_face *f = make_face();
        mem.fail_once(k);
        int err = 0;
        ks_curve *c = run(f, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            ASSERT_NE(c, nullptr);
            ks_db_crv(&c);
            topotest::free_hand_face(f);
            break;
        }
        if (c) {
            expect_ranges(c, want);
            ks_db_crv(&c);
        } else {
            EXPECT_EQ(err, -1) << k;
        }
        // The face is whole: the same answer again.
        ks_curve *again = run(f, &err);
        ASSERT_NE(again, nullptr) << k;
        expect_ranges(again, want);
        ks_db_crv(&again);
        topotest::free_hand_face(f);
        EXPECT_EQ(mem.live(), base) << k;
    }
}

} // namespace

TEST(FaceIsoCurves, RefusedAllocationsLeaveNothingBehind)
{
    auto holed = [] { return topotest::make_square_face_with_hole(0.4, 0.6); };
    expect_refusals_sound(holed, [](ks_face *f, int *err) { return ks_crv_uface(0.5, f->srf, f->ob, err); });
    expect_refusals_sound(holed, [](ks_face *f, int *err) { return ks_crv_vface(0.5, f->srf, f->ob, err); });
    expect_refusals_sound(holed, [](ks_face *f, int *err) {
        return ks_crv_u_v_face_all(0.5, f->srf, f->ob, 0, err);
    });
    auto L = [] { return topotest::polygon_face({{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}}); };
    expect_refusals_sound(L, [](ks_face *f, int *err) { return ks_crv_u_v_face_all(0.5, f->srf, f->ob, 0, err); });
    auto curved = [] { return random_trimmed_face(3); };
    expect_refusals_sound(curved, [](ks_face *f, int *err) {
        double d[4];
        ks_domain(f->srf, d);
        return ks_crv_uface(0.5 * (d[0] + d[2]), f->srf, f->ob, err);
    });
}
