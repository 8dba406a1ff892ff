// The side of a tube section point relative to the section's centre, and
// the trimming of tube ends that run off their surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit_headers.h"
#include "ks_test.h"
#include "multi_fillet/ends/fillet_end_extension.h"
#include "multi_fillet/tubes/tube_end_trims.h"
#include "multi_fillet/tubes/tube_surface_fit.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/temp_pools.h"
#include "object/topology/topology_records.h"
#include "topology/edits/face_shell_edits.h"

namespace {

using namespace msftest;

// The tube of fit_headers.h (radius 1 about x = 0, z = 1 on the floor, its
// section the cubic quarter from (0, y, 0) round to (-1, y, 1)) with a
// side-0 rail along the contact line, running up y (or down y).
as_msf_header *railed_tube(bool down, double y1 = 10.0)
{
    as_msf_header *h = tube_header(11, -2.0);
    if (!h)
        return nullptr;
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head;
    const double P0[3] = {0, 0, 0}, P1[3] = {0, y1, 0};
    double a[2], b[2];
    ks_close_point(ob(A->srf), down ? P1 : P0, a);
    ks_close_point(ob(A->srf), down ? P0 : P1, b);
    add_rail_piece(h, 0, A, 0.0, 1.0, a, b);
    return h;
}

// The section's Bezier point at t.
void bezier(const double *c, double t, double P[3])
{
    const double s = 1.0 - t;
    const double w[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    for (int k = 0; k < 3; ++k)
        P[k] = w[0] * c[k] + w[1] * c[3 + k] + w[2] * c[6 + k] + w[3] * c[9 + k];
}

TEST(MsfTubePointSide, PointsTowardTheBinormalAreSideZero)
{
    for (bool down : {false, true}) {
        as_msf_header *h = railed_tube(down);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->freeRail, nullptr);
        // B = N x T with N = +z: -x for the rail running up y, +x down y.
        const double Bx = down ? 1.0 : -1.0;
        for (as_msf_xsection *x : section_ring(h)) {
            for (double t : {0.05, 0.3, 0.5, 0.7, 1.0}) {
                double P[3];
                bezier(x->ctrl, t, P);
                // The exact centre lies at x = 0.
                const int want = P[0] * Bx > 0.0 ? 0 : 1;
                const double uv[2] = {x->u, t};
                EXPECT_EQ(as_msf_non_tan_tube_pt_LR(h, uv, x), want) << x->u << " " << t;
            }
        }
        as_msf_header_dbl(&h);
    }
}

// A section of the tube's one-span arc is evaluated from its own control
// points: with every allocation refused the side is still found.  Past the
// arc's range its spline is built; each refusal in turn there gives the
// same side or unknown (-1).  Nothing is left behind.
TEST(MsfTubePointSide, RefusedAllocationsGiveTheSideOrUnknown)
{
    as_msf_header *h = railed_tube(false);
    ASSERT_NE(h, nullptr);
    as_msf_xsection *x = section_ring(h)[3];
    for (double t : {0.05, 0.7}) {
        const double uv[2] = {x->u, t};
        const int want = as_msf_non_tan_tube_pt_LR(h, uv, x);
        ASSERT_TRUE(want == 0 || want == 1);
        ks_Bez_free();
        ks_free_box_store();
        KsCountingMemory mem;
        mem.fail_from(0);
        EXPECT_EQ(as_msf_non_tan_tube_pt_LR(h, uv, x), want) << t;
        EXPECT_EQ(mem.refusals(), 0) << t;
        mem.fail_from(-1);
        EXPECT_EQ(mem.live(), 0u);
    }
    const double past[2] = {x->u, 1.02};
    const int want = as_msf_non_tan_tube_pt_LR(h, past, x);
    long refused_runs = 0;
    for (long k = 0;; ++k) {
        ks_Bez_free();
        ks_free_box_store();
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = as_msf_non_tan_tube_pt_LR(h, past, x);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (refused)
            EXPECT_TRUE(r == want || r == -1) << k;
        else
            EXPECT_EQ(r, want);
        ks_Bez_free();
        ks_free_box_store();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
        ++refused_runs;
    }
    EXPECT_GT(refused_runs, 0);
    as_msf_header_dbl(&h);
}

TEST(MsfTubePointSide, WithoutARailTheSideIsUnknown)
{
    as_msf_header *h = tube_header(3, -2.0);
    ASSERT_NE(h, nullptr);
    const double uv[2] = {0.5, 0.5};
    EXPECT_EQ(as_msf_non_tan_tube_pt_LR(h, uv, h->xsections->first), -1);
    as_msf_header_dbl(&h);
    as_msf_header *r = railed_tube(false);
    const double bad[2] = {NAN, 0.5};
    EXPECT_EQ(as_msf_non_tan_tube_pt_LR(r, bad, r->xsections->first), -1);
    EXPECT_EQ(as_msf_non_tan_tube_pt_LR(r, uv, nullptr), -1);
    as_msf_header_dbl(&r);
}

// The floor of the tube header ends at y = 11; a rail stopping at y = 10
// ends inside it, one running to y = 11 reaches its edge and runs off.
TEST(MsfTubeEndTrim, RailRunsOffOnlyAtAnEdgeOfItsMember)
{
    struct Case {
        double y1;
        bool off_end;
    };
    for (const Case &c : {Case{10.0, false}, Case{11.0, true}, Case{11.0 - 0.005, true},
                          Case{11.0 - 0.02, false}}) {
        as_msf_header *h = railed_tube(false, c.y1);
        ASSERT_NE(h, nullptr);
        // The start at y = 0 lies a whole unit inside the floor.
        EXPECT_FALSE(msf::msf_rail_runs_off(h, 0, 0, 0.01)) << c.y1;
        EXPECT_EQ(msf::msf_rail_runs_off(h, 0, 1, 0.01), c.off_end) << c.y1;
        // No rail on side 1.
        EXPECT_FALSE(msf::msf_rail_runs_off(h, 1, 1, 0.01));
        as_msf_header_dbl(&h);
    }
}

// A strip over y in [8, 14] along the floor's edge line x = 0: its v-min
// edge stays on the floor (y <= 11) up to y = 11.
TEST(MsfTubeEndTrim, RailEdgeReachBisectsToTheMemberEdge)
{
    as_msf_header *h = railed_tube(false);
    ASSERT_NE(h, nullptr);
    const double P0[3] = {0, 8, 0}, P1[3] = {0, 14, 0}, P2[3] = {-1, 8, 0.5};
    ks_surface *strip = ks_srf_pln(P0, P1, P2);
    ASSERT_NE(strip, nullptr);
    double dom[4];
    surface_domain(strip, dom);
    double u = -1.0, uv[2] = {0, 0};
    as_msf_multiSrf_srf *node = nullptr;
    ASSERT_TRUE(msf::msf_rail_edge_reach(h, strip, 1, 0, 1e-6, 1.0, &u, &node, uv));
    EXPECT_EQ(node, h->multiSrf[0]->head);
    const double want = dom[0] + (dom[2] - dom[0]) * (11.0 - 8.0) / 6.0;
    EXPECT_NEAR(u, want, (dom[2] - dom[0]) * 2e-6);
    double P[3], Q[3];
    ASSERT_GE(ks_eval2_0(u, dom[1], ob(strip), P), 0);
    ASSERT_GE(ks_eval2_0(uv[0], uv[1], ob(node->srf), Q), 0);
    EXPECT_LT(dist(P, Q), 1e-6);
    // From the far end (end 0) the joint at y = 14 is off the floor.
    EXPECT_FALSE(msf::msf_rail_edge_reach(h, strip, 0, 0, 1e-6, 1.0, &u, &node, uv));
    ks_delete(reinterpret_cast<ks_ob **>(&strip));
    as_msf_header_dbl(&h);
}

std::vector<double> surface_points(const as_msf_header *h)
{
    std::vector<double> out;
    for (ks_srfs *c = h->filSrfs->srfs0; c; c = c->next) {
        const int dimh = KS_SRF_DIMH(c->srf);
        for (ks_snode *r = c->srf->node0; r; r = r->vnext)
            for (ks_snode *n = r; n && n->Pw; n = n->unext)
                out.insert(out.end(), n->Pw, n->Pw + dimh);
    }
    return out;
}

as_msf_header *fitted_tube(double y1)
{
    as_msf_header *h = railed_tube(false, y1);
    if (!h)
        return nullptr;
    int lim = 0;
    if (as_msf_fit_tube(h, 0, 0, 1e-3, 10, 100, 3, 1, &lim) < 0 || !h->filSrfs)
        as_msf_header_dbl(&h);
    return h;
}

TEST(MsfTubeEndTrim, RailEndingInsideLeavesTheSurfaces)
{
    as_msf_header *h = fitted_tube(10.0);
    ASSERT_NE(h, nullptr);
    const std::vector<double> before = surface_points(h);
    const int n = h->filSrfs->n;
    h->ext_ends = 3;
    ks_curve *c0 = reinterpret_cast<ks_curve *>(1), *c1 = reinterpret_cast<ks_curve *>(1);
    int s0 = 7, s1 = 7;
    as_msf_non_tan_tube_end_trim(h, &c0, &c1, &s0, &s1);
    EXPECT_EQ(s0, -2);
    EXPECT_EQ(s1, -2);
    EXPECT_EQ(c0, nullptr);
    EXPECT_EQ(c1, nullptr);
    EXPECT_EQ(h->ext_ends, 3);
    EXPECT_EQ(h->filSrfs->n, n);
    EXPECT_EQ(surface_points(h), before);
    as_msf_header_dbl(&h);
}

TEST(MsfTubeEndTrim, NotApplicableHeaders)
{
    ks_curve *c0 = nullptr, *c1 = nullptr;
    int s0 = 0, s1 = 0;
    as_msf_non_tan_tube_end_trim(nullptr, &c0, &c1, &s0, &s1);
    EXPECT_EQ(s0, -1);
    EXPECT_EQ(s1, -1);
    // No fitted surfaces.
    as_msf_header *h = railed_tube(false, 11.0);
    as_msf_non_tan_tube_end_trim(h, &c0, &c1, &s0, &s1);
    EXPECT_EQ(s0, -1);
    EXPECT_EQ(s1, -1);
    as_msf_header_dbl(&h);
    // A wrapping tube and a rail wall.
    for (int k = 0; k < 2; ++k) {
        as_msf_header *f = fitted_tube(11.0);
        ASSERT_NE(f, nullptr);
        const std::vector<double> before = surface_points(f);
        if (k == 0)
            f->tube->u_axis = 0.0;
        else
            f->rail_kind = 2;
        s0 = s1 = 0;
        as_msf_non_tan_tube_end_trim(f, &c0, &c1, &s0, &s1);
        EXPECT_EQ(s0, -1);
        EXPECT_EQ(s1, -1);
        EXPECT_EQ(c0, nullptr);
        EXPECT_EQ(c1, nullptr);
        EXPECT_EQ(surface_points(f), before);
        f->rail_kind = 1;
        as_msf_header_dbl(&f);
    }
}

ks_surface *last_surface(const as_msf_header *h)
{
    ks_srfs *c = h->filSrfs->srfs0;
    while (c->next && c->next != h->filSrfs->srfs0)
        c = c->next;
    return c->srf;
}

// The tube of tube_header (sections at y = 0 .. count - 1) lying on the
// plane z = 0 given as floor, a bare surface or a face, with its side-0
// rail from (0, 0, 0) to (0, y1, 0); fitted.  The header takes the floor.
as_msf_header *tube_on_floor(ks_ob *floor, int count, double y1)
{
    as_msf_header *h = tube_header(count, -2.0);
    if (!h || !floor) {
        ks_delete(&floor);
        as_msf_header_dbl(&h);
        return nullptr;
    }
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head;
    ks_delete(&A->srf);
    A->srf = floor;
    ks_surface *s = ks_id_object(floor) == KS_FACE_ID ? reinterpret_cast<ks_face *>(floor)->srf
                                                      : reinterpret_cast<ks_surface *>(floor);
    for (as_msf_xsection *x : section_ring(h))
        ks_close_point(ob(s), x->ctrl, x->uv0);
    const double P0[3] = {0, 0, 0}, P1[3] = {0, y1, 0};
    double a[2], b[2];
    ks_close_point(ob(s), P0, a);
    ks_close_point(ob(s), P1, b);
    add_rail_piece(h, 0, A, 0.0, 1.0, a, b);
    int lim = 0;
    if (as_msf_fit_tube(h, 0, 0, 1e-3, 10, 100, 3, 1, &lim) < 0 || !h->filSrfs)
        as_msf_header_dbl(&h);
    return h;
}

// The floor z = 0 between x = -3 and 3 whose near edge runs through
// (0, y_near) and whose far edge through (0, y_edge), both along the
// direction (1, slope): square to the tube for slope 0, oblique otherwise.
ks_ob *floor_patch(double y_edge, double slope, bool face, double y_near = -1.0)
{
    const double P0[3] = {-3, y_near - 3 * slope, 0}, P1[3] = {3, y_near + 3 * slope, 0},
                 P2[3] = {-3, y_edge - 3 * slope, 0};
    ks_surface *s = ks_srf_pln(P0, P1, P2);
    if (!s || !face)
        return ob(s);
    ks_face *f = ks_face_srf(s);
    if (!f)
        ks_delete(reinterpret_cast<ks_ob **>(&s));
    return ob(f);
}

// The (u, v) extent of the curve's control points.
void control_box(ks_curve *c, double lo[2], double hi[2])
{
    lo[0] = lo[1] = HUGE_VAL;
    hi[0] = hi[1] = -HUGE_VAL;
    ks_spline *b = c->bs0;
    do {
        for (ks_cnode *n = b->node0; n && n->Pw; n = n->next)
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::fmin(lo[k], n->Pw[k]);
                hi[k] = std::fmax(hi[k], n->Pw[k]);
            }
        b = b->next;
    } while (b && b != c->bs0);
}

