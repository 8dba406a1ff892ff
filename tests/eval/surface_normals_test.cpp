// Normals, curvature and parameter mapping at surface and face points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "error_hooks.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "numerics/vector.h"
#include "object/model/eval_records.h"
#include "core/hooks.h"
#include "object/point/point_list.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_test_util.h"
#include "object/topology/topology_records.h"

using srfref::SurfacePtr;

namespace {

// Checks the normal, curvature and parameter-mapping calls of the kernel against shapes with known
// geometry: a unit sphere, a cylinder, a saddle, an extruded arc with a straight tail, and small
// bilinear patches. A typical test builds a surface, sets by hand the pole flags or type it
// depends on, evaluates at chosen parameters and compares with a closed-form value or with a
// second evaluator. Where two routes should share their arithmetic the comparison is exact,
// through vectors made from raw arrays; elsewhere a distance must stay under a small bound. Result
// codes differ between the calls, so each is checked by its own convention.
std::vector<double> vec3(const double *a) { return {a[0], a[1], a[2]}; }

// Euclidean distance of two 3-D points, used where rounding makes an exact comparison too strict;
// both pointers must give three readable doubles.
double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

class SurfaceNormalsTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no kernel call below runs
    // unless the start-up succeeded.
    void SetUp() override { ASSERT_TRUE(ks_test_started()); }
};

// ------------------------------------------------------------ collapsed edges

TEST_F(SurfaceNormalsTest, CollapsedVminEdgeGivesTheLimitNormal)
{
    SurfacePtr s(srfref::sphere(1));
    // The flag belongs to the v-min side, where the whole control row sits at the origin. It is
    // what allows a normal here: with it back at 0, the last call of this test answers -1.
    s->polev = 1;
    for (double u : {0.0, 0.1, 0.3, 0.5, 0.9}) {
        double N[3], Nin[3];
        ASSERT_EQ(ks_eval_srf_n(u, 0.0, s.get(), N), 0) << u;
        EXPECT_NEAR(dist3(N, std::vector<double>{0, 0, -1}.data()), 0.0, 1e-14)
            << "outward at the south pole";
        // The point moves off the pole by about 2.8e-7, since the profile starts with speed 4
        // sqrt(0.5) in v. On a unit sphere the normal tilts by the same amount, which is within
        // the 1e-6 allowed below.
        ASSERT_EQ(ks_eval_srf_n(u, 1e-7, s.get(), Nin), 0);
        EXPECT_LT(dist3(N, Nin), 1e-6) << "the limit of the normals nearby";
    }
    // Across the seam of the closed u direction the same normal.
    double N[3], P[3], Su[3], Sv[3];
    // u = 1.3 lies outside [0, 1] and stands for 0.3 on this closed direction.
    ASSERT_EQ(ks_eval_srf_1_n(1.3, 0.0, s.get(), P, Su, Sv, N), 0);
    EXPECT_LT(dist3(N, std::vector<double>{0, 0, -1}.data()), 1e-14);
    // Exact zero is possible because every control point of the v = 0 row has zero coordinates, so
    // no rounding enters the weighted sum.
    EXPECT_EQ(vec3(P), std::vector<double>(3, 0.0));
    EXPECT_EQ(ks_v_len(Su, 3), 0.0) << "Su vanishes along the collapsed edge";
    // With second partials given, they are used as they are.
    double Suu[3], Suv[3], Svv[3];
    ASSERT_EQ(ks_eval_srf_2_n(0.3, 0.0, s.get(), P, Su, Sv, Suu, Suv, Svv, N), 0);
    EXPECT_LT(dist3(N, std::vector<double>{0, 0, -1}.data()), 1e-14);

    // Without pole flags the cross product vanishes and there is no normal.
    s->polev = 0;
    EXPECT_EQ(ks_eval_srf_n(0.3, 0.0, s.get(), N), -1);
}

