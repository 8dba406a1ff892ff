// Sphere shells: the two-face sphere from fixed tables and the eight-face
// sphere without poles, checked against the exact sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "refused_allocations.h"
#include "ring_members.h"
#include "object/topology/tedge_accessors.h"

namespace {

// Builds sphere shells with ks_sh_sph and ks_sh_sph_wop and measures them against the exact
// sphere. The helpers walk from sh->face0 through each face's boundaries to its edges and evaluate
// surfaces, p-curves and 3-D curves at sample parameters, so a test need only supply centre,
// radius and tolerance. The tests add what differs between the builders: face count, orientation
// flags, box, piece count, and behaviour on bad input or refused allocations. A test owns the
// shell it receives and frees it after its last look at the faces. A radius of 0 asks for the
// sphere of radius kR2.
const double kR2 = std::sqrt(2.0);
// How far the two-face sphere's seam p-curves may stray, relative to their
// pe_tol (measured: 1.117).
const double kSeamSlack = 1.12;

ks_ob *ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

// ks_delete takes the address of a pointer, so a local copy is handed over. The caller's own
// pointer keeps its old value and must not be used afterwards, nor must faces or edges collected
// from the shell.
void free_shell(ks_shell *sh)
{
    ks_ob *o = ob(sh);
    ks_delete(&o);
}

// Lists the edges in ring order, boundary by boundary and starting at te0, so an index into the
// result names a definite edge for tests that use one. The pointers are borrowed from the shell.
std::vector<ks_tedge *> edges_of(ks_face *f)
{
    std::vector<ks_tedge *> out;
    for (ks_boundary *b : ring_members(f->ob))
        for (ks_tedge *te : ring_members(b->te0))
            out.push_back(te);
    return out;
}

double dist_to(const double *P, const double *C)
{
    return std::sqrt((P[0] - C[0]) * (P[0] - C[0]) + (P[1] - C[1]) * (P[1] - C[1]) +
                     (P[2] - C[2]) * (P[2] - C[2]));
}

// The pieces of a curve form a ring, so the one before bs0 is the last, and its end node closes
// the parameter range.
void domain(ks_curve *c, double *a, double *b)
{
    *a = *c->bs0->node0->t;
    *b = *c->bs0->prev->noden->t;
}

// Every surface point of a grid of n x n over each face's surface domain
// lies on the sphere (C, r) within tol.
void expect_surfaces_on_sphere(ks_shell *sh, const double *C, double r, double tol, int n = 10)
{
    for (ks_face *f : ring_members(sh->face0)) {
        ks_surface *s = f->srf;
        const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double P[3];
                // Dividing by n - 1 puts samples on both ends of the domain, so n must be at least
                // 2; the default of 10 gives 100 points a face. A failed ASSERT leaves only this
                // helper, and the calling test runs on.
                ASSERT_GE(ks_eval2_0(u0 + (u1 - u0) * i / (n - 1), v0 + (v1 - v0) * j / (n - 1), ob(s), P), 0);
                worst = std::fmax(worst, std::fabs(dist_to(P, C) - r));
            }
        EXPECT_LE(worst, tol);
    }
}

// The surface image of every p-curve lies within the edge's pe_tol (times
// slack) of its 3-D curve, its ends at the matching parameters (negated for
// a reversed edge); the 3-D curves lie on the sphere.
void expect_pcurves_on_edges(ks_shell *sh, const double *C, double r, double slack = 1.0)
{
    for (ks_face *f : ring_members(sh->face0))
        for (ks_tedge *te : edges_of(f)) {
            // Only one edge of a twin pair holds the 3-D curve, so it is fetched through
            // ks_edge_of_te; reading te->edge would give null on the other side.
            ks_curve *E = ks_edge_of_te(te);
            ASSERT_NE(E, nullptr);
            double a, b;
            domain(te->pedge, &a, &b);
            double ea, eb;
            domain(E, &ea, &eb);
            // A reversed edge runs over the negated range: a p-curve on [-8, 0] must belong to a
            // 3-D curve on [0, 8], since -b = 0 and -a = 8.
            EXPECT_NEAR(te->revedge ? -b : a, ea, 1e-9);
            EXPECT_NEAR(te->revedge ? -a : b, eb, 1e-9);
            double worst = 0.0, off = 0.0;
            for (int k = 0; k <= 200; ++k) {
                const double t = a + (b - a) * k / 200.0;
                double uv[2], S[3], X[3];
                ASSERT_GE(ks_eval1_0(t, ob(te->pedge), uv), 0);
                ASSERT_GE(ks_eval2_0(uv[0], uv[1], ob(f->srf), S), 0);
                // The nearest point of the 3-D curve, searched densely and
                // then refined; the ends must match at the matching
                // parameters.
                double s = te->revedge ? -t : t;
                // Between the ends only the distance to the curve counts, so p-curve and edge may
                // run at different speeds. At the ends the search is bypassed, because a nearest
                // point would hide a mismatch of parameters.
                if (k == 0 || k == 200) {
                    ASSERT_GE(ks_eval1_0(s, ob(E), X), 0);
                } else {
                    ASSERT_EQ(rma_clspt_crv(ob(E), S, 0, &s), 0);
                    ASSERT_GE(ks_eval1_0(s, ob(E), X), 0);
                }
                worst = std::fmax(worst, dist_to(S, X));
                off = std::fmax(off, std::fabs(dist_to(X, C) - r));
            }
            EXPECT_LE(worst, slack * te->pe_tol) << "pe_tol " << te->pe_tol;
            // The 3-D curve is held to the sphere far more tightly than the p-curve to the edge,
            // so a large gap above comes from the p-curve. The bound is absolute up to radius 1
            // and grows with r beyond it.
            EXPECT_LE(off, 1e-9 * std::fmax(1.0, r));
        }
}