// The trimming curve c on the tube surface S must cut the tube where the
// wall over the floor edge y = y_edge + slope x stands: every mapped point
// on that vertical plane and on the tube's cylinder, running from the
// contact line (v-min) to the top (v-max) or back.
void expect_cut_by_edge_wall(ks_surface *S, ks_curve *c, double y_edge, double slope)
{
    ASSERT_NE(c, nullptr);
    double d[2], dom[4];
    ASSERT_EQ(ks_domain(ob(c), d), 0);
    surface_domain(S, dom);
    double A[2], B[2];
    ASSERT_GE(ks_eval1_0(d[0], ob(c), A), 0);
    ASSERT_GE(ks_eval1_0(d[1], ob(c), B), 0);
    const bool up = std::fabs(A[1] - dom[1]) <= 1e-10 && std::fabs(B[1] - dom[3]) <= 1e-10;
    const bool down = std::fabs(A[1] - dom[3]) <= 1e-10 && std::fabs(B[1] - dom[1]) <= 1e-10;
    EXPECT_TRUE(up || down) << A[1] << " " << B[1] << " in " << dom[1] << " " << dom[3];
    const double norm = std::sqrt(1.0 + slope * slope);
    for (int i = 0; i <= 40; ++i) {
        double uv[2], P[3];
        ASSERT_GE(ks_eval1_0(d[0] + i * (d[1] - d[0]) / 40.0, ob(c), uv), 0);
        ASSERT_GE(ks_eval2_0(uv[0], uv[1], ob(S), P), 0);
        EXPECT_NEAR((P[1] - slope * P[0] - y_edge) / norm, 0.0, 2e-3) << i;
        EXPECT_NEAR(std::hypot(P[0], P[2] - 1.0), 1.0, 1e-2) << i;
    }
}