TEST_F(SurfaceNormalsTest, EveryCollapsedSide)
{
    SurfacePtr s(srfref::sphere(-1));
    // The value 3 flags both v sides at once, and here the surface stores weighted coordinates, so
    // the pole handling is exercised in the other rational form too.
    s->polev = 3;
    double N[3], Nin[3];
    ASSERT_EQ(ks_eval_srf_n(0.6, 1.0, s.get(), N), 0) << "side 2, the north pole";
    ASSERT_EQ(ks_eval_srf_n(0.6, 1.0 - 1e-7, s.get(), Nin), 0);
    EXPECT_LT(dist3(N, Nin), 1e-6);
    EXPECT_LT(dist3(N, std::vector<double>{0, 0, 1}.data()), 1e-14);

    // u and v exchanged: the poles are the u-min and u-max sides.
    SurfacePtr t(srfref::sphere(1, true));
    t->poleu = 3;
    for (auto [u, inside] : {std::pair<double, double>{0.0, 1e-7}, {1.0, 1.0 - 1e-7}}) {
        ASSERT_EQ(ks_eval_srf_n(u, 0.2, t.get(), N), 0) << u;
        ASSERT_EQ(ks_eval_srf_n(inside, 0.2, t.get(), Nin), 0);
        // Exchanging u and v reverses Su x Sv, so this sphere's normals point inward. Comparing
        // with a neighbouring normal holds for either sense, unlike a fixed expected vector.
        EXPECT_LT(dist3(N, Nin), 1e-6) << u;
    }

    // A flag that names the wrong side: the partial that vanishes is not the
    // one along the flagged edge, so there is still no normal.
    t->poleu = 0;
    t->polev = 1;
    // At this corner the pole is the u-min side, so Sv is the partial that vanishes, while the
    // flagged v-min edge runs along u and would need Su to vanish.
    EXPECT_EQ(ks_eval_srf_n(0.0, 0.0, t.get(), N), -1);
    // Off every flagged edge the plain cross product decides.
    EXPECT_EQ(ks_eval_srf_n(0.0, 0.3, t.get(), N), -1);
}

// ---------------------------------------------------------- regular points

TEST_F(SurfaceNormalsTest, RegularNormalsAndTheirOutputs)
{
    SurfacePtr s(srfref::sphere(1));
    const double u = 0.3, v = 0.4;
    double P[3], Su[3], Sv[3], N[3], Q[3], Qu[3], Qv[3];
    // The plain evaluators answer 1 here where the variants that also give a normal answer 0, so
    // the two kinds of result must not be tested alike.
    ASSERT_EQ(ks_eval_srf_1(u, v, s.get(), Q, Qu, Qv), 1);
    ASSERT_EQ(ks_eval_srf_1_n(u, v, s.get(), P, Su, Sv, N), 0);
    EXPECT_EQ(vec3(P), vec3(Q));
    EXPECT_EQ(vec3(Su), vec3(Qu));
    EXPECT_EQ(vec3(Sv), vec3(Qv));
    const double C[3] = {0, 0, 1};
    double R[3];
    // The sphere has radius 1 about C, so P - C is already the outward unit normal and needs no
    // scaling.
    ks_V_AmB(P, C, R, 3);
    EXPECT_LT(dist3(N, R), 1e-14) << "outward unit normal";

    double N0[3], P0[3];
    EXPECT_EQ(ks_eval_srf_0_n(u, v, s.get(), P0, N0), 0);
    EXPECT_EQ(vec3(N0), vec3(N));
    // Rows are in the order P, Su, Sv, Suu, Suv, Svv, the same order as the output arguments of
    // both second-order calls.
    double S[6][3], N2[3], T[6][3];
    ASSERT_EQ(ks_eval_srf_2_n(u, v, s.get(), S[0], S[1], S[2], S[3], S[4], S[5], N2), 0);
    ASSERT_EQ(ks_eval_srf_2(u, v, s.get(), T[0], T[1], T[2], T[3], T[4], T[5]), 1);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(vec3(S[k]), vec3(T[k])) << k;
    EXPECT_EQ(vec3(N2), vec3(N));

    // Centre of the domain.
    ASSERT_EQ(ks_eval_srf_norm_mid(s.get(), P, N), 0);
    ks_eval_srf_0(0.5, 0.5, s.get(), Q);
    EXPECT_EQ(vec3(P), vec3(Q));

    // Refusals.
    EXPECT_EQ(ks_eval_srf_n(u, v, nullptr, N), -1);
    EXPECT_EQ(ks_eval_srf_n(u, v, s.get(), nullptr), -1);
    EXPECT_EQ(ks_eval_srf_norm_mid(nullptr, P, N), -1);
    SurfacePtr flat(srftest::make_surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(ks_eval_srf_n(0.5, 0.5, flat.get(), N), -1) << "2-D";
}

TEST_F(SurfaceNormalsTest, FlaggedFactorsGiveResultOne)
{
    // Su negligible next to Sv: a normal, but from a doubtful product.
    SurfacePtr s(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                       {0, 0, 0, 1e-16, 0, 0, 0, 1, 0, 1e-16, 1, 0}));
    double N[3];
    // Su is (1e-16, 0, 0) and Sv is (0, 1, 0), so the product is (0, 0, 1e-16). It still
    // normalises to (0, 0, 1), but the result is 1 instead of 0, so a caller testing only for 0
    // would discard a usable normal.
    EXPECT_EQ(ks_eval_srf_n(0.5, 0.5, s.get(), N), 1);
    EXPECT_NEAR(N[2], 1.0, 1e-15);
}