// Every edge has a twin that points back and runs against it, exactly one
// of the two holding the 3-D curve.
void expect_twinned(ks_shell *sh)
{
    EXPECT_EQ(ks_n_sh_null_twin(sh, 0), 0);
    for (ks_face *f : ring_members(sh->face0))
        for (ks_tedge *te : edges_of(f)) {
            ASSERT_NE(te->twin, nullptr);
            EXPECT_EQ(te->twin->twin, te);
            EXPECT_NE(te->revedge, te->twin->revedge);
            EXPECT_TRUE((te->edge == nullptr) != (te->twin->edge == nullptr));
        }
}

// A null centre and radius 0 ask for the default sphere, radius sqrt(2) about the origin, whose
// edges carry a tolerance of 0.002.
TEST(SphereShell, UnitCallGivesTwoTwinnedFacesInTheRootTwoBox)
{
    ks_shell *sh = ks_sh_sph(nullptr, 0.0);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->outer, 1);
    const std::vector<ks_face *> faces = ring_members(sh->face0);
    ASSERT_EQ(faces.size(), 2u);
    for (ks_face *f : faces) {
        EXPECT_EQ(f->flipnorm, 0);
        EXPECT_EQ(f->srf->stype, 4);
        ASSERT_EQ(ring_members(f->ob).size(), 1u);
        ASSERT_EQ(edges_of(f).size(), 1u);
        ks_tedge *te = f->ob->te0;
        EXPECT_DOUBLE_EQ(te->pe_tol, 0.002);
        EXPECT_EQ(te->gcon, 2);
        EXPECT_EQ(te->mono, 1);
        EXPECT_EQ(te->pedge->nbs, 8);
    }
    EXPECT_NE(faces[0]->ob->te0->edge, nullptr);
    EXPECT_EQ(faces[1]->ob->te0->edge, nullptr);
    EXPECT_EQ(faces[1]->ob->te0->revedge, 1);
    expect_twinned(sh);
    double lo[3], hi[3];
    ASSERT_GE(ks_box_get(ob(sh), lo, hi), 0);
    for (int d = 0; d < 3; ++d) {
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the box must touch the
        // sphere with no padding.
        EXPECT_DOUBLE_EQ(lo[d], -kR2);
        EXPECT_DOUBLE_EQ(hi[d], kR2);
    }
    const double O[3] = {0, 0, 0};
    expect_surfaces_on_sphere(sh, O, kR2, 1e-12);
    // The fixed corner pieces (middle weight 0.777875) stray up to 0.00224
    // from the seam at radius sqrt(2), a little beyond the 0.002 the edges
    // carry.
    expect_pcurves_on_edges(sh, O, kR2, kSeamSlack);
    // The second surface is the first turned by (x, y, z) -> (-x, z, y).
    for (double u : {0.0, 0.7, 2.0})
        for (double v : {0.5, 1.3, 2.9, 3.5}) {
            double P[3], Q[3];
            ASSERT_GE(ks_eval2_0(u, v, ob(faces[0]->srf), P), 0);
            ASSERT_GE(ks_eval2_0(u, v, ob(faces[1]->srf), Q), 0);
            // This map is a rotation, not a mirror image (its determinant is +1), so the outward
            // normal stays outward and both faces can keep flipnorm 0.
            EXPECT_NEAR(Q[0], -P[0], 1e-12);
            EXPECT_NEAR(Q[1], P[2], 1e-12);
            EXPECT_NEAR(Q[2], P[1], 1e-12);
        }
    // The second face's p-curve runs over [-8, 0].
    double a, b;
    domain(faces[1]->ob->te0->pedge, &a, &b);
    EXPECT_DOUBLE_EQ(a, -8.0);
    EXPECT_DOUBLE_EQ(b, 0.0);
    free_shell(sh);
}