// The tube runs off the floor's far edge square to it.  With its surfaces
// stopping short of the edge (at y = 10) the trim is the constant-u line
// over the edge, in the extension, which stays; with the surfaces reaching
// the edge (y = 11) the trim falls on their own end: status 0, no curve and
// the surfaces as they were.
TEST(MsfTubeEndTrim, PerpendicularRunOffTrimsAtTheSurfaceEnd)
{
    struct Case {
        int count;
        bool face;
    };
    for (const Case &k : {Case{11, false}, Case{11, true}, Case{12, false}, Case{12, true}}) {
        SCOPED_TRACE(testing::Message() << "sections " << k.count << " face " << k.face);
        as_msf_header *h = tube_on_floor(floor_patch(11.0, 0.0, k.face), k.count, 11.0);
        ASSERT_NE(h, nullptr);
        const std::vector<double> before = surface_points(h);
        const int n = h->filSrfs->n;
        ks_curve *c0 = nullptr, *c1 = nullptr;
        int s0 = 7, s1 = 7;
        h->ext_ends = 1;
        as_msf_non_tan_tube_end_trim(h, &c0, &c1, &s0, &s1);
        EXPECT_EQ(s0, -2);
        EXPECT_EQ(c0, nullptr);
        EXPECT_EQ(h->ext_ends, 1);
        ks_surface *L = last_surface(h);
        double now[4];
        surface_domain(L, now);
        if (k.count == 11) {
            // u runs as y / 10 along the tube: the edge y = 11 lies at 1.1,
            // and the cut there is made the plain line of constant u.
            ASSERT_EQ(s1, 1);
            expect_cut_by_edge_wall(L, c1, 11.0, 0.0);
            ASSERT_EQ(c1->nbs, 1);
            EXPECT_EQ(c1->bs0->m, 1);
            double lo[2], hi[2];
            control_box(c1, lo, hi);
            EXPECT_LE(hi[0] - lo[0], 1e-10);
            EXPECT_NEAR(lo[0], 1.1, 1e-3);
            EXPECT_GE(now[2], hi[0]);
        } else {
            // The cut falls on the surfaces' own end.
            EXPECT_EQ(s1, 0);
            EXPECT_EQ(c1, nullptr);
            EXPECT_EQ(h->filSrfs->n, n);
            EXPECT_EQ(surface_points(h), before);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&c1));
        as_msf_header_dbl(&h);
    }
}