// ------------------------------------------------------------------ faces

TEST_F(SurfaceNormalsTest, FacesFlipTheirNormals)
{
    SurfacePtr s(srfref::sphere(1));
    // Value initialisation leaves flipnorm at 0, so the first face evaluation must return the
    // surface's own normal.
    ks_face f{};
    f.id = KS_FACE_ID;
    // The face holds a plain pointer; s keeps the ownership and has to outlive every use of f.
    f.srf = s.get();
    const double u = 0.7, v = 0.55;
    double P[3], N[3], Nf[3], Su[3], Sv[3];
    ASSERT_EQ(ks_eval_srf_0_n(u, v, s.get(), P, N), 0);
    ASSERT_EQ(ks_eval_face_1_n(u, v, &f, P, Su, Sv, Nf), 0);
    EXPECT_EQ(vec3(Nf), vec3(N));
    f.flipnorm = 1;
    ASSERT_EQ(ks_eval_face_1_n(u, v, &f, P, Su, Sv, Nf), 0) << "the same result code";
    // Flipping is an exact change of sign, so no tolerance is needed.
    EXPECT_EQ(vec3(Nf), std::vector<double>({-N[0], -N[1], -N[2]}));
    ASSERT_EQ(ks_eval_face_0_n(u, v, &f, P, Nf), 0);
    EXPECT_EQ(Nf[2], -N[2]);

    // Dividing the byte count by the size of a double truncates, and the extra element makes up
    // for it. Using doubles also gives the storage their alignment.
    std::vector<double> buf(KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(2)) / sizeof(double) + 1);
    ks_spoint *S = ks_init_spts2(buf.data());
    double uv[2] = {u, v};
    // This call answers 1 for success and 0 for failure, the reverse of the 0 and -1 used by
    // ks_eval_face_1_n just above.
    ASSERT_EQ(ks_eval_face_2n(uv, &f, S, Nf), 1);
    EXPECT_EQ(vec3(Nf), std::vector<double>({-N[0], -N[1], -N[2]}));
    double T[6][3];
    ks_eval_srf_2(u, v, s.get(), T[0], T[1], T[2], T[3], T[4], T[5]);
    // Each unext step raises the order in u and each vnext step the order in v, so one of each
    // reaches Suv and two vnext steps reach Svv.
    EXPECT_EQ(vec3(S->unext->vnext->P), vec3(T[4])) << "Suv in its cell";
    EXPECT_EQ(vec3(S->vnext->vnext->P), vec3(T[5]));

    EXPECT_EQ(ks_eval_face_1_n(u, v, nullptr, P, Su, Sv, N), -1);
    EXPECT_EQ(ks_eval_face_2n(uv, nullptr, S, N), 0);
    s->polev = 0;
    // Moves the point to v = 0, where Su is zero; with the flag cleared above nothing replaces the
    // vanished cross product.
    uv[1] = 0.0;
    EXPECT_EQ(ks_eval_face_2n(uv, &f, S, N), 0) << "no normal at the unflagged pole";
}

