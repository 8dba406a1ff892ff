// Subdivision criteria of the face tessellation: must an edge be split,
// must a cell be split and across which direction, and where to cut a cell
// that holds a hole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "curve/conics/point_sets.h"
#include "numerics/distance.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/face/tss_bnd_poly.h"
#include "tessellate/face/tss_subd_crit.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_line_distance_internal.h"
#include "tessellate/tss_mesh.h"
#include "topology_fixtures.h"

namespace {

const double kDeg = M_PI / 180.0;

struct TssSetup {
    ks_tss_setup *s = ks_tss_fetch_setup();
    TssSetup()
    {
        // Every criterion off.
        ks_tss_setup_zero_flags(s);
        s->use_trim_edge_smooth = 0;
        s->use_nurbs_edge_smooth = 0;
        s->use_norm_dev = 0;
    }
    ~TssSetup() { ks_tss_return_setup(&s); }
};

// Host geometry through the callbacks, counting the calls.
struct Host {
    std::function<void(double, double, double *)> point;
    std::function<void(double, double, double *)> normal;
    int calls = 0;
};

int point_cb(void *user, double u, double v, double *xyz)
{
    Host *h = static_cast<Host *>(user);
    ++h->calls;
    h->point(u, v, xyz);
    return 0;
}

int point_norm_cb(void *user, double u, double v, int, double *P, double *N)
{
    Host *h = static_cast<Host *>(user);
    ++h->calls;
    h->point(u, v, P);
    if (h->normal) {
        h->normal(u, v, N);
    } else {
        N[0] = N[1] = 0.0;
        N[2] = 1.0;
    }
    return 0;
}

// One mesh with free-standing edges (no twins) whose ends carry an object
// and (u, v) (and s, t on a trimming edge).
struct Edges {
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(4, 8, 8);
    ks_tss_poly *poly = nullptr;
    Edges()
    {
        poly = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, poly);
    }
    ~Edges() { ks_tss_return_mesh(&mesh); }
    ks_tss_edge *edge(ks_ob *obj, double u0, double v0, double u1, double v1, double s0 = 0, double s1 = 0,
                      int on_bnd = 0)
    {
        ks_tss_vert *a = ks_tss_fetch_vert(mesh), *b = ks_tss_fetch_vert(mesh);
        ks_tss_mesh_add_vert(mesh, a);
        ks_tss_mesh_add_vert(mesh, b);
        ks_tss_edge *e = ks_tss_fetch_edge(mesh);
        ks_tss_mesh_add_edge(mesh, e);
        ks_tss_poly_add_edge(poly, e, nullptr);
        ks_tss_edge_set_vert(e, 0, a);
        ks_tss_edge_set_vert(e, 1, b);
        e->end[0] = {obj, u0, v0, s0, s0};
        e->end[1] = {obj, u1, v1, s1, s1};
        e->on_bnd = on_bnd;
        return e;
    }
};

int check(ks_tss_obp *ctx, ks_tss_edge *e, ks_tss_setup *st, double *split, Host *h)
{
    *split = -7.0;
    return ks_tss_edge_check_subd_crit_srf_cb(ctx, e, st, split, h ? point_cb : nullptr,
                                              h ? point_norm_cb : nullptr, h);
}

} // namespace

TEST(TssEdgeCriterion, NothingSwitchedOnEvaluatesNothing)
{
    SurfacePtr s(topotest::plane());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    Edges m;
    ks_tss_edge *e = m.edge(ctx.obj, 0, 0, 1, 1);
    TssSetup st;
    Host h;
    h.point = [](double u, double v, double *P) { P[0] = u, P[1] = v, P[2] = 0; };
    double split;
    EXPECT_EQ(check(&ctx, e, st.s, &split, &h), 0);
    EXPECT_EQ(split, 0.0);
    EXPECT_EQ(h.calls, 0);
    // A ratio that cannot apply (surface-side smoothing on an interior edge)
    // evaluates nothing either.
    st.s->use_nurbs_edge_smooth = 1;
    st.s->nurbs_edge_smooth = 0.05;
    ks_tss_edge *inner = m.edge(ctx.obj, 0.2, 0.5, 0.8, 0.5);
    EXPECT_EQ(check(&ctx, inner, st.s, &split, &h), 0);
    EXPECT_EQ(h.calls, 0);
}