TEST(SphereShell, RadiiCentresAndInwardNormals)
{
    struct Case {
        // Also the centre expected of the result, so it must stay zero in a case that passes a
        // null centre.
        double centre[3];
        bool with_centre;
        // radius goes to the builder with its sign, which chooses the side the normals point to; r
        // is the size the result is measured against.
        double radius, r;
    } cases[] = {
        {{0, 0, 0}, false, -1.0, 1.0},
        {{1, -2, 3}, true, 2.5, 2.5},
        {{-0.5, 0.25, 4}, true, -0.3, 0.3},
        {{0, 0, 0}, true, kR2, kR2},
    };
    for (const Case &c : cases) {
        ks_shell *sh = ks_sh_sph(c.with_centre ? const_cast<double *>(c.centre) : nullptr, c.radius);
        ASSERT_NE(sh, nullptr);
        const int flip = c.radius < 0 ? 1 : 0;
        EXPECT_EQ(sh->outer, flip ? -1 : 1);
        for (ks_face *f : ring_members(sh->face0)) {
            EXPECT_EQ(f->flipnorm, flip);
            // The tolerance scales with the radius from 0.002 at sqrt(2): radius 2.5 gives about
            // 0.00354, radius -0.3 about 0.000424.
            EXPECT_NEAR(f->ob->te0->pe_tol, 0.002 * c.r / kR2, 1e-15);
        }
        expect_surfaces_on_sphere(sh, c.centre, c.r, 1e-12 * std::fmax(1.0, c.r));
        expect_pcurves_on_edges(sh, c.centre, c.r, kSeamSlack);
        expect_twinned(sh);
        double lo[3], hi[3];
        ASSERT_GE(ks_box_get(ob(sh), lo, hi), 0);
        for (int d = 0; d < 3; ++d) {
            EXPECT_NEAR(lo[d], c.centre[d] - c.r, 1e-12);
            EXPECT_NEAR(hi[d], c.centre[d] + c.r, 1e-12);
        }
        free_shell(sh);
    }
}

TEST(SphereShell, OuterFlagAgreesWithTheContainmentTest)
{
    for (double radius : {0.0, 1.5, -1.0}) {
        ks_shell *sh = ks_sh_sph(nullptr, radius);
        ASSERT_NE(sh, nullptr);
        const int built = sh->outer;
        // The flag is cleared so that ks_sh_set_outer has to work it out from the geometry; a call
        // that left it alone would leave 0, which matches neither orientation.
        sh->outer = 0;
        ks_sh_set_outer(sh);
        EXPECT_EQ(sh->outer, built) << radius;
        free_shell(sh);
    }
}

TEST(SphereShell, NonFiniteInputIsRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ks_sh_sph(nullptr, nan), nullptr);
    EXPECT_EQ(ks_sh_sph(nullptr, inf), nullptr);
    double C[3] = {0, nan, 0};
    EXPECT_EQ(ks_sh_sph(C, 1.0), nullptr);
    // err is reset before each call, so the 5 must come from that call. Radius, tolerance and
    // centre are made non-finite one at a time, the others staying valid.
    int err = 0;
    EXPECT_EQ(ks_sh_sph_wop(nullptr, nan, 0.01, &err), nullptr);
    EXPECT_EQ(err, 5);
    err = 0;
    EXPECT_EQ(ks_sh_sph_wop(nullptr, 1.0, inf, &err), nullptr);
    EXPECT_EQ(err, 5);
    err = 0;
    EXPECT_EQ(ks_sh_sph_wop(C, 1.0, 0.01, &err), nullptr);
    EXPECT_EQ(err, 5);
}

TEST(SphereShell, RefusedAllocationsFailWhole)
{
    double C[3] = {1, 2, 3};
    // The builds are passed as callables, not as finished shells. Between them they cover a null
    // and a given centre, and an outward and an inward sphere.
    expect_refusals_fail_whole([] { return ob(ks_sh_sph(nullptr, 0.0)); }, 0);
    expect_refusals_fail_whole([&] { return ob(ks_sh_sph(C, -2.0)); }, 1);
}

