// Fitting the fillet surfaces through the cross-sections of a header: the
// answers of the driver, the fitted geometry against the exact cylinder
// and torus the sections approximate, the knot choices of the fit types,
// the preview mesh and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit_headers.h"
#include "ks_test.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "object/model/temp_pools.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/array_layouts.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

namespace {

using namespace msftest;

struct Args {
    int type = 0, mode = 0;
    double tol = 1e-3;
    int passes = 10, max_spans = 100, deg = 3, tangents = 1, cont = 1;
};

int fit(as_msf_header *h, const Args &a, int *at_limit = nullptr)
{
    int lim = -1;
    return as_msf_fit_srf(h, a.type, a.mode, a.tol, a.passes, a.max_spans, a.deg, a.tangents,
                          a.cont, at_limit ? at_limit : &lim);
}

struct HeaderPtr {
    as_msf_header *h;
    explicit HeaderPtr(as_msf_header *p) : h(p) {}
    ~HeaderPtr() { as_msf_header_dbl(&h); }
    as_msf_header *operator->() const { return h; }
    operator as_msf_header *() const { return h; }
};

// Largest distance of dense samples of the surface from the cylinder of
// radius 1 about the line x = z = 1 (the corner's exact round).
double off_corner_cylinder(ks_surface *s)
{
    double dom[4];
    EXPECT_EQ(ks_domain(ob(s), dom), 0);
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 20; ++j) {
            double P[3];
            const double u = dom[0] + (dom[2] - dom[0]) * i / 200.0;
            const double v = dom[1] + (dom[3] - dom[1]) * j / 20.0;
            EXPECT_GE(ks_eval2_0(u, v, ob(s), P), 0);
            const double r = std::hypot(P[0] - 1.0, P[2] - 1.0);
            worst = std::max(worst, std::fabs(r - 1.0));
        }
    return worst;
}

// Largest distance of the v = v0 iso-line (dense samples) from the plane
// coordinate k = c.
double edge_off_plane(ks_surface *s, double v, int k, double c)
{
    double dom[4];
    EXPECT_EQ(ks_domain(ob(s), dom), 0);
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        EXPECT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 400.0, v, ob(s), P), 0);
        worst = std::max(worst, std::fabs(P[k] - c));
    }
    return worst;
}

TEST(MsfSurfaceFit, FewerThanTwoSectionsFailsAndLeavesTheMaxima)
{
    HeaderPtr h(corner_header(1));
    ASSERT_NE(h.h, nullptr);
    for (int s = 0; s < 2; ++s)
        h->max_dist_err[s] = h->max_angle_err[s] = h->max_curv_err[s] = 5.0;
    for (int type : {0, 1, 3, 5}) {
        Args a;
        a.type = type;
        a.mode = 3;
        int lim = 7;
        EXPECT_EQ(fit(h, a, &lim), -1) << type;
        EXPECT_EQ(lim, 0);
        EXPECT_EQ(h->filSrfs, nullptr);
        EXPECT_EQ(h->filMesh, nullptr);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(h->max_dist_err[s], 5.0);
            EXPECT_EQ(h->max_angle_err[s], 5.0);
            EXPECT_EQ(h->max_curv_err[s], 5.0);
        }
    }
}

TEST(MsfSurfaceFit, ExistingResultIsLeftAlone)
{
    HeaderPtr h(corner_header());
    ASSERT_EQ(fit(h, Args{}), 1);
    ks_srfs_list *kept = h->filSrfs;
    ks_surface *first = first_surface(h);
    h->max_dist_err[0] = 5.0;
    EXPECT_EQ(fit(h, Args{}), 0);
    EXPECT_EQ(h->filSrfs, kept);
    EXPECT_EQ(first_surface(h), first);
    EXPECT_EQ(h->max_dist_err[0], 5.0);
}