// The floor's far edge crosses the rail end obliquely (y = y_edge + 0.3 x):
// the wall over it cuts a curve across the tube whose u varies.  Reaching
// past the unextended surfaces (which stop at y = 10) the extension stays;
// lying within them (the surfaces reaching y = 11, the edge at y = 10.5 on
// the rail) the surfaces go back as they were.
TEST(MsfTubeEndTrim, ObliqueRunOffKeepsTheExtensionOnlyWhereTheCurveNeedsIt)
{
    struct Case {
        int count;
        double y_edge;
        bool face, extended;
    };
    for (const Case &k : {Case{11, 11.0, false, true}, Case{11, 11.0, true, true},
                          Case{12, 10.5, false, false}, Case{12, 10.5, true, false}}) {
        SCOPED_TRACE(testing::Message() << "sections " << k.count << " face " << k.face);
        as_msf_header *h = tube_on_floor(floor_patch(k.y_edge, 0.3, k.face), k.count, k.y_edge);
        ASSERT_NE(h, nullptr);
        const std::vector<double> before = surface_points(h);
        double dom[4];
        surface_domain(last_surface(h), dom);
        ks_curve *c0 = nullptr, *c1 = nullptr;
        int s0 = 7, s1 = 7;
        as_msf_non_tan_tube_end_trim(h, &c0, &c1, &s0, &s1);
        EXPECT_EQ(s0, -2);
        EXPECT_EQ(c0, nullptr);
        EXPECT_EQ(h->ext_ends, 0);
        ASSERT_EQ(s1, 1);
        ks_surface *L = last_surface(h);
        expect_cut_by_edge_wall(L, c1, k.y_edge, 0.3);
        double lo[2], hi[2], now[4];
        control_box(c1, lo, hi);
        // From the contact line at y = y_edge to the top at y = y_edge - 0.3.
        const double per_y = (dom[2] - dom[0]) / (k.count - 1);
        EXPECT_NEAR(hi[0] - lo[0], 0.3 * per_y, 0.05 * per_y);
        surface_domain(L, now);
        if (k.extended) {
            EXPECT_GT(hi[0], dom[2]);
            EXPECT_GE(now[2], hi[0]);
        } else {
            EXPECT_LT(hi[0], dom[2]);
            EXPECT_EQ(surface_points(h), before);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&c1));
        as_msf_header_dbl(&h);
    }
}

