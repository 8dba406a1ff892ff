// The face/face intersection driver: empty results for one face and for
// faces apart, the twin rings of an analytic pair and of two free-form
// faces, the orientation under opposite normal flags, a bispan tree that
// cannot be built, and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "boolean/face_face/face_intersection_driver.h"
#include "object/intersection/face_intersection_records.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/crossings/face_edge_records.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "print_capture.h"
#include "object/surface/surface_record.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

std::vector<KS_TEDL *> ring(KS_TEDL *r)
{
    std::vector<KS_TEDL *> out;
    if (!r)
        return out;
    KS_TEDL *x = r;
    do {
        out.push_back(x);
        x = x->next;
    } while (x != r);
    return out;
}

// A bicubic face of one span over [0, 1]^2 whose control point (i, j) is
// at(i, j).
template <typename F> ks_face *bicubic_face(F at, int spans = 1)
{
    std::vector<double> k;
    for (int i = 0; i < 2; ++i)
        k.push_back(0.0);
    for (int i = 0; i <= spans; ++i)
        k.push_back(double(i) / spans);
    for (int i = 0; i < 2; ++i)
        k.push_back(1.0);
    const int n = spans + 3;
    std::vector<double> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::vector<double> P = at(double(i) / (n - 1), double(j) / (n - 1));
            pts.insert(pts.end(), P.begin(), P.end());
        }
    return ks_face_srf(srftest::make_surface(3, 3, 3, k, k, pts));
}

// A bulge z = 0.3 s(1 - s) t(1 - t) 16-ish over the unit square.
ks_face *bulge(double lift = 0.0)
{
    return bicubic_face([lift](double s, double t) {
        const double b = (s > 0 && s < 1 && t > 0 && t < 1) ? 0.4 : 0.0;
        return std::vector<double>{s, t, b + lift};
    });
}

// A curved wall x = 0.45 + 0.1 s^2, y = -0.2 + 1.4 s, z = -0.5 + 1.5 t
// crossing the bulge (s^2 has the Bernstein coefficients 0, 0, 1/3, 1).
ks_face *wall()
{
    return bicubic_face([](double s, double t) {
        const double sq[4] = {0.0, 0.0, 1.0 / 3.0, 1.0};
        return std::vector<double>{0.45 + 0.1 * sq[int(std::lround(3 * s))], -0.2 + 1.4 * s, -0.5 + 1.5 * t};
    });
}

ks_face *plane_face(double u0, double u1, double v0, double v1, double z = 0.0)
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1},
                                          {u0, v0, z, u1, v0, z, u0, v1, z, u1, v1, z});
    s->stype = KS_PLANE;
    return ks_face_srf(s);
}

struct Header {
    KS_XFF_HEADER *h;
    Header(ks_face *a, ks_face *b, double ftol) : h(ks_bld_ffxh(a, b, nullptr, nullptr, ftol)) {}
    ~Header() { ks_db_ffxh(&h); }
};

void free_face(ks_face *f)
{
    ks_ob *o = ob(f);
    ks_delete(&o);
}

// Curve point and the surface point of a pcurve point.
std::vector<double> cpt(ks_curve *c, double t, int dim)
{
    double P[3] = {0, 0, 0};
    ks_eval_crv_0(t, ob(c), P);
    return std::vector<double>(P, P + dim);
}
std::vector<double> spt(ks_surface *s, double u, double v)
{
    double P[3];
    ks_eval_srf_0(u, v, s, P);
    return {P[0], P[1], P[2]};
}
double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// The distance of X from the 3-D curve c, by a polyline of 2000 chords.
double dist_to_curve(ks_curve *c, const std::vector<double> &X)
{
    double r[2];
    ks_domain(ob(c), r);
    double best = 1e300;
    std::vector<double> P = cpt(c, r[0], 3);
    for (int i = 1; i <= 2000; ++i) {
        const std::vector<double> Q = cpt(c, r[0] + i * (r[1] - r[0]) / 2000, 3);
        double d[3], e[3], dd = 0, de = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = Q[k] - P[k];
            e[k] = X[k] - P[k];
            dd += d[k] * d[k];
            de += d[k] * e[k];
        }
        const double f = dd > 0 ? std::fmin(1.0, std::fmax(0.0, de / dd)) : 0.0;
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += (e[k] - f * d[k]) * (e[k] - f * d[k]);
        best = std::fmin(best, std::sqrt(s));
        P = Q;
    }
    return best;
}