TEST(TssEdgeCriterion, SplitDirectionAndValue)
{
    SurfacePtr s(topotest::plane(0, 2, 0, 2));
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    Edges m;
    TssSetup st;
    ks_tss_setup_subd_crit_max_edge_length(st.s, 0.5);
    struct Case {
        double u0, v0, u1, v1;
        int want;
        double split;
    } cases[] = {
        {0, 0, 1, 1, 2, 0.5},       // equal extents: v
        {1, 1, 0, 0, 2, 0.5},       // either way round
        {0, 0, 1, 0.5, 1, 0.5},     // wider in u
        {0.2, 0, 0.6, 1.5, 2, 0.75}, // taller in v
        {0, 0, 0.3, 0.3, 0, 0.0},   // short enough: kept
    };
    for (const Case &c : cases) {
        double split;
        EXPECT_EQ(check(&ctx, m.edge(ctx.obj, c.u0, c.v0, c.u1, c.v1), st.s, &split, nullptr), c.want)
            << c.u0 << " " << c.v0 << " " << c.u1 << " " << c.v1;
        EXPECT_DOUBLE_EQ(split, c.split);
    }
}

TEST(TssEdgeCriterion, ClosedEdgeKeptOnlyWhenItsMiddleIsNear)
{
    // The host's surface rolls the edge's u range into a circle of radius
    // r: both ends are one point, the middle lies 2r away.
    SurfacePtr s(topotest::plane());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    Edges m;
    ks_tss_edge *e = m.edge(ctx.obj, 0, 0.5, 1, 0.5);
    struct Case {
        double r;
        bool ftol;
        int want;
    } cases[] = {{0.01, true, 0}, {0.04, true, 0}, {0.06, true, 1}, {1.0, true, 1}, {1.0, false, 0}};
    for (const Case &c : cases) {
        TssSetup st;
        if (c.ftol)
            ks_tss_setup_subd_crit_ftol(st.s, 0.1);
        else
            ks_tss_setup_subd_crit_max_edge_length(st.s, 10.0);
        Host h;
        h.point = [r = c.r](double u, double v, double *P) {
            P[0] = r * std::cos(2 * M_PI * u), P[1] = r * std::sin(2 * M_PI * u), P[2] = v;
        };
        double split;
        EXPECT_EQ(check(&ctx, e, st.s, &split, &h), c.want) << c.r;
        EXPECT_EQ(split, c.want ? 0.5 : 0.0);
        EXPECT_EQ(h.calls, 3);
    }
}

TEST(TssEdgeCriterion, ChordHeightAgainstFtol)
{
    // The middle lies c above the unit chord; one whose foot falls beyond
    // the chord's end keeps the edge, however far off it lies.
    SurfacePtr s(topotest::plane());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    Edges m;
    ks_tss_edge *e = m.edge(ctx.obj, 0, 0.5, 1, 0.5);
    struct Case {
        double c, beyond;
        int want;
    } cases[] = {{0.05, 0, 0}, {0.2, 0, 1}, {0.2, 3.0, 0}, {5.0, 3.0, 0}};
    for (const Case &k : cases) {
        TssSetup st;
        ks_tss_setup_subd_crit_ftol(st.s, 0.1);
        Host h;
        h.point = [k](double u, double v, double *P) {
            P[0] = u + k.beyond * std::sin(M_PI * u), P[1] = v, P[2] = k.c * std::sin(M_PI * u);
        };
        double split;
        EXPECT_EQ(check(&ctx, e, st.s, &split, &h), k.want) << k.c << " " << k.beyond;
    }
}