// The tube's surfaces stop at y = 10, its rail runs on to the floor's edge
// y = 11 and off it, square to the edge.  Extended to the boundary the
// tube goes on straight up to that edge; by a length, that far.  Either
// way its far edge is the quarter circle about (0, y, 1).  The start
// (inside the floor) is never extended.
TEST(MsfTubeEndTrim, TubeExtendsOnlyWhereItsRailRunsOff)
{
    struct Case {
        int to_boundary;
        double length, y;
    } cases[] = {{1, 0.0, 11.0}, {0, 0.5, 10.5}, {0, 1.5, 11.5}};
    for (const Case &c : cases) {
        as_msf_header *h = fitted_tube(11.0);
        ASSERT_NE(h, nullptr);
        const std::vector<double> before = surface_points(h);
        EXPECT_EQ(as_msf_xtd_filSrf(h, 0, 0, c.to_boundary, c.length), 0);
        EXPECT_EQ(surface_points(h), before);
        ASSERT_EQ(as_msf_xtd_filSrf(h, 1, 0, c.to_boundary, c.length), 1) << c.y;
        ks_srfs *last = h->filSrfs->srfs0;
        while (last->next)
            last = last->next;
        double d[4];
        ASSERT_EQ(ks_domain(ob(last->srf), d), 0);
        for (int i = 0; i <= 10; ++i) {
            double P[3];
            ASSERT_GE(ks_eval2_0(d[2], d[1] + i * (d[3] - d[1]) / 10.0, ob(last->srf), P), 0);
            EXPECT_NEAR(P[1], c.y, 1e-3) << c.y << " " << i;
            EXPECT_NEAR(std::hypot(P[0], P[2] - 1.0), 1.0, 1e-2) << c.y << " " << i;
            EXPECT_LE(P[0], 1e-6) << i;
        }
        as_msf_header_dbl(&h);
    }
}