// Fit type 0 on the corner: both edges on their planes, the surface on
// the exact cylinder within the tolerance (the cubic quarter arc itself
// is within 3e-4 of it), and the maxima within the tolerance.
TEST(MsfSurfaceFit, CornerFitLiesOnTheCylinderWithEdgesOnTheSides)
{
    HeaderPtr h(corner_header());
    const std::vector<as_msf_xsection *> ring = section_ring(h);
    int lim = -1;
    ASSERT_EQ(fit(h, Args{}, &lim), 1);
    EXPECT_EQ(lim, 0);
    ASSERT_NE(h->filSrfs, nullptr);
    ASSERT_EQ(h->filSrfs->n, 1);
    ks_surface *s = first_surface(h);
    EXPECT_EQ(s->mv, 3);
    EXPECT_EQ(s->mu, 3);
    double dom[4];
    surface_domain(s, dom);
    EXPECT_DOUBLE_EQ(dom[0], 0.0);
    EXPECT_DOUBLE_EQ(dom[2], 1.0);
    EXPECT_LE(edge_off_plane(s, dom[1], 2, 0.0), h->dist_tol); // on A: z = 0
    EXPECT_LE(edge_off_plane(s, dom[3], 0, 0.0), h->dist_tol); // on B: x = 0
    EXPECT_LE(off_corner_cylinder(s), h->dist_tol);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(h->max_dist_err[k], 0.0);
        EXPECT_LE(h->max_dist_err[k], h->dist_tol);
        EXPECT_GE(h->max_angle_err[k], 0.0);
        EXPECT_LE(h->max_angle_err[k], h->angle_tol);
        EXPECT_EQ(h->max_curv_err[k], -1.0); // no curvature-continuous side
    }
    EXPECT_EQ(section_ring(h), ring);
}

// The torus fillet of the plane/cylinder pair: a curved rail, the surface
// within the tolerance of the exact torus (its sections are within 6e-5 of
// it).
TEST(MsfSurfaceFit, TorusFilletLiesOnTheTorus)
{
    const IdealSections sec = ideal_sections(uniform_params(41));
    HeaderPtr h(torus_header(sec, 1e-4));
    ASSERT_EQ(fit(h, Args{}), 1);
    ks_surface *s = first_surface(h);
    ASSERT_NE(s, nullptr);
    double dom[4];
    surface_domain(s, dom);
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i)
        for (int j = 0; j <= 10; ++j) {
            double P[3];
            ASSERT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 400.0,
                                 dom[1] + (dom[3] - dom[1]) * j / 10.0, ob(s), P),
                      0);
            const double rho = std::hypot(P[0] - 1.0, P[1] - 1.0);
            const double d = std::hypot(rho - 0.7, P[2] - 2.2);
            worst = std::max(worst, std::fabs(d - kFilletR));
        }
    EXPECT_LE(worst, 1e-4 + 6e-5);
    EXPECT_LE(h->max_dist_err[0], 1e-4);
    EXPECT_LE(h->max_dist_err[1], 1e-4);
    EXPECT_GT(s->nu, 1);
}

// Fit type 1 starts from fit_mode uniform spans, lowered to the span
// limit; the straight corner needs no more, so the knots stay uniform.
TEST(MsfSurfaceFit, FixedSpansAreUniformAndCappedByTheLimit)
{
    struct Case {
        int mode, max_spans, spans;
    };
    for (const Case c : {Case{12, 5, 5}, Case{4, 100, 4}, Case{3, 0, 3}}) {
        HeaderPtr h(corner_header());
        Args a;
        a.type = 1;
        a.mode = c.mode;
        a.max_spans = c.max_spans;
        ASSERT_EQ(fit(h, a), 1) << c.mode;
        ks_surface *s = first_surface(h);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nu, c.spans) << c.mode;
        int k = 0;
        for (ks_snode *nd = s->node0; nd && k <= s->nu; nd = nd->unext, ++k)
            EXPECT_NEAR(*nd->u, static_cast<double>(k) / c.spans, 1e-12) << c.mode << " " << k;
    }
    HeaderPtr h(corner_header());
    Args a;
    a.type = 1;
    a.mode = 0;
    EXPECT_EQ(fit(h, a), -1);
    EXPECT_EQ(h->filSrfs, nullptr);
}