TEST(TssEdgeCriterion, TrimmingEdgeRatioIsTheSmallerOne)
{
    // Chord ratio 0.1, trimming-edge smoothing stored as 0.05; the middle
    // lies 0.07 off a unit chord.  The trimming edge has no 3-D curve, so
    // both edges are measured on the host's surface.
    ks_face *face = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(face), &ctx);
    ks_tedge *te = topotest::tedge(topotest::line({0, 0.5}, {1, 0.5}), nullptr);
    Edges m;
    ks_tss_edge *on_te = m.edge(reinterpret_cast<ks_ob *>(te), 0, 0.5, 1, 0.5, 0, 1, 1);
    ks_tss_edge *inner = m.edge(ctx.obj, 0, 0.5, 1, 0.5);
    Host h;
    h.point = [](double u, double v, double *P) { P[0] = u, P[1] = v, P[2] = 0.07 * std::sin(M_PI * u); };
    struct Case {
        bool chord, smooth;
        int te_want, inner_want;
    } cases[] = {{true, true, 1, 0}, {true, false, 0, 0}, {false, true, 1, 0}, {false, false, 0, 0}};
    for (const Case &c : cases) {
        TssSetup st;
        if (c.chord)
            ks_tss_setup_subd_crit_chord_height_ratio(st.s, 0.1);
        if (c.smooth) {
            st.s->use_trim_edge_smooth = 1;
            st.s->trim_edge_smooth = 0.05;
        }
        double split;
        EXPECT_EQ(check(&ctx, on_te, st.s, &split, &h), c.te_want) << c.chord << c.smooth;
        EXPECT_EQ(check(&ctx, inner, st.s, &split, &h), c.inner_want) << c.chord << c.smooth;
    }
    // A middle 0.12 off: the chord ratio splits both.
    h.point = [](double u, double v, double *P) { P[0] = u, P[1] = v, P[2] = 0.12 * std::sin(M_PI * u); };
    TssSetup st;
    ks_tss_setup_subd_crit_chord_height_ratio(st.s, 0.1);
    double split;
    EXPECT_EQ(check(&ctx, inner, st.s, &split, &h), 1);
    ks_ob *t = reinterpret_cast<ks_ob *>(te);
    ks_delete(&t);
    topotest::free_hand_face(face);
}

TEST(TssEdgeCriterion, SurfaceSideSmoothingOnBareSurfaces)
{
    // Without a face the smoothing of the surface's sides applies to an
    // edge without twin lying on a domain line.
    SurfacePtr s(topotest::plane());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    Edges m;
    ks_tss_edge *side = m.edge(ctx.obj, 0, 0, 1, 0);
    ks_tss_edge *top = m.edge(ctx.obj, 1, 1, 0, 1);
    ks_tss_edge *right = m.edge(ctx.obj, 1, 0, 1, 1);
    ks_tss_edge *inner = m.edge(ctx.obj, 0, 0.5, 1, 0.5);
    Host h;
    h.point = [](double u, double v, double *P) {
        P[0] = u, P[1] = v, P[2] = 0.07 * (std::sin(M_PI * u) + std::sin(M_PI * v));
    };
    TssSetup st;
    st.s->use_nurbs_edge_smooth = 1;
    st.s->nurbs_edge_smooth = 0.05;
    double split;
    EXPECT_EQ(check(&ctx, side, st.s, &split, &h), 1);
    EXPECT_EQ(check(&ctx, top, st.s, &split, &h), 1);
    EXPECT_EQ(check(&ctx, right, st.s, &split, &h), 2);
    EXPECT_EQ(check(&ctx, inner, st.s, &split, &h), 0);
}

TEST(TssEdgeCriterion, NormalDeviationJudgesEachHalf)
{
    // Normals turning linearly by `turn` degrees from one end to the other
    // on a flat chord; the limit is 10 degrees.  25 degrees turn 12.5 on
    // each half and split; 8 keep.  (The sum of the two half cosines,
    // about 1.95, never falls below cos 10.)
    SurfacePtr s(topotest::plane());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    Edges m;
    ks_tss_edge *e = m.edge(ctx.obj, 0, 0.5, 1, 0.5);
    struct Case {
        double turn;
        int want;
    } cases[] = {{25.0, 1}, {21.0, 1}, {19.0, 0}, {8.0, 0}, {0.0, 0}};
    for (const Case &c : cases) {
        TssSetup st;
        EXPECT_NEAR(ks_tss_setup_subd_crit_norm_dev(st.s, 10.0 * kDeg), std::cos(10.0 * kDeg), 1e-15);
        Host h;
        h.point = [](double u, double v, double *P) { P[0] = u, P[1] = v, P[2] = 0; };
        h.normal = [a = c.turn * kDeg](double u, double, double *N) {
            N[0] = std::sin(a * u), N[1] = 0, N[2] = std::cos(a * u);
        };
        double split;
        EXPECT_EQ(check(&ctx, e, st.s, &split, &h), c.want) << c.turn;
    }
}