TEST_F(SurfaceNormalsTest, EdgeDerivativeFollowsTheReversal)
{
    // The knot list holds each end value as many times as the degree, twice here, which makes the
    // curve a single Bezier segment on [0, 1].
    ks_spline *e = make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {3, 0, 1}});
    ASSERT_NE(e, nullptr);
    double D[3], R[3];
    const int r = ks_edge_dE(0, 0.4, e, D);
    EXPECT_EQ(ks_edge_dE(1, 0.4, e, R), r);
    // Reversal only negates the derivative; the parameter is still 0.4 and is not mirrored to 0.6.
    // The forward value worked out below is (2.8, 0.8, 0.8).
    EXPECT_EQ(vec3(R), std::vector<double>({-D[0], -D[1], -D[2]}));
    // d/dt of the quadratic Bezier at 0.4: 2 (0.6 (P1 - P0) + 0.4 (P2 - P1)).
    EXPECT_LT(dist3(D, std::vector<double>{2 * (0.6 + 0.8), 2 * (1.2 - 0.8), 2 * 0.4}.data()),
              1e-14);
    ks_db_bs(&e);
}

// ------------------------------------------------------- plane patches

TEST_F(SurfaceNormalsTest, BilinearPlanePatch)
{
    // The corners are (0, 0, 0), (2, 0, 0), (0, 1, 0) and (2, 1, 1), so the patch is twisted, with
    // z the product of the two normalised parameters. The predicate still accepts it once it is
    // typed, so its answer is no proof that the corners are coplanar.
    SurfacePtr s(srftest::make_surface(3, 1, 1, {0, 2}, {1, 2},
                                       {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 1}));
    EXPECT_EQ(ks_q_pln(s.get()), 0) << "not typed as a plane";
    s->stype = KS_PLNQUAD;
    EXPECT_EQ(ks_q_pln(s.get()), 1);
    s->stype = KS_PLANE;
    EXPECT_EQ(ks_q_pln(s.get()), 1);

    double P[3];
    // Half the knot tolerance past the end u = 2 still counts as inside and gives 1.
    const double inside = 2.0 * (1.0 + 0.5 * KS_tol_knot);
    EXPECT_EQ(ks_eval_pln(inside, 1.5, s.get(), P), 1);
    // Here 0 means outside the domain, yet P is written: u = 2.02 on [0, 2] gives 1.01 and v = 1.5
    // on [1, 2] gives 0.5, hence the point (2.02, 0.5, 0.505).
    EXPECT_EQ(ks_eval_pln(2.0 * 1.01, 1.5, s.get(), P), 0);
    // Extrapolated: s = 1.01, r = 0.5.
    const double r = 0.5, sp = 1.01;
    const double want[3] = {2 * sp, r, r * sp};
    EXPECT_LT(dist3(P, want), 1e-14);
    EXPECT_EQ(ks_eval_srf_0(2.02, 1.5, s.get(), P), 0) << "through the plane path";
    EXPECT_EQ(ks_eval_pln(1.0, 1.5, nullptr, P), 0);

    SurfacePtr r2(srfref::random_surface(3, 1, 1, {0, 1}, {0, 1}, 1, 3));
    r2->stype = KS_PLANE;
    EXPECT_EQ(ks_q_pln(r2.get()), 0) << "rational";
    SurfacePtr q(srfref::random_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, 0, 3));
    q->stype = KS_PLANE;
    EXPECT_EQ(ks_q_pln(q.get()), 0) << "degree 2";
    EXPECT_EQ(ks_q_pln(nullptr), 0);

    // A span of no length: nothing written.
    SurfacePtr z(srftest::make_surface(3, 1, 1, {1, 1}, {0, 1}, std::vector<double>(12, 0.0)));
    // The value 5 is a marker. Result 0 is shared with the extrapolated case above, so only the
    // untouched marker shows that no point was produced.
    double Z[3] = {5, 5, 5};
    EXPECT_EQ(ks_eval_pln(1.0, 0.5, z.get(), Z), 0);
    EXPECT_EQ(Z[0], 5.0);
}

// ------------------------------------------------------ parameter mapping