// An automatic degree: the straight corner needs one span in the
// degree-1 pre-pass, and the one-piece fit then has degree 2.
TEST(MsfSurfaceFit, AutomaticDegreeGivesOneQuadraticSpan)
{
    HeaderPtr h(corner_header());
    Args a;
    a.deg = 0;
    ASSERT_EQ(fit(h, a), 1);
    ks_surface *s = first_surface(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mu, 2);
    EXPECT_EQ(s->nu, 1);
    EXPECT_LE(off_corner_cylinder(s), h->dist_tol);
}

// Fit type 4 takes the simple interior knots of the first side-0 surface:
// a bilinear floor with the u knot 0.5 starts the fit with that knot, and
// the straight corner needs no other.
TEST(MsfSurfaceFit, FirstSideSurfaceKnotsStartTheFit)
{
    const double uk[3] = {0, 0.5, 1}, vk[2] = {0, 1};
    const double P[18] = {-1, -1, 0, 1, -1, 0, 3, -1, 0, -1, 11, 0, 1, 11, 0, 3, 11, 0};
    int status = -1;
    ks_surface *floor = ks_srf_array(1, 2, uk, 1, 1, vk, 3, 0, P, 3, 0, &status);
    ASSERT_NE(floor, nullptr);
    HeaderPtr h(corner_header(11, 1e-3, 0.01, floor));
    Args a;
    a.type = 4;
    ASSERT_EQ(fit(h, a), 1);
    ks_surface *s = first_surface(h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->nu, 2);
    EXPECT_NEAR(*s->node0->unext->u, 0.5, 1e-12);
    EXPECT_LE(off_corner_cylinder(s), h->dist_tol);
}

// Piecewise fits without transitions fall back to the automatic knots.
TEST(MsfSurfaceFit, PiecesWithoutTransitionsFitAsOne)
{
    HeaderPtr h(corner_header());
    const std::vector<as_msf_xsection *> ring = section_ring(h);
    Args a;
    a.type = 3;
    a.mode = 2;
    ASSERT_EQ(fit(h, a), 1);
    EXPECT_EQ(h->filSrfs->n, 1);
    EXPECT_EQ(section_ring(h), ring);
    EXPECT_LE(off_corner_cylinder(first_surface(h)), h->dist_tol);
}

// A floor in two patches meeting at y = 5: knots at the transition and
// pieces between transitions both end as one surface when no transition
// lies far enough along the fillet from the ends by the section lengths the
// header can measure, the inserted sections come out again, and the
// surface is the corner's round.
TEST(MsfSurfaceFit, TransitionFitsKeepTheSectionsAndTheRound)
{
    for (int type : {2, 3}) {
        HeaderPtr h(corner_header(11, 1e-3, 0.01, plane_patch(-1, 3, -1, 5)));
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(-1, 3, 5, 11)), 0, 1, 0), 0);
        as_msf_multiSrf_srf *A2 = h->multiSrf[0]->head->next;
        for (as_msf_xsection *x : section_ring(h))
            if (x->ctrl[1] > 5.0) {
                x->srf0 = A2;
                ks_close_point(A2->srf, x->ctrl, x->uv0);
            }
        const std::vector<as_msf_xsection *> ring = section_ring(h);
        std::vector<double> u;
        for (as_msf_xsection *x : ring)
            u.push_back(x->u);
        Args a;
        a.type = type;
        a.mode = 0;
        ASSERT_EQ(fit(h, a), 1) << type;
        EXPECT_EQ(section_ring(h), ring) << type;
        for (size_t i = 0; i < ring.size(); ++i)
            EXPECT_EQ(ring[i]->u, u[i]);
        ASSERT_EQ(h->filSrfs->n, 1);
        EXPECT_LE(off_corner_cylinder(first_surface(h)), h->dist_tol) << type;
    }
}