// The tube's one fitted surface replaced by its two halves split at u.
void split_in_two(as_msf_header *h, double u)
{
    ks_surface *lo = h->filSrfs->srfs0->srf, *hi = nullptr;
    ASSERT_EQ(ks_srf_div(u, 1, &lo, &hi), 0);
    ASSERT_NE(lo, nullptr);
    ASSERT_NE(hi, nullptr);
    h->filSrfs->srfs0->srf = lo;
    ks_srfl_app_srf(h->filSrfs, hi);
    ASSERT_EQ(h->filSrfs->n, 2);
}

std::vector<double> control_points(ks_surface *s)
{
    std::vector<double> out;
    const int dimh = KS_SRF_DIMH(s);
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n && n->Pw; n = n->unext)
            out.insert(out.end(), n->Pw, n->Pw + dimh);
    return out;
}

// The rail runs off both oblique edges of the floor, y = 0.3 x at its start
// and y = 9.5 + 0.3 x at its end; the tube spans y in [0, 10], as one
// surface or as two.  The start's curve leaves the tube below its u-min, so
// the start extension stays; the end's curve lies within the tube, so the
// end goes back as it was (one surface: its extension is cut off again at
// the surface's own end).
TEST(MsfTubeEndTrim, BothEndsRunOffAndOnlyTheNeededExtensionStays)
{
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two surfaces" : "one surface");
        as_msf_header *h = tube_on_floor(floor_patch(9.5, 0.3, false, 0.0), 11, 9.5);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->filSrfs->n, 1);
        double dom[4];
        surface_domain(first_surface(h), dom);
        if (two)
            split_in_two(h, 0.5 * (dom[0] + dom[2]));
        const std::vector<double> last_before = control_points(last_surface(h));
        ks_curve *c0 = nullptr, *c1 = nullptr;
        int s0 = 7, s1 = 7;
        as_msf_non_tan_tube_end_trim(h, &c0, &c1, &s0, &s1);
        ASSERT_EQ(s0, 1);
        ASSERT_EQ(s1, 1);
        EXPECT_EQ(h->filSrfs->n, two ? 2 : 1);
        ks_surface *F = first_surface(h), *L = last_surface(h);
        expect_cut_by_edge_wall(F, c0, 0.0, 0.3);
        expect_cut_by_edge_wall(L, c1, 9.5, 0.3);
        const double per_y = (dom[2] - dom[0]) / 10.0;
        double lo0[2], hi0[2], lo1[2], hi1[2], now[4];
        control_box(c0, lo0, hi0);
        control_box(c1, lo1, hi1);
        EXPECT_NEAR(lo0[0], dom[0] - 0.3 * per_y, 0.05 * per_y);
        EXPECT_LT(hi1[0], dom[2]);
        surface_domain(F, now);
        EXPECT_LE(now[0], lo0[0]);
        surface_domain(L, now);
        EXPECT_NEAR(now[2], dom[2], 1e-12);
        if (two) {
            EXPECT_EQ(control_points(L), last_before);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&c0));
        ks_delete(reinterpret_cast<ks_ob **>(&c1));
        as_msf_header_dbl(&h);
    }
}