TEST_F(SurfaceNormalsTest, ParameterSetUpAndNormalisedParameters)
{
    SurfacePtr s(srfref::sphere(1));
    double u = 2.25, v = 0.4;
    // Two whole periods of length 1 are taken off 2.25, leaving 0.25, which is exact in binary.
    // The result is 1 when both parameters end up in the domain, and the later v = 1.5 turns it
    // into 0.
    EXPECT_EQ(ks_set_srf_uv(s.get(), &u, &v), 1);
    EXPECT_EQ(u, 0.25) << "closed in u: moved into the domain";
    v = 1.5;
    EXPECT_EQ(ks_set_srf_uv(s.get(), &u, &v), 0);
    EXPECT_EQ(v, 1.5) << "open in v";
    EXPECT_EQ(ks_set_srf_uv(nullptr, &u, &v), 0);

    SurfacePtr t(srfref::random_surface(3, 1, 1, {2, 6}, {-1, 1}, 0, 5));
    double st[2] = {0.25, 0.75}, uv[2], back[2];
    // The output comes last here but first in the inverse call below. On [2, 6] x [-1, 1] the
    // values are 2 + 0.25 * 4 = 3 and -1 + 0.75 * 2 = 0.5.
    ks_uv01_to_uv(st, t.get(), uv);
    EXPECT_EQ(uv[0], 3.0);
    EXPECT_EQ(uv[1], 0.5);
    EXPECT_EQ(ks_uv_to_uv01(back, t.get(), uv), 0);
    EXPECT_EQ(back[0], 0.25);
    EXPECT_EQ(back[1], 0.75);

    SurfacePtr z(srftest::make_surface(3, 1, 1, {1, 1}, {0, 1}, std::vector<double>(12, 0.0)));
    const double at[2] = {1.0, 0.5};
    // The u span has no length to divide by, so its normalised value comes back as 0.5 and the
    // result is 1 instead of 0. In v, 0.5 on [0, 1] is 0.5 under the plain mapping as well.
    EXPECT_EQ(ks_uv_to_uv01(back, z.get(), at), 1);
    EXPECT_EQ(back[0], 0.5);
    EXPECT_EQ(back[1], 0.5);
}

TEST_F(SurfaceNormalsTest, PointListsOntoTheSurface)
{
    SurfacePtr s(srfref::sphere(1));
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 0, 3);
    ASSERT_NE(cpl, nullptr);
    // The third coordinate is padding: the list is overwritten in place with 3-D surface points,
    // so its entries need room for three values from the start.
    const double uvs[3][3] = {{0.1, 0.2, 0}, {0.5, 0.5, 0}, {0.9, 0.8, 0}};
    for (auto &p : uvs)
        ks_cpl_app_pt(cpl, p, 3);
    ASSERT_EQ(cpl->n, 3);
    ks_eval_srf_cpl(s.get(), cpl);
    int k = 0;
    for (ks_cpoint *c = cpl->cp1; c; c = c->next, ++k) {
        double P[3];
        ks_eval_srf_0(uvs[k][0], uvs[k][1], s.get(), P);
        EXPECT_EQ(vec3(c->P), vec3(P)) << k;
    }
    EXPECT_EQ(k, 3);
    ks_db_cpl(&cpl);

    // Parameter pairs cannot take 3-D points.
    ks_cp_list *flat = ks_bld_cpl(nullptr, nullptr, 0, 2);
    const double q[2] = {0.3, 0.3};
    ks_cpl_app_pt(flat, q, 2);
    // The entries hold two coordinates and cannot store a 3-D result, so the list must come
    // through unchanged. It is kept for the refusal checks further down and freed at the end.
    ks_eval_srf_cpl(s.get(), flat);
    EXPECT_EQ(flat->cp1->P[0], 0.3);
    EXPECT_EQ(flat->cp1->P[1], 0.3);
    // Both start at -1, a value not expected from the call, so the checks show that the outputs
    // were written.
    int off = -1, err = -1;
    // Points of the surface get their parameters back; a point off it is
    // counted and left as it was.
    ks_cp_list *pts = ks_bld_cpl(nullptr, nullptr, 0, 3);
    ASSERT_NE(pts, nullptr);
    const double away[3] = {3, 3, 3};
    for (int k = 0; k < 3; ++k) {
        double P[3];
        ks_eval_srf_0(uvs[k][0], uvs[k][1], s.get(), P);
        ks_cpl_app_pt(pts, P, 3);
        // The stray point goes in after the second surface point, so the list order is surface,
        // surface, stray, surface. It lies sqrt(22) - 1, about 3.7, away from the sphere.
        if (k == 1)
            ks_cpl_app_pt(pts, away, 3);
    }
    ASSERT_EQ(pts->n, 4);
    ks_pt_on_srf_cpl(s.get(), pts, &off, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(off, 1);
    // j counts list entries and on counts only those on the surface, because the stray entry at j
    // = 2 has no partner in uvs.
    int j = 0, on = 0;
    for (ks_cpoint *c = pts->cp1; c; c = c->next, ++j) {
        if (j == 2) {
            EXPECT_EQ(vec3(c->P), vec3(away));
            continue;
        }
        double P[3];
        ASSERT_GE(ks_eval_srf_0(c->P[0], c->P[1], s.get(), P), 0);
        double Q[3];
        ks_eval_srf_0(uvs[on][0], uvs[on][1], s.get(), Q);
        EXPECT_NEAR(std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                              (P[2] - Q[2]) * (P[2] - Q[2])),
                    0.0, 1e-9)
            << j;
        EXPECT_NEAR(c->P[0], uvs[on][0], 1e-9) << j;
        EXPECT_NEAR(c->P[1], uvs[on][1], 1e-9) << j;
        // A converted entry becomes (u, v, 0), the same layout that ks_eval_srf_cpl takes as
        // input.
        EXPECT_EQ(c->P[2], 0.0);
        ++on;
    }
    EXPECT_EQ(on, 3);
    ks_db_cpl(&pts);

    ks_pt_on_srf_cpl(s.get(), flat, &off, &err);
    EXPECT_EQ(err, 1) << "not 3-D points";
    EXPECT_EQ(off, 0);
    EXPECT_EQ(flat->cp1->P[0], 0.3);
    // err still holds 1 from the call before, so reading 0 shows that a null surface resets it and
    // is not reported as an error.
    ks_pt_on_srf_cpl(nullptr, flat, &off, &err);
    EXPECT_EQ(err, 0);
    ks_db_cpl(&flat);
}