// Every pair of the rings: twins, face A's edge owning the 3-D curve, equal
// end data, and pcurves that map onto the 3-D curve through their own
// face's surface (within the edges' tolerances), ends to ends.
void expect_twin_rings(ks_face *fA, ks_face *fB, KS_TEDL *ra, KS_TEDL *rb)
{
    const auto A = ring(ra), B = ring(rb);
    ASSERT_EQ(A.size(), B.size());
    for (size_t k = 0; k < A.size(); ++k) {
        ks_tedge *a = A[k]->te, *b = B[k]->te;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->twin, b);
        EXPECT_EQ(b->twin, a);
        ASSERT_NE(a->edge, nullptr) << k;
        EXPECT_EQ(b->edge, nullptr) << k;
        // Equal end data, seen from each record's own direction: a record
        // turned to its face's orientation has its ends exchanged.
        if (a->revedge == b->revedge) {
            EXPECT_EQ(A[k]->V_id0, B[k]->V_id0);
            EXPECT_EQ(A[k]->V_id1, B[k]->V_id1);
            EXPECT_EQ(A[k]->ff_tan0, B[k]->ff_tan0);
            EXPECT_EQ(A[k]->ff_tan1, B[k]->ff_tan1);
        } else {
            EXPECT_EQ(A[k]->V_id0, B[k]->V_id1);
            EXPECT_EQ(A[k]->V_id1, B[k]->V_id0);
            EXPECT_EQ(A[k]->ff_tan0, B[k]->ff_tan1);
            EXPECT_EQ(A[k]->ff_tan1, B[k]->ff_tan0);
        }
        EXPECT_NE(A[k]->V_id0, 0);
        EXPECT_NE(A[k]->V_id1, 0);
        double r[2], ra2[2], rb2[2];
        ASSERT_EQ(ks_domain(ob(a->edge), r), 0);
        ASSERT_EQ(ks_domain(ob(a->pedge), ra2), 0);
        ASSERT_EQ(ks_domain(ob(b->pedge), rb2), 0);
        for (int i = 0; i <= 20; ++i) {
            const double f = i / 20.0;
            const std::vector<double> uA = cpt(a->pedge, ra2[0] + f * (ra2[1] - ra2[0]), 2);
            const std::vector<double> uB = cpt(b->pedge, rb2[0] + f * (rb2[1] - rb2[0]), 2);
            EXPECT_LT(dist_to_curve(a->edge, spt(fA->srf, uA[0], uA[1])), a->e_tol + a->pe_tol + 1e-6) << k << " " << f;
            EXPECT_LT(dist_to_curve(a->edge, spt(fB->srf, uB[0], uB[1])), b->e_tol + b->pe_tol + 1e-6) << k << " " << f;
        }
        // The pcurves' ends map to the 3-D curve's ends; reversed edges run
        // their pcurve from the 3-D end.
        for (int end = 0; end < 2; ++end) {
            const std::vector<double> C = cpt(a->edge, r[end], 3);
            const std::vector<double> uA = cpt(a->pedge, a->revedge ? ra2[1 - end] : ra2[end], 2);
            const std::vector<double> uB = cpt(b->pedge, b->revedge ? rb2[1 - end] : rb2[end], 2);
            EXPECT_LT(dist(spt(fA->srf, uA[0], uA[1]), C), a->e_tol + a->pe_tol + 1e-6) << k << " end " << end;
            EXPECT_LT(dist(spt(fB->srf, uB[0], uB[1]), C), b->e_tol + b->pe_tol + 1e-6) << k << " end " << end;
        }
    }
}