// The preview: a triangle mesh of the surface linear along the rail, on
// the grid of one iso per span along u and 2d + 1 across; no surfaces.
TEST(MsfSurfaceFit, PreviewMeshIsKeptAndNotRemade)
{
    HeaderPtr h(corner_header());
    Args a;
    a.type = 5;
    ASSERT_EQ(fit(h, a), 1);
    EXPECT_EQ(h->filSrfs, nullptr);
    ASSERT_NE(h->filMesh, nullptr);
    auto *mesh = reinterpret_cast<KS_TSS_MESH *>(h->filMesh);
    EXPECT_EQ(mesh->id, 33);
    ASSERT_GT(mesh->num_poly, 0);
    ks_tss_poly *p = mesh->poly;
    for (int i = 0; i < mesh->num_poly; ++i, p = p->next)
        EXPECT_EQ(p->num_edge, 3);
    // The same mesh from the same surface and setup.
    ks_surface *lin = as_msf_linear_xse_srf(h);
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(lin->mu, 1);
    EXPECT_EQ(lin->nu, 10);
    ks_tss_setup *setup = ks_tss_fetch_setup();
    ks_tss_setup_output_type(setup, 0);
    ks_tss_setup_ini_mesh_isoparam(setup, 3, 1, 0.0, 1, 7, 0.0);
    KS_TSS_MESH *ref = nullptr;
    ks_tss_face(ob(lin), setup, &ref);
    ks_tss_return_setup(&setup);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->num_poly, mesh->num_poly);
    EXPECT_EQ(ref->num_vert, mesh->num_vert);
    EXPECT_EQ(ref->num_edge, mesh->num_edge);
    ks_tss_return_mesh(&ref);
    ks_db_srf(&lin);
    // Every vertex on the corner's cylinder within the arcs' own error.
    ks_tss_vert *v = mesh->vert;
    for (int i = 0; i < mesh->num_vert; ++i, v = v->next)
        EXPECT_NEAR(std::hypot(v->xyz[0] - 1.0, v->xyz[2] - 1.0), 1.0, 3e-4);
    ks_ob *kept = h->filMesh;
    EXPECT_EQ(fit(h, a), 0);
    EXPECT_EQ(h->filMesh, kept);
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ(h->max_dist_err[s], -1.0);
}

// A tube whose contact is free (u_axis -2) is fitted with the angle check
// off: no angle maximum, and no section is screened out.  Section 5 is
// raised by 2 dist_tol and lies on a floor member tilted by 0.1 rad, so
// its normal disagrees with the fillet its neighbours make: kept, it pulls
// the fitted edge up; with the contact fixed (u_axis 0) it is screened out
// and the edge stays on the floor.
TEST(MsfSurfaceFit, FreeTubeContactKeepsEverySectionAndNoAngle)
{
    const int bumped = 5;
    const double bump = 2e-3;
    const auto edge_height = [&](as_msf_header *h) {
        ks_surface *s = first_surface(h);
        EXPECT_NE(s, nullptr);
        double dom[4];
        EXPECT_EQ(ks_domain(ob(s), dom), 0);
        double top = 0.0;
        for (int i = 0; i <= 4000; ++i) {
            double P[3];
            EXPECT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 4000.0, dom[1], ob(s), P), 0);
            top = std::max(top, std::fabs(P[2]));
        }
        return top;
    };
    HeaderPtr h(tube_header(11, -2.0, 1e-3, bumped, bump, 0.1));
    ASSERT_EQ(fit(h, Args{}), 1);
    EXPECT_EQ(h->max_angle_err[0], -1.0);
    EXPECT_EQ(h->max_angle_err[1], -1.0);
    EXPECT_EQ(h->max_dist_err[1], -1.0); // one-sided
    EXPECT_GE(edge_height(h), 0.5 * bump);

    HeaderPtr g(tube_header(11, 0.0, 1e-3, bumped, bump, 0.1));
    ASSERT_EQ(fit(g, Args{}), 1);
    EXPECT_GE(g->max_angle_err[0], 0.0);
    EXPECT_LE(edge_height(g), 1e-6);
}