// ---------------------------------------------------------------- curvature

TEST_F(SurfaceNormalsTest, NormalCurvatureInAParameterDirection)
{
    SurfacePtr s(srfref::sphere(1));
    std::vector<double> buf(KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(2)) / sizeof(double) + 1);
    ks_spoint *S = ks_init_spts2(buf.data());
    // Curvature needs the first and second partials, so S is filled up to order 2 in both
    // directions before it is passed on; the curvature call takes no surface or parameters.
    ASSERT_EQ(ks_eval_srf(0.3, 0.4, 2, 2, s.get(), S), 1);
    // The unit sphere curves by 1 in every direction, towards its inside.
    for (auto [a, b] : {std::pair<double, double>{1, 0}, {0, 1}, {0.3, -2}}) {
        double kn = 0;
        int err = 9;
        // The direction is a Su + b Sv and need not have unit length, as (0.3, -2) shows, because
        // normal curvature is a quotient in which the length cancels. With the outward normal the
        // sphere gives -1; passing 1 as the third argument turns the sign.
        ks_curva_srf_pdir(a, b, 0, S, &kn, &err);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(kn, -1.0, 1e-12) << a << "," << b;
        ks_curva_srf_pdir(a, b, 1, S, &kn, &err);
        EXPECT_NEAR(kn, 1.0, 1e-12);
    }
    // Declared ahead of the failing calls so that their reports land in its static fields, which
    // are read below.
    ErrorLog log;
    double kn = 5;
    int err = 0;
    ks_curva_srf_pdir(0, 0, 0, S, &kn, &err);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(kn, 0.0);
    EXPECT_EQ(ErrorLog::routine, 4245);
    EXPECT_EQ(ErrorLog::location, 2);
    EXPECT_EQ(ErrorLog::kind, 904);
    // At the pole there is no normal.
    ASSERT_EQ(ks_eval_srf(0.3, 0.0, 2, 2, s.get(), S), 1);
    // Reset to 5 so that the 0.0 expected after the failure must have been written by this call.
    kn = 5;
    ks_curva_srf_pdir(1, 1, 0, S, &kn, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(kn, 0.0);
    EXPECT_EQ(ErrorLog::location, 1);
}