TEST(FaceFaceDriver, OneFaceOrFacesApartGiveNothing)
{
    struct Case {
        double gap, ftol;
        bool same;
    } cases[] = {
        {0.0, 1e-3, true},                        // the face with itself
        {1.5e-3, 1e-3, false},                    // apart by more than ftol
        {3.0 * 1e-6, 1e-8, false},                // apart by more than 2 KS_tol_dist
    };
    for (const Case &c : cases) {
        ks_face *a = plane_face(0, 1, 0, 1);
        ks_face *b = c.same ? a : plane_face(0, 1, 0, 1, c.gap);
        ks_tedge *te0 = a->ob->te0;
        Header H(a, b, c.ftol);
        int err = 0;
        ks_xff_eps(H.h, 1, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(H.h->nteAdp, nullptr);
        EXPECT_EQ(H.h->nteBdp, nullptr);
        EXPECT_EQ(a->ob->te0, te0);
        EXPECT_EQ(topotest::edges_of(a).size(), 4u);
        if (!c.same) {
            EXPECT_EQ(topotest::edges_of(b).size(), 4u);
            free_face(b);
        }
        free_face(a);
    }
    // A null header is left alone.
    int err = 0;
    ks_xff_eps(nullptr, 1, &err);
    EXPECT_EQ(err, 0);
}

TEST(FaceFaceDriver, PlaneAcrossCylinderGivesTwinRingsOnTheirOwnFaces)
{
    const double P0[3] = {0.5, 0.5, -1}, P1[3] = {0.5, 0.5, 1};
    int err = 0;
    ks_surface *cyl = ks_srf_cyl(P0, P1, 0.3, &err);
    ASSERT_EQ(err, 0);
    ks_face *b = ks_face_srf(cyl);
    ks_face *a = plane_face(-1, 2, -1, 2);
    Header H(a, b, 1e-4);
    ks_xff_eps(H.h, 1, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(H.h->nteAdp, nullptr);
    expect_twin_rings(a, b, H.h->nteAdp, H.h->nteBdp);
    // The edges on the plane lie on the circle of radius 0.3.
    for (KS_TEDL *d : ring(H.h->nteAdp)) {
        double r[2];
        ks_domain(ob(d->te->edge), r);
        for (int i = 0; i <= 10; ++i) {
            const std::vector<double> C = cpt(d->te->edge, r[0] + i * (r[1] - r[0]) / 10, 3);
            EXPECT_NEAR(std::hypot(C[0] - 0.5, C[1] - 0.5), 0.3, 1e-4);
            EXPECT_NEAR(C[2], 0.0, 1e-6);
        }
    }
    free_face(a);
    free_face(b);
}

TEST(FaceFaceDriver, FreeFormPairTakesTheGeneralRoute)
{
    ks_face *a = bulge(), *b = wall();
    Header H(a, b, 1e-4);
    int err = 0;
    ks_xff_eps(H.h, 1, &err);
    ASSERT_EQ(err, 0);
    const auto A = ring(H.h->nteAdp), B = ring(H.h->nteBdp);
    ASSERT_FALSE(A.empty());
    expect_twin_rings(a, b, H.h->nteAdp, H.h->nteBdp);
    for (size_t k = 0; k < A.size(); ++k) {
        EXPECT_EQ(A[k]->lhs, 1);
        EXPECT_EQ(A[k]->rhs, -1);
        EXPECT_EQ(B[k]->lhs, -1);
        EXPECT_EQ(B[k]->rhs, 1);
        EXPECT_EQ(A[k]->te->gcon, 0);
        EXPECT_EQ(A[k]->te->mono, 0);
        EXPECT_EQ(B[k]->te->e_tol, A[k]->te->e_tol);
        EXPECT_GT(A[k]->te->e_tol, 0.0);
        EXPECT_LE(A[k]->te->e_tol, 1e-4);
        // Each 3-D point lies on both surfaces (dense sampling against the
        // wall's exact x of its s).
        double r[2];
        ks_domain(ob(A[k]->te->edge), r);
        for (int i = 0; i <= 100; ++i) {
            const std::vector<double> C = cpt(A[k]->te->edge, r[0] + i * (r[1] - r[0]) / 100, 3);
            const double s = (C[1] + 0.2) / 1.4;
            EXPECT_NEAR(C[0], 0.45 + 0.1 * s * s, 1e-3);
        }
    }
    free_face(a);
    free_face(b);
}

TEST(FaceFaceDriver, OppositeNormalFlagsReverseTheGeneralRouteEdges)
{
    ks_face *a = bulge(), *b = wall();
    Header H0(a, b, 1e-4);
    int err = 0;
    ks_xff_eps(H0.h, 1, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(H0.h->nteAdp, nullptr);
    b->flipnorm = 1;
    Header H1(a, b, 1e-4);
    ks_xff_eps(H1.h, 1, &err);
    ASSERT_EQ(err, 0);
    const auto R0 = ring(H0.h->nteAdp), R1 = ring(H1.h->nteAdp);
    ASSERT_EQ(R0.size(), R1.size());
    for (size_t k = 0; k < R0.size(); ++k) {
        double r0[2], r1[2];
        ks_domain(ob(R0[k]->te->edge), r0);
        ks_domain(ob(R1[k]->te->edge), r1);
        EXPECT_LT(dist(cpt(R0[k]->te->edge, r0[0], 3), cpt(R1[k]->te->edge, r1[1], 3)), 1e-4);
        EXPECT_LT(dist(cpt(R0[k]->te->edge, r0[1], 3), cpt(R1[k]->te->edge, r1[0], 3)), 1e-4);
        EXPECT_EQ(R0[k]->V_id0, R1[k]->V_id1);
        EXPECT_EQ(R0[k]->V_id1, R1[k]->V_id0);
    }
    free_face(a);
    free_face(b);
}

// Points along each new edge's 3-D curve (face A's edges own them).
std::vector<std::vector<double>> edge_points(KS_TEDL *r)
{
    std::vector<std::vector<double>> out;
    for (KS_TEDL *d : ring(r)) {
        ks_curve *c = d->te ? d->te->edge : nullptr;
        double dom[2];
        if (!c || ks_domain(ob(c), dom) != 0) {
            out.push_back({NAN});
            continue;
        }
        for (int i = 0; i <= 16; ++i)
            out.push_back(cpt(c, dom[0] + (dom[1] - dom[0]) * i / 16.0, 3));
    }
    return out;
}

// Every refused allocation of a general-route intersection ends in a
// reported failure (or, when absorbed, in the very result of a run without
// refusals: a piece whose fit was refused must not be fitted another way,
// further from the curve); nothing stays allocated.  A refusal inside the
// bispan trees is the tree that cannot be built: its message goes through
// the print hook, never to standard output.
TEST(FaceFaceDriver, RefusedAllocationsFailWholeAndTreeFailureIsPrinted)
{
    ks_face *a = bulge(), *b = wall();
    size_t want = 0;
    std::vector<std::vector<double>> want_points;
    {
        Header H(a, b, 1e-4);
        int err = 0;
        ks_xff_eps(H.h, 1, &err);
        ASSERT_EQ(err, 0);
        want = ring(H.h->nteAdp).size();
        ASSERT_GT(want, 0u);
        want_points = edge_points(H.h->nteAdp);
    }
    bool tree_message = false;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        PrintCapture printed;
        testing::internal::CaptureStdout();
        mem.fail_once(k);
        KS_XFF_HEADER *h = ks_bld_ffxh(a, b, nullptr, nullptr, 1e-4);
        if (!h) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(mem.live(), 0u);
            continue;
        }
        int err = 0;
        ks_xff_eps(h, 1, &err);
        const long refused = mem.refusals();
        const size_t got = ring(h->nteAdp).size();
        const std::vector<std::vector<double>> got_points = edge_points(h->nteAdp);
        ks_db_ffxh(&h);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << k;
        if (printed.text() == "error in tree prep\n") {
            tree_message = true;
            EXPECT_NE(err, 0) << k;
        } else {
            EXPECT_EQ(printed.text(), "") << k;
        }
        if (refused == 0) {
            EXPECT_EQ(err, 0);
            break;
        }
        EXPECT_TRUE(err != 0 || got == want) << "allocation " << k;
        if (err == 0 && got == want) {
            ASSERT_EQ(got_points.size(), want_points.size());
            for (size_t i = 0; i < got_points.size(); ++i)
                EXPECT_LT(dist(got_points[i], want_points[i]), 1e-12) << "allocation " << k << ", point " << i;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    EXPECT_TRUE(tree_message);
    free_face(a);
    free_face(b);
}

TEST(FaceFaceDriver, ConeWithItsApexAtACrossingTakesTheGeneralRoute)
{
    // A cone from its apex at the origin up the z axis, cut by the plane
    // y = 0 through the apex: two rulings from the apex.
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 1};
    int err = 0;
    ks_surface *cne = ks_srf_cne(P0, P1, 0.0, 0.5, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(cne, nullptr);
    ks_face *a = ks_face_srf(cne);
    ks_surface *pl = srftest::make_surface(3, 1, 1, {-1, 1}, {-0.5, 1.5},
                                           {-1, 0, -0.5, 1, 0, -0.5, -1, 0, 1.5, 1, 0, 1.5});
    pl->stype = KS_PLANE;
    ks_face *b = ks_face_srf(pl);
    Header H(a, b, 1e-4);
    ks_xff_eps(H.h, 1, &err);
    ASSERT_EQ(err, 0);
    const auto A = ring(H.h->nteAdp), B = ring(H.h->nteBdp);
    ASSERT_FALSE(A.empty());
    expect_twin_rings(a, b, H.h->nteAdp, H.h->nteBdp);
    for (size_t k = 0; k < A.size(); ++k) {
        // Fitted edges (on the plane the uv fit may be exact), with the
        // fit's region codes.
        EXPECT_GT(A[k]->te->pe_tol, 0.0);
        EXPECT_GE(B[k]->te->pe_tol, 0.0);
        EXPECT_EQ(A[k]->lhs, 1);
        EXPECT_EQ(B[k]->lhs, -1);
        // On the rulings x = +-z / 2, y = 0.
        double r[2];
        ks_domain(ob(A[k]->te->edge), r);
        for (int i = 0; i <= 50; ++i) {
            const std::vector<double> C = cpt(A[k]->te->edge, r[0] + i * (r[1] - r[0]) / 50, 3);
            EXPECT_NEAR(C[1], 0.0, 1e-4);
            EXPECT_NEAR(std::fabs(C[0]), 0.5 * C[2], 1e-4);
        }
    }
    free_face(a);
    free_face(b);
}

// A surface periodic in a direction is fitted as closed there and periodic
// again afterwards, whether the intersection succeeds or fails.
TEST(FaceFaceDriver, PeriodicFormIsPutBackAfterSuccessAndFailure)
{
    ks_face *a = bulge(), *b = wall();
    a->srf->formu = 2;
    b->srf->formv = 2;
    size_t want = 0;
    {
        Header H(a, b, 1e-4);
        int err = 0;
        ks_xff_eps(H.h, 1, &err);
        ASSERT_EQ(err, 0);
        want = ring(H.h->nteAdp).size();
        EXPECT_GT(want, 0u);
        EXPECT_EQ(a->srf->formu, 2);
        EXPECT_EQ(b->srf->formv, 2);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        KS_XFF_HEADER *h = ks_bld_ffxh(a, b, nullptr, nullptr, 1e-4);
        int err = 0;
        if (h)
            ks_xff_eps(h, 1, &err);
        const long refused = mem.refusals();
        ks_db_ffxh(&h);
        EXPECT_EQ(a->srf->formu, 2) << k;
        EXPECT_EQ(a->srf->formv, 0) << k;
        EXPECT_EQ(b->srf->formv, 2) << k;
        if (refused == 0)
            break;
    }
    free_face(a);
    free_face(b);
}

// A cutting surface given by its exact signed distance-like function g
// (zero on the surface) and the face it makes.
struct Cutter {
    const char *what;
    ks_face *face;
    std::function<double(const std::vector<double> &)> g;
};

// The bulge is the graph z = h(x, y) over the unit square (its control
// points lie over a uniform grid, so x and y are its parameters).
double bulge_height(ks_face *a, double x, double y) { return spt(a->srf, x, y)[2]; }

TEST(FaceFaceDriver, RandomCutsOfABulgedFaceLieOnBothSurfacesAndMissNoCrossing)
{
    const double ftol = 1e-4;
    ks_face *a = bulge();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-1.0, 1.0), W(0.25, 0.75);
    std::vector<Cutter> cutters;
    for (int k = 0; k < 6; ++k) {
        // A plane through a point of the bulge with a random normal.
        const double x0 = W(rng), y0 = W(rng);
        const double P[3] = {x0, y0, bulge_height(a, x0, y0)};
        double n[3] = {U(rng), U(rng), U(rng)};
        const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double &c : n)
            c /= ln;
        // Two unit directions in the plane.
        double e1[3] = {n[1], -n[0], 0};
        if (std::fabs(n[2]) > 0.9)
            e1[0] = 0, e1[1] = n[2], e1[2] = -n[1];
        const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        for (double &c : e1)
            c /= l1;
        const double e2[3] = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                for (int c = 0; c < 3; ++c)
                    pts.push_back(P[c] + (i ? 2.0 : -2.0) * e1[c] + (j ? 2.0 : -2.0) * e2[c]);
        ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts);
        s->stype = KS_PLANE;
        const std::vector<double> N(n, n + 3), Q(P, P + 3);
        cutters.push_back({"plane", ks_face_srf(s), [N, Q](const std::vector<double> &X) {
                               return N[0] * (X[0] - Q[0]) + N[1] * (X[1] - Q[1]) + N[2] * (X[2] - Q[2]);
                           }});
    }
    cutters.push_back({"wall", wall(), [](const std::vector<double> &X) {
                           const double s = (X[1] + 0.2) / 1.4;
                           return X[0] - 0.45 - 0.1 * s * s;
                       }});
    for (Cutter &c : cutters) {
        Header H(a, c.face, ftol);
        int err = 0;
        ks_xff_eps(H.h, 1, &err);
        ASSERT_EQ(err, 0) << c.what;
        const auto A = ring(H.h->nteAdp);
        EXPECT_FALSE(A.empty()) << c.what; // every cutter meets the bulge
        expect_twin_rings(a, c.face, H.h->nteAdp, H.h->nteBdp);
        for (KS_TEDL *d : A) {
            ks_curve *C = d->te->edge;
            double r[2];
            ks_domain(ob(C), r);
            for (int i = 0; i <= 100; ++i) {
                const std::vector<double> X = cpt(C, r[0] + i * (r[1] - r[0]) / 100, 3);
                // Off the bulge: its height gap over the slope factor.
                const double h = 1e-6;
                const double hx = (bulge_height(a, X[0] + h, X[1]) - bulge_height(a, X[0] - h, X[1])) / (2 * h);
                const double hy = (bulge_height(a, X[0], X[1] + h) - bulge_height(a, X[0], X[1] - h)) / (2 * h);
                const double off = std::fabs(X[2] - bulge_height(a, X[0], X[1])) / std::sqrt(1 + hx * hx + hy * hy);
                EXPECT_LE(off, d->te->e_tol + 1e-7) << c.what;
                if (std::string(c.what) == "plane") {
                    EXPECT_LE(std::fabs(c.g(X)), d->te->e_tol + 1e-7) << c.what;
                }
            }
        }
        // Edges meeting at a vertex id share their end points.
        for (KS_TEDL *d : A)
            for (KS_TEDL *e : A) {
                if (d == e || d->V_id1 != e->V_id0)
                    continue;
                double rd[2], re[2];
                ks_domain(ob(d->te->edge), rd);
                ks_domain(ob(e->te->edge), re);
                EXPECT_LT(dist(cpt(d->te->edge, rd[1], 3), cpt(e->te->edge, re[0], 3)), 10 * ftol) << c.what;
            }
        // March a fine grid over the bulge: every sign change of g is a
        // point of the intersection, which must lie near an edge.
        const int n = 120;
        std::vector<std::vector<double>> X(size_t((n + 1) * (n + 1)));
        std::vector<double> G(X.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const size_t k = size_t(j * (n + 1) + i);
                X[k] = spt(a->srf, double(i) / n, double(j) / n);
                G[k] = c.g(X[k]);
            }
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i < n; ++i)
                for (int dir = 0; dir < 2; ++dir) {
                    // Neighbours along a row (dir 0) or a column (dir 1).
                    const size_t p = dir == 0 ? size_t(j * (n + 1) + i) : size_t(i * (n + 1) + j);
                    const size_t q = dir == 0 ? p + 1 : p + size_t(n + 1);
                    if ((G[p] < 0) == (G[q] < 0))
                        continue;
                    const double f = G[p] / (G[p] - G[q]);
                    std::vector<double> Y(3);
                    for (int m = 0; m < 3; ++m)
                        Y[size_t(m)] = X[p][size_t(m)] + f * (X[q][size_t(m)] - X[p][size_t(m)]);
                    double best = 1e300;
                    for (KS_TEDL *d : A)
                        best = std::fmin(best, dist_to_curve(d->te->edge, Y));
                    // The grid's own chord error is below 1e-4 at this size.
                    EXPECT_LT(best, 10 * ftol) << c.what << " " << Y[0] << " " << Y[1] << " " << Y[2];
                }
    }
    for (Cutter &c : cutters)
        free_face(c.face);
    free_face(a);
}

} // namespace
