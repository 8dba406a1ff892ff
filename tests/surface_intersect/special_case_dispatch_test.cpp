// Dispatch of analytic pairs to their closed forms, the overlap test of like
// analytic surfaces and the overlap test at a pair of parameter points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"
#include "surface_intersect/overlap/overlap_point_test.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/analytic/special_case_dispatch.h"
#include "surface_intersect/analytic/special_case_dispatch_internal.h"

namespace {

// ------------------------------------------------------------ surfaces

SurfacePtr cyl(double r, double z0 = 0.0, double z1 = 2.0, double x = 0.0)
{
    // The axis runs parallel to z through (x, 0), from z0 up to z1. With the defaults, two
    // cylinders of equal r and x lie on one another, so tests that want a proper crossing shift x.
    const double P0[3] = {x, 0, z0}, P1[3] = {x, 0, z1};
    int e = 0;
    SurfacePtr s(ks_srf_cyl(P0, P1, r, &e));
    EXPECT_EQ(e, 0);
    // The dispatch goes by the type number, so a cylinder recognised as something else would make
    // the later expectations about routines meaningless. The helpers below check their type for
    // the same reason.
    EXPECT_EQ(ks_get_srf_type(s.get()), 2);
    return s;
}

SurfacePtr cne(double r0, double r1, double z0 = 0.0, double z1 = 2.0, double x = 0.0)
{
    // The radius runs linearly from r0 at z0 to r1 at z1. For cne(1.0, 0.5) it is 1 - z / 4, so
    // cne(0.875, 0.625, 0.5, 1.5) is a piece of the same surface: 1 - 0.5 / 4 = 0.875 and 1 - 1.5
    // / 4 = 0.625.
    const double P0[3] = {x, 0, z0}, P1[3] = {x, 0, z1};
    int e = 0;
    SurfacePtr s(ks_srf_cne(P0, P1, r0, r1, &e));
    EXPECT_EQ(e, 0);
    EXPECT_EQ(ks_get_srf_type(s.get()), 3);
    return s;
}

SurfacePtr sph(double r, double x = 0.0, double z = 0.0)
{
    const double c[3] = {x, 0, z};
    int e = 0;
    SurfacePtr s(ks_srf_sph(c, r, &e));
    EXPECT_EQ(e, 0);
    EXPECT_EQ(ks_get_srf_type(s.get()), 4);
    return s;
}

SurfacePtr tor(double R, double r, double z = 0.0)
{
    // The axis is the z direction through (0, 0, z), R is the distance from it to the middle of
    // the tube and r the radius of the tube.
    const double c[3] = {0, 0, z};
    double A[3] = {0, 0, 1};
    int e = 0;
    SurfacePtr s(ks_srf_tor(c, A, R, r, &e));
    EXPECT_EQ(e, 0);
    EXPECT_EQ(ks_get_srf_type(s.get()), 5);
    return s;
}

// The plane z = h (type 1) over [-3, 3]^2, or a planar quadrilateral
// (type 21, a trapezoid) in it.
SurfacePtr pln(double h, int type = 1)
{
    // A type other than 1 gives the trapezoid, so the argument is a choice between two shapes and
    // not a general type request.
    if (type == 1) {
        const double P0[3] = {-3, -3, h}, P1[3] = {3, -3, h}, P2[3] = {-3, 3, h};
        SurfacePtr s(ks_srf_pln(P0, P1, P2));
        EXPECT_EQ(ks_get_srf_type(s.get()), 1);
        return s;
    }
    // The corners go row by row, not around the outline: the edge y = -3 from x = -3 to 3, then
    // the edge y = 3 from x = -2 to 2.
    SurfacePtr s = anasrf::plane(21, {-3, -3, h, 3, -3, h, -2, 3, h, 2, 3, h});
    EXPECT_EQ(ks_get_srf_type(s.get()), 21);
    return s;
}

// The plane y = c (type 1), crossing the z axis.
SurfacePtr wall(double c)
{
    // The patch covers x and z in [-3, 3], so with c = 0.2 it cuts through the cylinders, cones
    // and spheres of radius about 1 that stand near the z axis.
    const double P0[3] = {-3, c, -3}, P1[3] = {3, c, -3}, P2[3] = {-3, c, 3};
    SurfacePtr s(ks_srf_pln(P0, P1, P2));
    EXPECT_EQ(ks_get_srf_type(s.get()), 1);
    return s;
}

// Owns one intersection header for two surfaces, built with tolerance 1e-6 and destroyed at the
// end of the scope. The surfaces stay with their own pointers, and a Header must not be copied,
// since both copies would destroy the same h.
struct Header {
    KS_XSS_3D_HEADER *h;
    Header(ks_surface *a, ks_surface *b) { h = ks_bld_ssxh(a, b, nullptr, nullptr, nullptr, 1e-6); }
    ~Header() { ks_db_ssxh(&h); }
    // The header keeps its lists under another pointer type, hence the casts. Intersection curves
    // and overlap curves go to separate lists, which lets a test tell a crossing from a
    // coincidence.
    ks_crvs_list *crvs() const { return reinterpret_cast<ks_crvs_list *>(h->x_crvs); }
    ks_crvs_list *ov() const { return reinterpret_cast<ks_crvs_list *>(h->x_crvs_ov); }
};

// ------------------------------------------------- watching the routines

std::vector<std::string> calls;

// Each recorder notes its name in calls and answers 1 without touching the header. The dispatch
// then takes the pair as settled, and the test sees which routines were reached and in what order.
int rec_pl_pl(KS_XSS_3D_HEADER *)
{
    calls.push_back("pl_pl");
    return 1;
}
// Routines for two unlike types also receive a swap flag, which is recorded behind the name: a
// plane given before a cylinder leaves "cyl_pln 1".
#define KS_REC_SWAP(name)                                                                          \
    int rec_##name(KS_XSS_3D_HEADER *, int swap, int *)                                            \
    {                                                                                              \
        calls.push_back(std::string(#name) + " " + std::to_string(swap));                          \
        return 1;                                                                                  \
    }
// Routines for two surfaces of one type have no roles to exchange, so they take no swap flag and
// record the bare name.
#define KS_REC_SAME(name)                                                                          \
    int rec_##name(KS_XSS_3D_HEADER *, int *)                                                      \
    {                                                                                              \
        calls.push_back(#name);                                                                    \
        return 1;                                                                                  \
    }
KS_REC_SWAP(cyl_pln)
KS_REC_SWAP(cne_pln)
KS_REC_SWAP(sph_pln)
KS_REC_SWAP(cyl_cne)
KS_REC_SWAP(sph_cyl)
KS_REC_SWAP(sph_cne)
KS_REC_SAME(cyl_cyl)
KS_REC_SAME(cne_cne)
KS_REC_SAME(sph_sph)
#undef KS_REC_SWAP
#undef KS_REC_SAME
int rec_ovl_cvs(KS_XSS_3D_HEADER *, double, int *)
{
    // Answering 1 claims that overlap curves were found, which ends the dispatch before a closed
    // form is tried.
    calls.push_back("ovl_cvs");
    return 1;
}

// Replaces the global table of routines by the recorders for the length of one test, so that the
// choice made by ks_xss_spec is tested apart from the geometry of the routines.
struct Watched : ::testing::Test {
    ks::XssSpecRoutines saved;
    void SetUp() override
    {
        // The table has to be saved before it is overwritten, since TearDown has no other source
        // for the real routines.
        saved = ks::xss_spec_routines;
        // The entries are matched to the members by position. A changed order in the table's type
        // must be followed here, or a recorder would report under the wrong name.
        ks::xss_spec_routines = {rec_pl_pl,  rec_cyl_pln, rec_cne_pln, rec_sph_pln,
                                 rec_cyl_cyl, rec_cyl_cne, rec_sph_cyl, rec_cne_cne,
                                 rec_sph_cne, rec_sph_sph, rec_ovl_cvs};
        calls.clear();
    }
    // The tests of the real closed forms further down use the same global table, so without this
    // step they would reach recorders that produce no curves.
    void TearDown() override { ks::xss_spec_routines = saved; }
    // The routines one dispatch called, and its answer.
    std::vector<std::string> run(ks_surface *a, ks_surface *b, int *res)
    {
        // Clearing here as well as in SetUp keeps several runs within one test apart, so each
        // result holds the calls of a single dispatch.
        calls.clear();
        Header hd(a, b);
        int err = 0;
        *res = ks_xss_spec(hd.h, KS_tol_dist, &err);
        EXPECT_EQ(err, 0);
        return calls;
    }
};

using Calls = std::vector<std::string>;

} // namespace

// The swap flag is 0 when the first surface has the type named first in the routine, and 1 when
// the roles are exchanged. Each pair of unlike types therefore appears in both orders, for example
// sphere then cone as "sph_cne 0" and cone then sphere as "sph_cne 1".
TEST_F(Watched, EachAnalyticPairGoesToItsRoutineWithItsSwap)
{
    // Like surfaces are set apart so that they cross without coinciding, because a coincident pair
    // would go to the overlap routine first. S and S2, for instance, both have radius 1 but their
    // centres are 1.2 apart in x.
    SurfacePtr P = wall(0.2), Q = pln(0.5, 21), C = cyl(1.0), K = cne(1.0, 0.5), S = sph(1.0, 0.3),
               S2 = sph(1.0, 1.5), C2 = cyl(1.0, 0.0, 2.0, 1.2), K2 = cne(1.2, 0.4, 0.0, 2.0, 0.7),
               P2 = pln(0.3);
    struct Case {
        ks_surface *a, *b;
        Calls want;
    } cases[] = {
        {P.get(), P2.get(), {"pl_pl"}},       {P.get(), Q.get(), {"pl_pl"}},
        {Q.get(), P.get(), {"pl_pl"}},        {P.get(), C.get(), {"cyl_pln 1"}},
        {C.get(), P.get(), {"cyl_pln 0"}},    {P.get(), K.get(), {"cne_pln 1"}},
        {K.get(), P.get(), {"cne_pln 0"}},    {P.get(), S.get(), {"sph_pln 1"}},
        {Q.get(), S.get(), {"sph_pln 1"}},    {S.get(), P.get(), {"sph_pln 0"}},
        {S.get(), Q.get(), {"sph_pln 0"}},    {C.get(), C2.get(), {"cyl_cyl"}},
        {C.get(), K.get(), {"cyl_cne 0"}},    {K.get(), C.get(), {"cyl_cne 1"}},
        {C.get(), S.get(), {"sph_cyl 1"}},    {S.get(), C.get(), {"sph_cyl 0"}},
        {K.get(), K2.get(), {"cne_cne"}},     {K.get(), S.get(), {"sph_cne 1"}},
        {S.get(), K.get(), {"sph_cne 0"}},    {S.get(), S2.get(), {"sph_sph"}},
    };
    for (const Case &c : cases) {
        // Starting from 0 makes sure that the 1 expected below was really delivered by the
        // dispatch.
        int res = 0;
        EXPECT_EQ(run(c.a, c.b, &res), c.want) << c.want[0];
        EXPECT_EQ(res, 1) << c.want[0];
    }
}

TEST_F(Watched, PairsWithoutClosedFormFallThrough)
{
    SurfacePtr Q = pln(0.5, 21), C = cyl(1.0), K = cne(1.0, 0.5), T = tor(1.5, 0.5),
               S = sph(1.0, 0.3), F = srftest::unit_grid(2, 2, 0.5, -1, -1, 0.1);
    // A planar patch with a cylinder or cone: the general pipeline.
    int res = 7;
    // An empty list means that neither a closed form nor the overlap routine was asked. Since res
    // starts at 7, the 0 checked next must come from the call.
    EXPECT_EQ(run(Q.get(), C.get(), &res), Calls{});
    EXPECT_EQ(res, 0);
    EXPECT_EQ(run(C.get(), Q.get(), &res), Calls{});
    EXPECT_EQ(run(Q.get(), K.get(), &res), Calls{});
    EXPECT_EQ(run(K.get(), Q.get(), &res), Calls{});
    // A torus against anything, a free-form surface against anything.
    for (ks_surface *o : {C.get(), S.get(), Q.get()}) {
        EXPECT_EQ(run(T.get(), o, &res), Calls{});
        EXPECT_EQ(res, 0);
        EXPECT_EQ(run(o, T.get(), &res), Calls{});
        EXPECT_EQ(run(F.get(), o, &res), Calls{});
        EXPECT_EQ(run(o, F.get(), &res), Calls{});
    }
    // Boxes apart: nothing is asked.
    SurfacePtr far = sph(1.0, 50.0);
    // A sphere and a cylinder normally reach sph_cyl, but this sphere has its centre at x = 50,
    // far beyond the unit cylinder, so the pair ends with answer 0 before a routine is called.
    EXPECT_EQ(run(C.get(), far.get(), &res), Calls{});
    EXPECT_EQ(res, 0);
    Header hd(nullptr, nullptr);
    int err = 0;
    EXPECT_EQ(ks_xss_spec(nullptr, KS_tol_dist, &err), 0);
}

TEST_F(Watched, CoincidentAnalyticSurfacesGiveOnlyTheirOverlap)
{
    // C covers z in [0, 2] and C2 z in [1, 3] of the same cylinder, so a partial overlap is
    // enough. P and Q have different type numbers but lie in the same plane z = 0.5 and count as
    // like surfaces.
    SurfacePtr C = cyl(1.0), C2 = cyl(1.0, 1.0, 3.0), S = sph(1.0), S2 = sph(1.0),
               T = tor(1.5, 0.5), T2 = tor(1.5, 0.5), P = pln(0.5), Q = pln(0.5, 21),
               K = cne(1.0, 0.5), K2 = cne(1.0, 0.5);
    int res = 0;
    EXPECT_EQ(run(C.get(), C2.get(), &res), Calls{"ovl_cvs"});
    EXPECT_EQ(res, 1);
    EXPECT_EQ(run(S.get(), S2.get(), &res), Calls{"ovl_cvs"});
    EXPECT_EQ(run(T.get(), T2.get(), &res), Calls{"ovl_cvs"});
    EXPECT_EQ(run(P.get(), Q.get(), &res), Calls{"ovl_cvs"});
    EXPECT_EQ(run(K.get(), K2.get(), &res), Calls{"ovl_cvs"});
    // An overlap routine that finds nothing lets the closed form run.
    ks::xss_spec_routines.ovl_cvs = [](KS_XSS_3D_HEADER *, double, int *) {
        // A lambda without captures converts to the plain function pointer the table holds. It can
        // still record, because calls lives at namespace scope.
        calls.push_back("ovl_cvs");
        return 0;
    };
    // The order of the two names matters: the overlap routine is asked first, and its answer 0
    // hands the pair on to the closed form.
    EXPECT_EQ(run(C.get(), C2.get(), &res), (Calls{"ovl_cvs", "cyl_cyl"}));
}

TEST(SpecialCaseDispatch, CoincidentCylindersGiveOverlapCurvesOnly)
{
    // This runs with the real routines. The stretches z in [0, 2] and [1, 3] share [1, 2], which
    // is where the overlap curves must lie.
    SurfacePtr C = cyl(1.0), C2 = cyl(1.0, 1.0, 3.0);
    Header hd(C.get(), C2.get());
    int err = 0;
    EXPECT_EQ(ks_xss_spec(hd.h, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(hd.crvs()->n, 0);
    ASSERT_GT(hd.ov()->n, 0);
    // Every overlap curve lies on the cylinder, at heights 1 or 2 (the
    // ends of the shared stretch) or along the seam.
    for (ks_crvs *c = hd.ov()->crvs0; c; c = c->next) {
        // The splines of a curve form a ring, so the loop ends when it is back at bs0 and not at a
        // null pointer.
        ks_spline *bs = c->crv->bs0;
        do {
            for (int i = 0; i <= 8; ++i) {
                double P[3] = {0, 0, 0};
                // Nine even steps from the first to the last knot value, both ends included, so
                // the joints of the outline are tested as well as its inside.
                const double t = *bs->node0->t + (*bs->noden->t - *bs->node0->t) * i / 8;
                ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P);
                EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-9);
                EXPECT_GE(P[2], 1.0 - 1e-9);
                EXPECT_LE(P[2], 2.0 + 1e-9);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
}

// ------------------------------------------------ like-surface overlap

TEST(SpecialCaseDispatch, LikeSurfaceOverlapTest)
{
    double gap = -1.0;
    int err = 0;
    SurfacePtr F = srftest::unit_grid(1, 1), C = cyl(1.0), P = pln(0.0), Q = pln(2e-6, 21),
               R = pln(5e-7, 21), S = sph(1.0);
    // The answer -1 says that the test does not apply, because one of the two is free-form, in
    // either order. Two analytic surfaces of unlike types give a definite 0 instead.
    EXPECT_EQ(ks_xss_q_spec_ov(F.get(), C.get(), 1e-6, &gap, &err), -1);
    EXPECT_EQ(ks_xss_q_spec_ov(C.get(), F.get(), 1e-6, &gap, &err), -1);
    EXPECT_EQ(ks_xss_q_spec_ov(P.get(), C.get(), 1e-6, &gap, &err), 0);
    EXPECT_EQ(ks_xss_q_spec_ov(C.get(), S.get(), 1e-6, &gap, &err), 0);
    // Planes 2e-6 apart with tol 1e-6: not coincident, gap 2e-6.
    EXPECT_EQ(ks_xss_q_spec_ov(P.get(), Q.get(), 1e-6, &gap, &err), 0);
    EXPECT_NEAR(gap, 2e-6, 1e-12);
    // R is 5e-7 away, inside the tolerance of 1e-6, so the planes count as coincident although
    // they are not equal.
    EXPECT_EQ(ks_xss_q_spec_ov(P.get(), R.get(), 1e-6, &gap, &err), 1);
    EXPECT_EQ(err, 0);
}

TEST(SpecialCaseDispatch, LikeQuadricsCoincideWithinTol)
{
    // The gap adds up the deviations: the last torus has a tube thicker by 1e-6 and a centre
    // shifted by 1e-6, which gives 2e-6. For cones the difference is taken in the radius, so 4e-6
    // on both radii gives 4e-6 and not the slightly smaller distance square to the wall.
    struct Case {
        SurfacePtr a, b;
        int want;
        double gap; // expected gap, or -1 when not checked
    } cases[] = {
        {cyl(1.0), cyl(1.0, 1.0, 3.0), 1, 0.0},
        {cyl(1.0), cyl(1.0 + 3e-6), 0, -1},
        {sph(1.0), sph(1.0), 1, 0.0},
        {sph(1.0), sph(1.0, 2e-6), 0, 2e-6},
        {sph(1.0), sph(1.0 + 3e-6), 0, 3e-6},
        {cne(1.0, 0.5), cne(1.0, 0.5), 1, 0.0},
        // The same cone surface over a shorter stretch: [0.5, 1.5] of it.
        {cne(1.0, 0.5), cne(0.875, 0.625, 0.5, 1.5), 1, 0.0},
        {cne(1.0, 0.5), cne(1.0 + 4e-6, 0.5 + 4e-6), 0, 4e-6},
        {cne(1.0, 0.5), cne(1.0, 0.5, 0.0, 2.0, 3e-6), 0, 3e-6},
        {tor(1.5, 0.5), tor(1.5, 0.5), 1, 0.0},
        {tor(1.5, 0.5), tor(1.5 + 2e-6, 0.5), 0, 2e-6},
        {tor(1.5, 0.5), tor(1.5, 0.5 + 1e-6, 1e-6), 0, 2e-6},
    };
    int i = 0;
    for (const Case &c : cases) {
        // The start value -7 equals none of the expected gaps, so a gap that was never written
        // shows up in the comparison.
        double gap = -7.0;
        int err = 0;
        EXPECT_EQ(ks_xss_q_spec_ov(c.a.get(), c.b.get(), 1e-6, &gap, &err), c.want) << i;
        EXPECT_EQ(err, 0) << i;
        if (c.gap >= 0) {
            EXPECT_NEAR(gap, c.gap, 1e-9) << i;
        }
        ++i;
    }
}

TEST(SpecialCaseDispatch, ConesApartAlongTheAxisGiveNoGap)
{
    // Both cones share the axis but cover z in [0, 2] and [3, 5], so there is no common stretch on
    // which to compare radii.
    SurfacePtr A = cne(1.0, 0.5), B = cne(1.0, 0.5, 3.0, 5.0);
    double gap = 42.0;
    int err = 0;
    EXPECT_EQ(ks_xss_q_spec_ov(A.get(), B.get(), 1e-6, &gap, &err), 0);
    // The exact comparison shows that gap is left alone. The answer 0 therefore does not promise a
    // usable gap, and a caller must give it a value beforehand.
    EXPECT_EQ(gap, 42.0);
    // Axes not parallel: 0 as well.
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0};
    int e = 0;
    SurfacePtr T(ks_srf_cne(P0, P1, 1.0, 0.5, &e));
    EXPECT_EQ(ks_xss_q_spec_ov(A.get(), T.get(), 1e-6, &gap, &err), 0);
    EXPECT_EQ(gap, 42.0);
}

// ------------------------------------------------- overlap at a point

namespace {

// A bicubic height field over [0, 1]^2 (x = u, y = v) through the cubic
// polynomial z = f(u) + g(v), f and g given by their values at 0, 1/3,
// 2/3, 1.
SurfacePtr height(const double *f, const double *g)
{
    // Bernstein coefficients from the values at the thirds.
    auto coef = [](const double *y, double *b) {
        // Four values fix a cubic, so the coefficients solve a 4 by 4 system with one row per
        // sample place. At s = 1/3 the row is 8/27, 12/27, 6/27, 1/27, and the fifth column holds
        // the wanted value.
        const double t[4] = {0, 1.0 / 3, 2.0 / 3, 1};
        double M[4][5];
        for (int r = 0; r < 4; ++r) {
            const double s = t[r], c = 1 - s;
            const double basis[4] = {c * c * c, 3 * s * c * c, 3 * s * s * c, s * s * s};
            for (int k = 0; k < 4; ++k)
                M[r][k] = basis[k];
            M[r][4] = y[r];
        }
        // Gauss-Jordan elimination: the largest entry at or below the diagonal becomes the pivot,
        // and the column is then cleared above it as well as below. Only the diagonal is left, so
        // no back substitution is needed.
        for (int p = 0; p < 4; ++p) {
            int best = p;
            for (int r = p + 1; r < 4; ++r)
                if (std::fabs(M[r][p]) > std::fabs(M[best][p]))
                    best = r;
            for (int k = 0; k < 5; ++k)
                std::swap(M[p][k], M[best][k]);
            for (int r = 0; r < 4; ++r)
                if (r != p) {
                    const double q = M[r][p] / M[p][p];
                    for (int k = 0; k < 5; ++k)
                        M[r][k] -= q * M[p][k];
                }
        }
        for (int k = 0; k < 4; ++k)
            b[k] = M[k][4] / M[k][k];
    };
    double bf[4], bg[4];
    coef(f, bf);
    coef(g, bg);
    // Evenly spaced x and y coefficients reproduce x = u and y = v exactly. Because the basis
    // functions sum to 1 in each direction, the sums bf[i] + bg[j] give z = f(u) + g(v).
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {i / 3.0, j / 3.0, bf[i] + bg[j]});
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
}

// Values of p(x) = a (x - 0.5)^2 + b (x - 0.5)^3 at the thirds.
std::vector<double> poly(double a, double b)
{
    // The four samples determine the cubic, so height rebuilds p without error. At x = 0.5 the
    // value and slope are 0 and the second derivative is 2a, whatever b is; poly(1, 0) gives 1/4,
    // 1/36, 1/36, 1/4.
    std::vector<double> y;
    for (int k = 0; k < 4; ++k) {
        const double x = k / 3.0 - 0.5;
        y.push_back(a * x * x + b * x * x * x);
    }
    return y;
}

} // namespace

TEST(OverlapPointTest, FreeFormInThePlaneOfAPlane)
{
    SurfacePtr P = pln(0.0);
    const std::vector<double> zero = poly(0, 0);
    SurfacePtr F = height(zero.data(), zero.data());
    // The flat height field must still count as free-form, or the pair would be two planes and the
    // case would test something else.
    ASSERT_EQ(ks_get_srf_type(F.get()), 0);
    const double uvP[2] = {0.1, 0.2}, uvF[2] = {0.3, 0.4};
    int err = 0;
    EXPECT_EQ(ks_xss_q_ov_pt(uvP, P.get(), uvF, F.get(), KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
}

TEST(OverlapPointTest, FreeFormSurfacesBySecondOrderContact)
{
    // Both z = (x - .5)^2 + (y - .5)^2 at (.5, .5); B adds a cubic term in
    // x, which leaves the second order alone: -1.
    const std::vector<double> p = poly(1, 0), q = poly(1, 2);
    SurfacePtr A = height(p.data(), p.data()), B = height(q.data(), p.data());
    // Both polynomials have zero slope at 0.5, so the surfaces built here meet at mid with a
    // common horizontal tangent plane, and only the higher orders tell them apart.
    const double mid[2] = {0.5, 0.5};
    int err = 0;
    EXPECT_EQ(ks_xss_n_ov_pt(mid, A.get(), mid, B.get(), &err), -1);
    EXPECT_EQ(ks_xss_q_ov_pt(mid, A.get(), mid, B.get(), KS_tol_dist, &err), -1);
    EXPECT_EQ(err, 0);
    // Other curvature along y: touching only, 0.
    const std::vector<double> r = poly(2, 0);
    SurfacePtr C = height(p.data(), r.data());
    EXPECT_EQ(ks_xss_q_ov_pt(mid, A.get(), mid, C.get(), KS_tol_dist, &err), 0);
    EXPECT_EQ(err, 0);
    // The two differ by (y - .5)^2 alone, which vanishes along a whole line. The number of
    // branches is not fixed for this case, only that the contact is not taken for an overlap.
    EXPECT_GE(ks_xss_n_ov_pt(mid, A.get(), mid, C.get(), &err), 0);
    // z = 2 (y - .5)^2: the difference x^2 - y^2 is a saddle, two branches.
    const std::vector<double> flat = poly(0, 0), s = poly(2, 0);
    SurfacePtr D = height(flat.data(), s.data());
    EXPECT_EQ(ks_xss_n_ov_pt(mid, A.get(), mid, D.get(), &err), 2);
    EXPECT_EQ(ks_xss_q_ov_pt(mid, A.get(), mid, D.get(), KS_tol_dist, &err), 0);
}

TEST(OverlapPointTest, LikeAnalyticSurfacesAnswerDirectly)
{
    // C and C2 have equal length and stand 1 apart in z, so the same uv names two different points
    // in space. The answer 1 rests on the surfaces being the same cylinder, not on the points
    // meeting.
    SurfacePtr C = cyl(1.0), C2 = cyl(1.0, 1.0, 3.0), C3 = cyl(1.5);
    const double uv[2] = {0.2, 0.3};
    int err = 0;
    EXPECT_EQ(ks_xss_q_ov_pt(uv, C.get(), uv, C2.get(), KS_tol_dist, &err), 1);
    EXPECT_EQ(ks_xss_q_ov_pt(uv, C.get(), uv, C3.get(), KS_tol_dist, &err), 0);
    EXPECT_EQ(err, 0);
    // A NaN parameter is refused with an error even though the two cylinders would give 1 without
    // looking at the point.
    const double nan[2] = {NAN, 0};
    EXPECT_EQ(ks_xss_q_ov_pt(nan, C.get(), uv, C2.get(), KS_tol_dist, &err), 0);
    EXPECT_NE(err, 0);
    // The error has to be cleared first, or the check after the null surface would pass on the
    // value left by the NaN case.
    err = 0;
    EXPECT_EQ(ks_xss_n_ov_pt(uv, nullptr, uv, C.get(), &err), -1);
    EXPECT_NE(err, 0);
}

TEST(SpecialCaseDispatch, ConeAgainstSphereThroughTheClosedForm)
{
    // Cone from radius 1 at z = 0 to 0.5 at z = 2; sphere of radius 0.9
    // about (0.3, 0, 1): the cone as srfA goes to the sphere/cone routine
    // with the roles exchanged, and its curves lie on both.
    SurfacePtr K = cne(1.0, 0.5), S = sph(0.9, 0.3, 1.0);
    // At z = 1 the cone has radius 0.75, so its wall is about 0.45 from the sphere's centre on one
    // side and 1.05 on the other. With radius 0.9 the sphere breaks through the near side but does
    // not reach the far one.
    Header hd(K.get(), S.get());
    int err = 0;
    ASSERT_EQ(ks_xss_spec(hd.h, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_GT(hd.crvs()->n, 0);
    for (ks_crvs *c = hd.crvs()->crvs0; c; c = c->next) {
        ks_spline *bs = c->crv->bs0;
        do {
            for (int i = 0; i <= 16; ++i) {
                double P[3] = {0, 0, 0};
                const double t = *bs->node0->t + (*bs->noden->t - *bs->node0->t) * i / 16;
                ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P);
                // On the cone: radius 1 - z / 4 at height z; on the sphere.
                EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0 - P[2] / 4, 1e-6);
                EXPECT_NEAR(std::sqrt((P[0] - 0.3) * (P[0] - 0.3) + P[1] * P[1] +
                                      (P[2] - 1) * (P[2] - 1)),
                            0.9, 1e-6);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
}