TEST_F(SurfaceNormalsTest, NormalCurvatureAcrossAVectorPicksTheSideAtKnots)
{
    // Profile in u: a quarter of the unit circle on [0, 1], then a straight
    // continuation along its end tangent on [1, 2]; extruded along z in v.
    const double w = std::sqrt(0.5);
    const double prof[5][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-0.5, 1, 1}, {-1, 1, 1}};
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (auto &p : prof)
            pts.insert(pts.end(), {p[0], p[1], double(j), p[2]});
    // The knot 1 is double at degree 2, so arc and line are separate Bezier pieces that meet there
    // with a common tangent but different curvature.
    SurfacePtr s(srftest::make_surface(3, 2, 1, {0, 0, 1, 1, 2, 2}, {0, 1}, pts, 1, 1));
    const double V[3] = {0, 0, 1};

    // Inside the arc the curvature across the axis is 1 in size, with the
    // sign turned by the order (which flips the normal), never by reverse.
    double uv[2] = {0.5, 0.5}, kn = 0;
    // A marker that must survive: this routine writes err only on failure, unlike
    // ks_curva_srf_pdir, which stores 0 on success. Callers have to preset it.
    int err = 42;
    ks_curva_srf_ns(uv, V, 0, 0, s.get(), &kn, &err);
    EXPECT_EQ(err, 42) << "left alone on success";
    EXPECT_NEAR(std::fabs(kn), 1.0, 1e-12);
    double kr = 0;
    ks_curva_srf_ns(uv, V, 1, 0, s.get(), &kr, &err);
    EXPECT_NEAR(kr, kn, 1e-12);
    double ko = 0;
    ks_curva_srf_ns(uv, V, 0, 1, s.get(), &ko, &err);
    EXPECT_NEAR(ko, -kn, 1e-12);

    // On the knot line between arc and line, the direction decides.
    uv[0] = 1.0;
    double k0 = 7, k1 = 7;
    ks_curva_srf_ns(uv, V, 0, 0, s.get(), &k0, &err);
    ks_curva_srf_ns(uv, V, 1, 0, s.get(), &k1, &err);
    EXPECT_EQ(err, 42);
    // One value has size 1 and the other 0, so the sizes add to 1 and multiply to 0. Together the
    // two checks leave open which direction meets the arc.
    EXPECT_NEAR(std::fabs(k0) + std::fabs(k1), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(k0) * std::fabs(k1), 0.0, 1e-9) << "one side straight";

    // V along the normal leaves no tangent direction.
    double P[3], N[3];
    ks_eval_srf_0_n(0.5, 0.5, s.get(), P, N);
    uv[0] = 0.5;
    ErrorLog log;
    // Cleared first, since success leaves err alone and the old 42 could be mistaken for a failure
    // code.
    err = 0;
    ks_curva_srf_ns(uv, N, 0, 0, s.get(), &kn, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(kn, 0.0);
}

TEST_F(SurfaceNormalsTest, PrincipalCurvatureOfANullSurface)
{
    double k[2], pd[2][3], pduv[2][2], ad[2][3], aduv[2][2];
    double uv[2] = {0.5, 0.5};
    int err = 5;
    EXPECT_EQ(ks_curva_srf(nullptr, uv, k, pd, pduv, ad, aduv, &err), 0);
    EXPECT_EQ(err, 0);
}