// A rail wall standing on the floor along the x axis (sections of degree
// 1 from (x, 0, 0) up to (x, 0, 1)): fitted as pieces with an automatic
// degree it finds no transition, and its foot starts on the floor's
// iso-line through the contacts, so that edge lies on the floor line
// exactly; the wall is the plane y = 0.
TEST(MsfSurfaceFit, RailWallFootStartsOnTheFloorIsoLine)
{
    HeaderPtr h(as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0));
    h->rail_kind = 2;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(-1, 11, -1, 1)), 0, 1, 0), 0);
    as_msf_multiSrf_srf *F = h->multiSrf[0]->head;
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i <= 10; ++i) {
        const double x = i, lean = 0.05 * std::sin(0.3 * i);
        const double ctrl[6] = {x, 0, 0, x + lean, 0, 1};
        const double P0[3] = {x, 0, 0};
        double uv0[2];
        ks_close_point(ob(F->srf), P0, uv0);
        as_msf_xsection *xs = as_msf_new_xsection(x / 10, -1, 1, F, nullptr, uv0, nullptr, nullptr,
                                                  ctrl);
        ASSERT_EQ(as_msf_add_xsection(h, xs, prev), xs);
        prev = xs;
    }
    const std::vector<as_msf_xsection *> ring = section_ring(h);
    Args a;
    a.type = 3;
    a.mode = 3;
    a.deg = 0;
    ASSERT_EQ(fit(h, a), 1);
    EXPECT_EQ(section_ring(h), ring);
    ks_surface *s = first_surface(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mv, 1);
    double dom[4];
    surface_domain(s, dom);
    EXPECT_LE(edge_off_plane(s, dom[1], 2, 0.0), 1e-12);
    EXPECT_LE(edge_off_plane(s, dom[1], 1, 0.0), 1e-12);
    EXPECT_LE(edge_off_plane(s, dom[3], 2, 1.0), h->dist_tol);
    for (int j = 0; j <= 4; ++j)
        EXPECT_LE(edge_off_plane(s, dom[1] + (dom[3] - dom[1]) * j / 4.0, 1, 0.0), 1e-12);
    EXPECT_LE(h->max_dist_err[0], h->dist_tol);
}

// Refused allocations: the fit (automatic knots, and the preview) reports
// failure, gives everything back and leaves the header's sections and
// results as they were.
TEST(MsfSurfaceFit, RefusedAllocationsFailWhole)
{
    for (int type : {0, 5}) {
        long failed = 0;
        for (long k = 0;; ++k) {
            ks_Bez_free();
            ks_bi_Bez_free();
            ks_free_box_store();
            KsCountingMemory mem;
            as_msf_header *h = corner_header();
            ASSERT_NE(h, nullptr);
            const std::vector<as_msf_xsection *> ring = section_ring(h);
            Args a;
            a.type = type;
            mem.fail_once(k);
            const int r = fit(h, a);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(r, 1) << type;
                as_msf_header_dbl(&h);
                ks_Bez_free();
                ks_bi_Bez_free();
                ks_free_box_store();
                EXPECT_EQ(mem.live(), 0u) << type;
                break;
            }
            ++failed;
            EXPECT_EQ(r, -1) << type << " " << k;
            EXPECT_EQ(h->filSrfs, nullptr) << type << " " << k;
            EXPECT_EQ(h->filMesh, nullptr) << type << " " << k;
            EXPECT_EQ(section_ring(h), ring) << type << " " << k;
            as_msf_header_dbl(&h);
            ks_Bez_free();
            ks_bi_Bez_free();
            ks_free_box_store();
            EXPECT_EQ(mem.live(), 0u) << type << " " << k;
        }
        EXPECT_GT(failed, 0) << type;
    }
}

} // namespace