TEST(TssEdgeCriterion, TrimmingEdgeMeasuredOnItsCurve)
{
    // On a flat face, a trimming edge whose 3-D curve bulges 0.2 out of the
    // plane: without the normal test the curve decides.
    ks_face *face = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(face), &ctx);
    ks_tedge *te = topotest::tedge(topotest::line({0, 0.5}, {1, 0.5}),
                                   topotest::curve(2, 0, 1, {{0, 0.5, 0}, {0.5, 0.5, 0.4}, {1, 0.5, 0}}));
    Edges m;
    ks_tss_edge *e = m.edge(reinterpret_cast<ks_ob *>(te), 0, 0.5, 1, 0.5, 0, 1, 1);
    TssSetup st;
    ks_tss_setup_subd_crit_ftol(st.s, 0.1);
    double split;
    EXPECT_EQ(ks_tss_edge_check_subd_crit(&ctx, e, st.s, &split), 1);
    EXPECT_EQ(split, 0.5);
    ks_tss_setup_subd_crit_ftol(st.s, 0.3);
    EXPECT_EQ(ks_tss_edge_check_subd_crit(&ctx, e, st.s, &split), 0);
    ks_ob *t = reinterpret_cast<ks_ob *>(te);
    ks_delete(&t);
    topotest::free_hand_face(face);
}

namespace {

// A cubic strip over [0, 4] x [0, 1]: x = 10 u, y = v, z = k (u - 2)^3, so
// its second derivatives vanish at the centre while its ends leave the
// tangent plane there by 8 k.  Transposed, u and v change roles.
SurfacePtr cubic_strip(double k, bool transposed)
{
    const double z[4] = {-8 * k, 8 * k, -8 * k, 8 * k};
    std::vector<double> pts;
    if (!transposed) {
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i)
                pts.insert(pts.end(), {40.0 * i / 3, double(j), z[i]});
        return srftest::surface(3, 3, 1, {0, 0, 0, 4, 4, 4}, {0, 1}, pts);
    }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 2; ++i)
            pts.insert(pts.end(), {double(i), 40.0 * j / 3, z[j]});
    return srftest::surface(3, 1, 3, {0, 1}, {0, 0, 0, 4, 4, 4}, pts);
}

// The domain rectangle of a bare surface as one polygon with a vertex in
// the middle of each side.
struct Cell {
    ks_tss_obp ctx;
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(4, 16, 16);
    ks_tss_poly *poly = nullptr;
    double umax, vmax;
    Cell(ks_surface *s, int level)
    {
        ks_tss_obp_init(reinterpret_cast<ks_ob *>(s), &ctx);
        poly = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, poly);
        poly->level = level;
        EXPECT_EQ(ks_tss_bnd_poly_srf_cb(&ctx, nullptr, mesh, poly, 2, 2, nullptr, nullptr), 0);
        umax = *s->noden->u;
        vmax = *s->noden->v;
        ks_tss_edge *e = poly->edge;
        for (int k = 0; k < 4; ++k) {
            ks_tss_edge *next = e->pnext;
            EXPECT_EQ(ks_tss_edge_split(&ctx, nullptr, mesh, poly, e, nullptr, 0.5 * (e->end[0].u + e->end[1].u),
                                        0.5 * (e->end[0].v + e->end[1].v), e->end[0].s, e->end[0].t),
                      0);
            e = next;
        }
    }
    ~Cell() { ks_tss_return_mesh(&mesh); }
    int crit(ks_tss_setup *st)
    {
        double uc = -1, vc = -1;
        int r = ks_tss_poly_check_subd_crit(&ctx, poly, st, 0, umax, 0, vmax, &uc, &vc);
        EXPECT_EQ(uc, 0.5 * umax);
        EXPECT_EQ(vc, 0.5 * vmax);
        return r;
    }
};

} // namespace