TEST_F(SurfaceNormalsTest, PrincipalCurvatureOnAnUntypedSphere)
{
    // The unit sphere about (0, 0, 1) with no analytic type recorded, in
    // both rational storages and with u and v exchanged: equal curvatures of
    // size 1 everywhere off the poles, k N pointing to the centre.
    for (int variant = 0; variant < 3; ++variant) {
        // Variant 0 stores coordinates and weights, variant 1 weighted coordinates, and variant 2
        // exchanges u and v, which also turns the normal inward.
        SurfacePtr s(srfref::sphere(variant == 1 ? -1 : 1, variant == 2));
        for (const auto &p : {std::pair<double, double>{0.1, 0.3}, {0.6, 0.55}, {0.25, 0.5},
                              {0.9, 0.8}}) {
            double uv[2] = {p.first, p.second};
            // Exchanging the pair along with the surface keeps the same point of the sphere under
            // test.
            if (variant == 2)
                std::swap(uv[0], uv[1]);
            double k[2] = {7, 7}, pd[2][3], pduv[2][2], ad[2][3], aduv[2][2];
            int err = 5;
            // The result follows the sign of the product of the two curvatures: 1 here, 0 on the
            // cylinder and -1 on the saddle in the next test.
            EXPECT_EQ(ks_curva_srf(s.get(), uv, k, pd, pduv, ad, aduv, &err), 1) << variant;
            EXPECT_EQ(err, 0);
            EXPECT_NEAR(k[0], k[1], 1e-12) << variant;
            EXPECT_NEAR(std::fabs(k[0]), 1.0, 1e-12) << variant;
            double P[3], N[3];
            ks_eval_srf_0_n(uv[0], uv[1], s.get(), P, N);
            const double toward[3] = {-P[0], -P[1], 1.0 - P[2]};
            // The product does not depend on which way the normal points. Outward, k = -1 and N .
            // toward = -1; inward, both are 1; either way it is 1.
            EXPECT_NEAR(k[0] * (N[0] * toward[0] + N[1] * toward[1] + N[2] * toward[2]), 1.0,
                        1e-12)
                << variant;
        }
    }
}

TEST_F(SurfaceNormalsTest, PrincipalCurvatureOnACylinderAndASaddle)
{
    // Cylinder of radius 1: curvature 1 across the rulings, 0 along them,
    // a parabolic point with the double asymptotic direction (0, 1).
    SurfacePtr cyl(srftest::cylinder().release());
    double k[2] = {7, 7}, pd[2][3], pduv[2][2], ad[2][3], aduv[2][2];
    double uv[2] = {0.3, 0.4};
    int err = 5;
    EXPECT_EQ(ks_curva_srf(cyl.get(), uv, k, pd, pduv, ad, aduv, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(std::fabs(k[0]), 1.0, 1e-12);
    EXPECT_EQ(k[1], 0.0);
    // Row i of pd is the 3-D direction belonging to k[i]. The flat direction runs along the
    // rulings, parallel to z, and its sign is left open.
    EXPECT_NEAR(std::fabs(pd[1][2]), 1.0, 1e-12);
    EXPECT_EQ(aduv[0][0], 0.0);
    EXPECT_EQ(aduv[0][1], 1.0);

    // z = x^2 - y^2 over [-1, 1]^2 (x = u, y = v): at the origin the
    // curvatures are 2 and -2 along the axes, asymptotic along the
    // diagonals.
    const double a[3] = {1, -1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {double(i - 1), double(j - 1), a[i] - a[j]});
    // On [-1, 1] the Bezier coefficients of x are -1, 0, 1 and those of x^2 are 1, -1, 1, so
    // differences of the latter reproduce z exactly.
    SurfacePtr sad(srftest::make_surface(3, 2, 2, {-1, -1, 1, 1}, {-1, -1, 1, 1}, pts));
    uv[0] = uv[1] = 0.0;
    EXPECT_EQ(ks_curva_srf(sad.get(), uv, k, pd, pduv, ad, aduv, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(k[0], 2.0, 1e-13);
    EXPECT_NEAR(k[1], -2.0, 1e-13);
    // Unlike the cylinder check, these compare signed components: the directions are expected
    // along +x and +y.
    EXPECT_NEAR(pd[0][0], 1.0, 1e-15);
    EXPECT_NEAR(pd[1][1], 1.0, 1e-15);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(std::fabs(ad[i][0]), std::sqrt(0.5), 1e-15) << i;
        EXPECT_NEAR(std::fabs(ad[i][1]), std::sqrt(0.5), 1e-15) << i;
        EXPECT_NEAR(ad[i][2], 0.0, 1e-15) << i;
    }
    // The asymptotic directions satisfy x^2 = y^2 and meet at a right angle because the curvatures
    // are equal and opposite. The zero dot product also rules out the same diagonal being returned
    // twice, which the absolute values above would allow.
    EXPECT_NEAR(ad[0][0] * ad[1][0] + ad[0][1] * ad[1][1], 0.0, 1e-15);
}

} // namespace