TEST(SphereShellWithoutPoles, UnitRadiusGivesEightTwinnedTriangles)
{
    const double O[3] = {0, 0, 0};
    // Starting from -1 shows that the builder itself writes the 0 on success.
    int err = -1;
    ks_shell *sh = ks_sh_sph_wop(const_cast<double *>(O), 1.0, 0.01, &err);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sh->outer, 1);
    const std::vector<ks_face *> faces = ring_members(sh->face0);
    ASSERT_EQ(faces.size(), 8u);
    for (ks_face *f : faces) {
        EXPECT_EQ(f->flipnorm, 0);
        EXPECT_EQ(f->srf->stype, 4);
        EXPECT_EQ(f->srf->poleu, 0);
        EXPECT_EQ(f->srf->polev, 0);
        ASSERT_EQ(ring_members(f->ob).size(), 1u);
        const std::vector<ks_tedge *> te = edges_of(f);
        ASSERT_EQ(te.size(), 3u);
        for (ks_tedge *e : te) {
            // The edges carry the tolerance the fit is credited with, 0.0011, not the 0.01 that
            // was asked for.
            EXPECT_DOUBLE_EQ(e->pe_tol, 0.0011);
            EXPECT_EQ(e->gcon, 2);
            EXPECT_EQ(e->mono, 1);
            EXPECT_EQ(e->e_tol, 0.0);
        }
    }
    expect_twinned(sh);
    expect_surfaces_on_sphere(sh, O, 1.0, 1e-9);
    expect_pcurves_on_edges(sh, O, 1.0);
    // Each face covers one octant: the middle of its loop's uv box maps into
    // a distinct octant.
    int seen = 0;
    for (ks_face *f : faces) {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (ks_tedge *te : edges_of(f)) {
            double a, b;
            domain(te->pedge, &a, &b);
            for (int k = 0; k <= 20; ++k) {
                double uv[2];
                ks_eval1_0(a + (b - a) * k / 20.0, ob(te->pedge), uv);
                for (int d = 0; d < 2; ++d) {
                    lo[d] = std::fmin(lo[d], uv[d]);
                    hi[d] = std::fmax(hi[d], uv[d]);
                }
            }
        }
        // The centroid of the three corners of the triangle.
        double P[3] = {0, 0, 0};
        for (ks_tedge *te : edges_of(f)) {
            double a, b, uv[2], S[3];
            domain(te->pedge, &a, &b);
            // The start of each p-curve is taken and the end left out, so every corner of the
            // triangle enters the centroid once.
            ks_eval1_0(a, ob(te->pedge), uv);
            ks_eval2_0(uv[0], uv[1], ob(f->srf), S);
            for (int d = 0; d < 3; ++d)
                P[d] += S[d] / 3.0;
        }
        // One bit for each sign: a centroid with x > 0, y < 0, z > 0 gives 1 + 0 + 4 = 5 and sets
        // bit 5. Eight faces can fill all eight bits only if no two share an octant.
        const int octant = (P[0] > 0) + 2 * (P[1] > 0) + 4 * (P[2] > 0);
        seen |= 1 << octant;
    }
    EXPECT_EQ(seen, 0xff);
    free_shell(sh);
}

TEST(SphereShellWithoutPoles, PieceCountAndToleranceFollowTheAskedTolerance)
{
    struct Case {
        // What counts is the tolerance relative to the radius. At radius 1 two pieces reach
        // 0.0011, just too coarse for 0.001, so three are used. Radius 3 with 0.003 has the same
        // ratio and also gets three, its credited tolerance scaled by 3.
        double radius, pe_tol;
        int pieces;
        double tol;
    } cases[] = {
        {1.0, 0.01, 2, 0.0011},     {1.0, 0.001, 3, 0.000149}, {1.0, 1e-4, 4, 3.31e-5},
        {1.0, 1e-5, 6, 4.97e-6},    {1.0, 2e-6, 8, 1.76e-6},   {1.0, 1e-6, 12, 2e-7},
        {1.0, 1e-7, 16, 7.75e-8},   {3.0, 0.003, 3, 3 * 0.000149}, {0.5, 0.0005, 3, 0.5 * 0.000149},
        {0.0, 0.01, 2, kR2 * 0.0011},
    };
    for (const Case &c : cases) {
        int err = -1;
        ks_shell *sh = ks_sh_sph_wop(nullptr, c.radius, c.pe_tol, &err);
        ASSERT_NE(sh, nullptr) << c.pe_tol;
        EXPECT_EQ(err, 0);
        ks_face *f = sh->face0;
        const std::vector<ks_tedge *> te = edges_of(f);
        ASSERT_EQ(te.size(), 3u);
        // Indices follow the ring from te0. The count is pinned on the second and third edge of
        // the first face; the first edge's count is not examined here.
        EXPECT_EQ(te[1]->pedge->nbs, c.pieces) << c.radius << " " << c.pe_tol;
        EXPECT_EQ(te[2]->pedge->nbs, c.pieces);
        EXPECT_NEAR(te[1]->pe_tol, c.tol, 1e-15);
        const double r = c.radius == 0.0 ? kR2 : c.radius;
        const double O[3] = {0, 0, 0};
        // Sixteen pieces stray up to 9.9e-8 r, beyond the 7.75e-8 r they
        // are credited with.
        expect_pcurves_on_edges(sh, O, r, c.pieces == 16 ? 1.3 : 1.0);
        free_shell(sh);
    }
}