TEST(TssPolyCriterion, LevelDecidesBetweenBothAndOneDirection)
{
    struct Case {
        bool transposed;
        int level, want;
    } cases[] = {{false, 0, 3}, {false, -1, 1}, {true, 0, 3}, {true, -1, 2}, {false, 3, 3}};
    for (const Case &c : cases) {
        SurfacePtr s = cubic_strip(0.3, c.transposed);
        Cell cell(s.get(), c.level);
        ASSERT_EQ(cell.poly->num_edge, 8);
        TssSetup st;
        ks_tss_setup_subd_crit_ftol(st.s, 0.01);
        EXPECT_EQ(cell.crit(st.s), c.want) << c.transposed << " " << c.level;
        // Within tolerance: kept.
        ks_tss_setup_subd_crit_ftol(st.s, 3.0);
        EXPECT_EQ(cell.crit(st.s), 0);
    }
}

TEST(TssPolyCriterion, SecondDerivativeBoundDecidesEarlyLevels)
{
    // z = u^2 / 2 over the unit square: |Suu| = 1, so on levels up to 2 an
    // ftol below sqrt(hu^4 |Suu|^2 / 4) = 0.125 (hu = 1/2) asks for both
    // directions at once.  The vertices themselves lie at most 0.1118 off
    // the tangent plane at the centre, which deeper levels go by.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {0.5 * i, double(j), i == 2 ? 0.5 : 0.0});
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
    struct Case {
        int level;
        double ftol;
        int want;
    } cases[] = {{-1, 0.115, 3}, {2, 0.115, 3}, {3, 0.115, 0}, {3, 0.11, 3}, {-1, 0.13, 0}, {0, 0.2, 0}};
    for (const Case &c : cases) {
        Cell cell(s.get(), c.level);
        TssSetup st;
        ks_tss_setup_subd_crit_ftol(st.s, c.ftol);
        EXPECT_EQ(cell.crit(st.s), c.want) << c.level << " " << c.ftol;
    }
}

TEST(TssPolyCriterion, ChordRatioAndNormalDeviation)
{
    SurfacePtr s = cubic_strip(0.3, false);
    Cell cell(s.get(), 0);
    // Cell diagonal about 40: ratio 0.01 allows 0.4 (ends are 2.4 off),
    // ratio 0.1 allows 4.
    TssSetup st;
    ks_tss_setup_subd_crit_chord_height_ratio(st.s, 0.01);
    EXPECT_EQ(cell.crit(st.s), 3);
    ks_tss_setup_subd_crit_chord_height_ratio(st.s, 0.1);
    EXPECT_EQ(cell.crit(st.s), 0);
    // The normal at the ends turns by atan(0.36), about 20 degrees: the
    // long thin level-0 cell is halved in u only.
    TssSetup nd;
    ks_tss_setup_subd_crit_norm_dev(nd.s, 10.0 * kDeg);
    EXPECT_EQ(cell.crit(nd.s), 1);
    ks_tss_setup_subd_crit_norm_dev(nd.s, 25.0 * kDeg);
    EXPECT_EQ(cell.crit(nd.s), 0);
    TssSetup none;
    EXPECT_EQ(cell.crit(none.s), 0);
}

namespace {

// The plane face over the unit square with square holes [a, b] (each a
// clockwise inner loop).
ks_face *face_with_holes(const std::vector<std::vector<double>> &holes)
{
    ks_boundary *outer =
        ks_bld_bnd(nullptr, nullptr, nullptr, 0, topotest::polygon_ring(topotest::unit_square_ccw()));
    for (const auto &h : holes)
        ks_bld_bnd(nullptr, outer, nullptr, 1,
                   topotest::polygon_ring({{h[0], h[1]}, {h[0], h[3]}, {h[2], h[3]}, {h[2], h[1]}}));
    return ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, outer);
}

struct FacePoly {
    ks_face *face;
    ks_tss_obp ctx;
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(4, 16, 16);
    ks_tss_poly *poly = nullptr;
    explicit FacePoly(ks_face *f) : face(f)
    {
        ks_tss_obp_init(reinterpret_cast<ks_ob *>(face), &ctx);
        poly = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, poly);
        poly->level = -1;
        EXPECT_EQ(ks_tss_bnd_poly_srf_cb(&ctx, nullptr, mesh, poly, 2, 2, nullptr, nullptr), 0);
    }
    ~FacePoly()
    {
        ks_tss_return_mesh(&mesh);
        topotest::free_hand_face(face);
    }
};