// Each refusal in turn: a refused run reports no usable curve (-3 at the
// running-off end; the start may not be told apart from it when the
// refusal hits the run-off test) and leaves every surface as it was; the
// run without a refusal trims the end.  Nothing is left behind.
TEST(MsfTubeEndTrim, RefusedAllocationsLeaveTheSurfacesWhole)
{
    long refused_runs = 0;
    for (long k = 0;; ++k) {
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        KsCountingMemory mem;
        as_msf_header *h = fitted_tube(11.0);
        ASSERT_NE(h, nullptr);
        const std::vector<double> before = surface_points(h);
        const int n = h->filSrfs->n;
        ks_curve *c0 = nullptr, *c1 = nullptr;
        int s0 = 7, s1 = 7;
        mem.fail_once(k);
        as_msf_non_tan_tube_end_trim(h, &c0, &c1, &s0, &s1);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(h->ext_ends, 0) << k;
        EXPECT_EQ(c0, nullptr) << k;
        if (refused) {
            EXPECT_TRUE(s0 == -2 || s0 == -3) << k;
            EXPECT_EQ(s1, -3) << k;
            EXPECT_EQ(c1, nullptr) << k;
            EXPECT_EQ(h->filSrfs->n, n) << k;
            EXPECT_EQ(surface_points(h), before) << k;
        } else {
            EXPECT_EQ(s0, -2);
            EXPECT_EQ(s1, 1);
            expect_cut_by_edge_wall(last_surface(h), c1, 11.0, 0.0);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&c0));
        ks_delete(reinterpret_cast<ks_ob **>(&c1));
        as_msf_header_dbl(&h);
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
        ++refused_runs;
    }
    EXPECT_GT(refused_runs, 0);
}

} // namespace

// Each refusal in turn while the tube is extended to the floor's edge:
// the end is either extended right (far edge at y = 11) or left as it was,
// and nothing is left behind.
TEST(MsfTubeEndTrim, RefusedAllocationsInTheTubeExtension)
{
    for (long k = 0;; ++k) {
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        KsCountingMemory mem;
        as_msf_header *h = fitted_tube(11.0);
        ASSERT_NE(h, nullptr);
        const std::vector<double> before = surface_points(h);
        mem.fail_once(k);
        const int rc = as_msf_xtd_filSrf(h, 1, 0, 1, 0.0);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (rc == 1) {
            ks_srfs *last = h->filSrfs->srfs0;
            while (last->next)
                last = last->next;
            double d[4], P[3];
            ASSERT_EQ(ks_domain(ob(last->srf), d), 0);
            ASSERT_GE(ks_eval2_0(d[2], d[1], ob(last->srf), P), 0);
            EXPECT_NEAR(P[1], 11.0, 1e-3) << k;
        } else {
            EXPECT_TRUE(refused) << k;
            EXPECT_EQ(surface_points(h), before) << k;
        }
        as_msf_header_dbl(&h);
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(rc, 1);
            break;
        }
    }
}