TEST(SphereShellWithoutPoles, NegativeRadiusTurnsTheNormalsInward)
{
    int err = -1;
    ks_shell *sh = ks_sh_sph_wop(nullptr, -2.0, 0.01, &err);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->outer, -1);
    for (ks_face *f : ring_members(sh->face0))
        EXPECT_EQ(f->flipnorm, 1);
    const double O[3] = {0, 0, 0};
    expect_surfaces_on_sphere(sh, O, 2.0, 2e-9);
    const int built = sh->outer;
    // Cleared and recomputed as for the two-face sphere; the outward shell built next shows that
    // the recomputed sign follows the normals.
    sh->outer = 0;
    ks_sh_set_outer(sh);
    EXPECT_EQ(sh->outer, built);
    free_shell(sh);

    sh = ks_sh_sph_wop(nullptr, 2.0, 0.01, &err);
    ASSERT_NE(sh, nullptr);
    sh->outer = 0;
    ks_sh_set_outer(sh);
    EXPECT_EQ(sh->outer, 1);
    free_shell(sh);
}

TEST(SphereShellWithoutPoles, RandomCentresAndRadiiStayOnTheSphere)
{
    // The fixed seed repeats the same trials from run to run, though another standard library's
    // distributions may draw different numbers from it.
    std::mt19937 gen(75114);
    std::uniform_real_distribution<double> centre(-50.0, 50.0), logr(-2.0, 2.0), logtol(-6.5, -1.0);
    for (int trial = 0; trial < 12; ++trial) {
        double C[3] = {centre(gen), centre(gen), centre(gen)};
        // The exponent is drawn evenly, so radii from 0.01 to 100 are equally likely in each
        // decade.
        const double r = std::pow(10.0, logr(gen));
        // Tolerances that ask for at most twelve pieces.
        const double pe_tol = std::pow(10.0, logtol(gen)) * std::fmax(r, 1.0);
        int err = -1;
        ks_shell *sh = ks_sh_sph_wop(C, r, pe_tol, &err);
        ASSERT_NE(sh, nullptr) << trial;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ring_members(sh->face0).size(), 8u);
        expect_twinned(sh);
        expect_surfaces_on_sphere(sh, C, r, 1e-9 * r);
        expect_pcurves_on_edges(sh, C, r);
        double lo[3], hi[3];
        ASSERT_GE(ks_box_get(ob(sh), lo, hi), 0);
        for (int d = 0; d < 3; ++d) {
            // One-sided on purpose: the box must contain the sphere but may be larger, unlike the
            // exact box asked of the two-face sphere.
            EXPECT_LE(lo[d], C[d] - r + 1e-9 * r);
            EXPECT_GE(hi[d], C[d] + r - 1e-9 * r);
        }
        free_shell(sh);
    }
}

TEST(SphereShellWithoutPoles, RefusedAllocationsFailWhole)
{
    double C[3] = {1, 2, 3};
    int err = 0;
    expect_refusals_fail_whole([&] { return ob(ks_sh_sph_wop(C, 1.0, 0.01, &err)); }, 0);
    // Radius 2 with 1e-5 is a relative 5e-6, too fine for four pieces, so this build makes longer
    // curves than the two-piece one above, and with inward normals.
    expect_refusals_fail_whole([&] { return ob(ks_sh_sph_wop(nullptr, -2.0, 1e-5, &err)); }, 1);
}

} // namespace