// The edge tests' written-out point-to-segment distance gives
// ks_d_pt_to_ln's bits, status and parameter: feet inside the segment,
// before and beyond its ends, on it, at its ends, on segments too short to
// have a direction, signed zeros, and a spread of scattered cases.
TEST(TssEdgeCriterion, SegmentDistanceIsTheNumericsOne)
{
    struct Case {
        double A[3], B[3], P[3];
    };
    std::vector<Case> cases = {
        {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {-0.5, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1.5, -1, 2}},
        {{0, 0, 0}, {1, 0, 0}, {0.25, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
        {{1, 2, 3}, {1, 2, 3 + 1e-17}, {0, 0, 0}},
        {{1, 2, 3}, {1, 2, 3 + 1e-15}, {0, 0, 0}},
        {{-0.0, 0.0, -0.0}, {0.0, -1.0, 0.0}, {-0.0, -0.5, 0.0}},
        {{0.3, -0.7, 0.1}, {0.3000000001, -0.7, 0.1}, {0.3, 1, 1}},
    };
    unsigned x = 12345;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        return static_cast<double>((x >> 8) & 0xffff) / 32768.0 - 1.0;
    };
    for (int k = 0; k < 200; ++k) {
        Case c;
        for (int i = 0; i < 3; ++i) {
            c.A[i] = rnd();
            c.B[i] = c.A[i] + rnd() * (k % 3 == 0 ? 1e-3 : 1.0);
            c.P[i] = rnd() * 2.0;
        }
        cases.push_back(c);
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        double F0[3] = {7, 7, 7}, F1[3] = {7, 7, 7}, t0 = 7, t1 = 7;
        int s0 = 7, s1 = 7;
        const double d0 = ks_d_pt_to_ln(c.A, c.B, c.P, F0, &t0, 3, &s0);
        const double d1 = tss_geom::pt_to_ln3(c.A, c.B, c.P, F1, &t1, &s1);
        EXPECT_EQ(std::memcmp(&d0, &d1, sizeof d0), 0) << k;
        EXPECT_EQ(std::memcmp(F0, F1, sizeof F0), 0) << k;
        EXPECT_EQ(std::memcmp(&t0, &t1, sizeof t0), 0) << k;
        EXPECT_EQ(s0, s1) << k;
    }
}

// The polygon and diagonal tests' written-out segment pair gives
// ks_2dx_segment_segment's answer: crossings, near misses within and beyond
// the tolerance, pairs touching end to end either way round, overlaps along
// a common line either way round, collinear pairs apart, parallel pairs
// apart by about the tolerance, segments of no length, a NaN tolerance, and
// a spread of pairs on a coarse grid (where ends often coincide and lines
// often run together) and scattered.
TEST(TssDiagonalTest, SegmentPairKindIsTheCurveLayersAnswer)
{
    struct Case {
        double A0[2], A1[2], B0[2], B1[2], tol;
    };
    const double e = 1e-15;
    std::vector<Case> cases = {
        {{0, 0}, {1, 1}, {0, 1}, {1, 0}, e},
        {{0, 0}, {1, 0}, {0.5, e / 2}, {0.5, 1}, e},
        {{0, 0}, {1, 0}, {0.5, 3 * e}, {0.5, 1}, e},
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, e},
        {{0, 0}, {1, 0}, {2, 0}, {1, 0}, e},
        {{0, 0}, {1, 0}, {0, 0}, {-1, 0}, e},
        {{0, 0}, {1, 0}, {0.5, 0}, {2, 0}, e},
        {{0, 0}, {1, 0}, {2, 0}, {0.5, 0}, e},
        {{0, 0}, {1, 0}, {0, 0}, {1, 0}, e},
        {{0, 0}, {1, 0}, {1, 0}, {0, 0}, e},
        {{0, 0}, {1, 0}, {1.5, 0}, {2, 0}, e},
        {{0, 0}, {1, 0}, {0, e / 2}, {1, e / 2}, e},
        {{0, 0}, {1, 0}, {0, 2 * e}, {1, 2 * e}, e},
        {{0, 0}, {1, 0}, {0.2, 0}, {0.2, 0}, e},
        {{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}, e},
        {{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3 + e / 4}, {0.3, 0.3}, e},
        {{0, 0}, {1, 1}, {1, 1}, {2, 0}, e},
        {{0, 0}, {1, 1}, {0.5, 0.5}, {0.5, 0.5 + 1e-9}, e},
        {{0, 0}, {1, 1}, {0, 1}, {1, 0}, std::nan("")},
        {{0, 0}, {1, 0}, {0.5, 0}, {2, 0}, -1.0},
        {{-0.0, 0}, {0, 1}, {0, 0.5}, {0, -0.0}, 0.0},
    };
    unsigned x = 4242;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        return static_cast<double>((x >> 8) & 0xffff) / 65536.0;
    };
    for (int k = 0; k < 400; ++k) {
        Case c;
        // Half on a grid of quarters, half scattered.
        const auto pick = [&](double *P) {
            for (int i = 0; i < 2; ++i)
                P[i] = k % 2 ? std::floor(rnd() * 5.0) / 4.0 : rnd();
        };
        pick(c.A0);
        pick(c.A1);
        pick(c.B0);
        pick(c.B1);
        c.tol = k % 3 == 0 ? 0.0 : k % 3 == 1 ? 10.0 * KS_tol_mach : 1e-3;
        cases.push_back(c);
    }
    int kinds[3] = {0, 0, 0};
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        double s0, t0, s1, t1;
        const int want = ks_2dx_segment_segment(c.A0, c.A1, c.B0, c.B1, c.tol, &s0, &t0, &s1, &t1);
        EXPECT_EQ(tss_geom::segment_pair_kind2(c.A0, c.A1, c.B0, c.B1, c.tol), want) << k;
        // The overlap-only test answers the same question for every pair.
        EXPECT_EQ(tss_geom::segment_pair_overlap2(c.A0, c.A1, c.B0, c.B1, c.tol), want == 2) << k;
        if (want >= 0 && want <= 2)
            ++kinds[want];
    }
    // Every answer is met.
    EXPECT_GT(kinds[0], 10);
    EXPECT_GT(kinds[1], 10);
    EXPECT_GT(kinds[2], 10);
}

} // namespace

TEST(TssHoleCriterion, SplitPointInsideTheChosenHole)
{
    FacePoly one(face_with_holes({{0.4, 0.4, 0.6, 0.6}}));
    double u = -1, v = -1;
    EXPECT_EQ(ks_tss_poly_check_int_bnd(one.ctx.obj, one.poly, 0, 1, 0, 1, &u, &v), 3);
    EXPECT_NEAR(u, 0.4 + 0.33 * 0.2, 1e-15);
    EXPECT_NEAR(v, 0.4 + 0.34 * 0.2, 1e-15);
    // A hole whose box reaches the cell's border does not count.
    EXPECT_EQ(ks_tss_poly_check_int_bnd(one.ctx.obj, one.poly, 0.4, 1, 0, 1, &u, &v), 0);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(ks_tss_poly_check_int_bnd(one.ctx.obj, one.poly, 0, 0.6, 0, 1, &u, &v), 0);
    EXPECT_EQ(ks_tss_poly_check_int_bnd(one.ctx.obj, nullptr, 0, 1, 0, 1, &u, &v), 0);
    // The surface instead of the face: nothing.
    EXPECT_EQ(ks_tss_poly_check_int_bnd(reinterpret_cast<ks_ob *>(one.face->srf), one.poly, 0, 1, 0, 1, &u, &v),
              0);
}

TEST(TssHoleCriterion, SeveralHolesSplitAtTheMiddleOne)
{
    double u, v;
    // Three holes along a rising diagonal: the middle entry of either
    // sorted list is the middle hole.
    FacePoly three(face_with_holes({{0.1, 0.1, 0.2, 0.2}, {0.45, 0.15, 0.55, 0.25}, {0.8, 0.2, 0.9, 0.3}}));
    EXPECT_EQ(ks_tss_poly_check_int_bnd(three.ctx.obj, three.poly, 0, 1, 0, 1, &u, &v), 3);
    EXPECT_NEAR(u, 0.45 + 0.33 * 0.1, 1e-15);
    EXPECT_NEAR(v, 0.15 + 0.34 * 0.1, 1e-15);
}

TEST(TssHoleCriterion, FaceWithoutHolesNeverTriggers)
{
    FacePoly plain(topotest::polygon_face(topotest::unit_square_ccw()));
    double u, v;
    EXPECT_EQ(ks_tss_poly_check_int_bnd(plain.ctx.obj, plain.poly, 0, 1, 0, 1, &u, &v), 0);
}
