// Fillet surfaces cut back to curves in their parameter planes and refitted,
// checked against the exact quarter circles of a fillet in the right-angle
// corner of the floor z = 0 and the wall x = 0: the rebuilt surfaces must
// start on the start edge, end on the image of the trimming curve and, for
// cubic sections over at most a right angle, stay on the circle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/sections/section_shapes.h"
#include "multi_fillet/fitting/surface_edge_join_internal.h"
#include "surface/knots/knot_insertion.h"
#include "multi_fillet/fitting/trimmed_fillet_refit.h"
#include "object/model/temp_pools.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface_fixtures.h"

namespace {

using msftest::ob;

const double kLen = 4.0;

// A section (x, z pairs, or x, z, w triples when rational) of v degree mv
// swept along y from y0 to y0 + kLen: u degree 3 with two spans, y linear
// in u over [0, 1], v over [0, 1].
ks_surface *swept(int mv, const std::vector<double> &sec, bool rat, double y0 = 0.0,
                  double v1 = 1.0)
{
    const int per = rat ? 3 : 2;
    const int nv = static_cast<int>(sec.size()) / per;
    std::vector<double> vk;
    for (int j = 0; j < mv; ++j)
        vk.push_back(0.0);
    for (int j = 0; j < mv; ++j)
        vk.push_back(v1);
    const double gy[5] = {0, 1.0 / 6, 0.5, 5.0 / 6, 1};
    std::vector<double> pts;
    for (int j = 0; j < nv; ++j)
        for (double g : gy) {
            pts.insert(pts.end(), {sec[per * j], y0 + kLen * g, sec[per * j + 1]});
            if (rat)
                pts.push_back(sec[per * j + 2]);
        }
    return srftest::make_surface(3, 3, mv, {0, 0, 0, 0.5, 1, 1, 1}, vk, pts, 0, rat ? 1 : 0);
}

// The exact fillet of radius r in the corner: centre (r, y, r), from the
// floor at v = 0 to the wall at v = 1.
ks_surface *corner_fillet(double r, double y0 = 0.0)
{
    return swept(2, {r, 0, 1, 0, 0, std::sqrt(0.5), 0, r, 1}, true, y0);
}

// The same quarter circle as the classical cubic (exact end tangents).
ks_surface *cubic_fillet(double r)
{
    const double k = (1.0 - 4.0 / 3.0 * std::tan(M_PI / 8.0)) * r;
    return swept(3, {r, 0, k, 0, 0, k, 0, r}, false);
}

// The straight trimming curve from (-0.1, a) to (1.1, b) in (u, v).
ks_curve *trim_line(double a, double b)
{
    const double P[2] = {-0.1, a - 0.1 * (b - a)}, Q[2] = {1.1, b + 0.1 * (b - a)};
    return ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, P, Q, 2));
}
double trim_v(double a, double b, double u) { return a + (b - a) * u; }

struct Fields {
    int one_rail, rail_kind, r_mode, type, variant;
    double p0, p1;
    explicit Fields(const as_msf_header *h)
        : one_rail(h->one_rail), rail_kind(h->rail_kind), r_mode(h->r_mode),
          type(h->xsect_type), variant(h->xsect_variant), p0(h->xsect_params[0]),
          p1(h->xsect_params[1])
    {
    }
    bool operator==(const Fields &o) const
    {
        return one_rail == o.one_rail && rail_kind == o.rail_kind && r_mode == o.r_mode &&
               type == o.type && variant == o.variant && p0 == o.p0 && p1 == o.p1;
    }
};

// A two-sided header over the corner holding the given fillet surfaces;
// its own section settings (type 8, variant 1, params 0.3, 0.7) differ
// from every setting the trimming uses.
as_msf_header *trim_header(std::vector<ks_surface *> srfs)
{
    const double params[2] = {0.3, 0.7};
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 1e-3, 8, params, 1);
    as_msf_add_srf_to_multiSrf(h, ob(msftest::corner_floor(8.0)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(msftest::corner_wall(0.0, 8.0, 8.0)), 1, 1, 0);
    h->filSrfs = ks_bld_srfl(nullptr);
    for (ks_surface *s : srfs)
        ks_srfl_app_srf(h->filSrfs, s);
    return h;
}

ks_crvs_list *curves_of(std::vector<ks_curve *> c)
{
    ks_crvs_list *l = ks_bld_crvl(nullptr);
    for (ks_curve *k : c) {
        ks_crvs *cell = ks_bld_crvs(nullptr, nullptr, k);
        if (!l->crvs0) {
            l->crvs0 = l->crvs = cell;
        } else {
            ks_crvs *t = l->crvs0;
            while (t->next)
                t = t->next;
            t->next = cell;
            cell->prev = t;
        }
        ++l->n;
    }
    return l;
}

int trim(as_msf_header *h, double v_start, ks_crvs_list *c, int type, ks_srfs_list **out,
         double p1 = 0.5, int variant = 0)
{
    const double params[2] = {p1, 0.5};
    const Fields before(h);
    const int r = as_msf_tube_trim_to_pcrvs(h, v_start, c, 1e-4, 1e-3, type, params, variant, out);
    EXPECT_TRUE(Fields(h) == before) << "section settings changed, result " << r;
    return r;
}

ks_ob *o(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

bool finite_net(const ks_surface *s)
{
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            if (n->Pw)
                for (int e = 0; e < KS_SRF_DIMH(s); ++e)
                    if (!std::isfinite(n->Pw[e]))
                        return false;
    return true;
}

// Sampled deviations of a rebuilt surface F of the corner fillet S (radius
// r) trimmed from v_start to the line (a, b): distance from the circle, of
// the start edge from S(u, v_start), of the end edge from the trimmed
// edge S(u, v_cut), u read from y.
struct Check {
    double circle = 0, start = 0, end = 0;
};

Check check(ks_surface *F, ks_surface *S, double r, double v_start, double a, double b,
            double y0 = 0.0)
{
    Check c;
    double dom[4];
    EXPECT_EQ(ks_domain(o(F), dom), 0);
    for (int i = 0; i <= 30; ++i)
        for (int j = 0; j <= 100; ++j) {
            const double u = dom[0] + (dom[2] - dom[0]) * i / 30.0;
            const double v = dom[1] + (dom[3] - dom[1]) * j / 100.0;
            double P[3], Q[3];
            ks_eval2_0(u, v, o(F), P);
            c.circle = std::fmax(c.circle, std::fabs(std::hypot(P[0] - r, P[2] - r) - r));
            const double us = (P[1] - y0) / kLen;
            if (j == 0 || j == 100) {
                ks_eval2_0(us, j == 0 ? v_start : trim_v(a, b, us), o(S), Q);
                const double d = std::hypot(std::hypot(P[0] - Q[0], P[1] - Q[1]), P[2] - Q[2]);
                (j == 0 ? c.start : c.end) = std::fmax(j == 0 ? c.start : c.end, d);
            }
        }
    return c;
}

TEST(MsfTrimRefit, CubicSectionsFollowTheCircleToTheCurve)
{
    for (int type : {0, 1}) {
        ks_surface *S = corner_fillet(1.0);
        as_msf_header *h = trim_header({S});
        ks_crvs_list *c = curves_of({trim_line(0.55, 0.8)});
        ks_srfs_list *out = nullptr;
        // Type 1 with the parameter giving the circle's own legs is
        // checked for its ends only.
        ASSERT_EQ(trim(h, 0.0, c, type, &out, 0.75), 0) << type;
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->n, 1);
        ks_surface *F = out->srfs0->srf;
        EXPECT_TRUE(finite_net(F));
        EXPECT_EQ(F->mv, 3);
        const Check k = check(F, S, 1.0, 0.0, 0.55, 0.8);
        if (type == 0) {
            EXPECT_LT(k.circle, 5e-4);
        }
        EXPECT_LT(k.start, 1e-5) << type;
        EXPECT_LT(k.end, 1e-4) << type;
        ks_db_srfl(&out);
        ks_db_crvl(&c);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfTrimRefit, CurvatureContinuousStartOnTheFloor)
{
    // Type 2 leaves the floor (the header's side-0 member) tangent to it
    // and, the floor being flat, without curvature.
    ks_surface *S = corner_fillet(1.0);
    as_msf_header *h = trim_header({S});
    ks_crvs_list *c = curves_of({trim_line(0.7, 0.7)});
    ks_srfs_list *out = nullptr;
    ASSERT_EQ(trim(h, 0.0, c, 2, &out), 0);
    ASSERT_NE(out, nullptr);
    ks_surface *F = out->srfs0->srf;
    EXPECT_EQ(F->mv, 5);
    EXPECT_TRUE(finite_net(F));
    const Check k = check(F, S, 1.0, 0.0, 0.7, 0.7);
    EXPECT_LT(k.start, 1e-5);
    EXPECT_LT(k.end, 1e-4);
    double dom[4];
    ks_domain(o(F), dom);
    for (double t : {0.1, 0.5, 0.9}) {
        const double u = dom[0] + t * (dom[2] - dom[0]);
        double P[3], Su[3], Sv[3];
        ks_eval2_1(u, dom[1], o(F), P, Su, Sv);
        EXPECT_NEAR(P[2], 0.0, 1e-6);
        EXPECT_LT(std::fabs(Sv[2]), 1e-4 * std::hypot(Sv[0], Sv[1]));
    }
    ks_db_srfl(&out);
    ks_db_crvl(&c);
    as_msf_header_dbl(&h);
}

TEST(MsfTrimRefit, TurnsBackwardOrPast150Fail)
{
    // A U-shaped section turning 174 degrees at v = 0.95, and an S-shaped
    // one whose end turns back against its start.
    const std::vector<double> U = {0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<double> Sh = {0, 0, 1, 0, 2, 2, 3, 1};
    for (const auto *sec : {&U, &Sh})
        for (int type : {0, 1, 2}) {
            ks_surface *S = swept(3, *sec, false);
            as_msf_header *h = trim_header({S});
            ks_crvs_list *c = curves_of({trim_line(0.95, 0.95)});
            ks_srfs_list *out = nullptr;
            EXPECT_EQ(trim(h, 0.0, c, type, &out), -2) << type;
            EXPECT_EQ(out, nullptr);
            ks_db_crvl(&c);
            as_msf_header_dbl(&h);
        }
}

TEST(MsfTrimRefit, RawPiecesNeedNoSupports)
{
    // Type -1 on a header without side members: the rebuilt surface lies on
    // the fillet surface between the start and the curve.
    ks_surface *S = cubic_fillet(1.0);
    const double params[2] = {0.0, 0.5};
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 1e-3, 0, params, 0);
    h->filSrfs = ks_bld_srfl(S);
    ks_crvs_list *c = curves_of({trim_line(0.5, 0.75)});
    ks_srfs_list *out = nullptr;
    ASSERT_EQ(trim(h, 0.1, c, -1, &out), 0);
    ASSERT_NE(out, nullptr);
    ks_surface *F = out->srfs0->srf;
    EXPECT_EQ(F->mv, 3);
    double dom[4];
    ks_domain(o(F), dom);
    double worst = 0.0, vlo = 1.0, vhi = 0.0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double P[3], Q[3], uv[2];
            ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 20.0, dom[1] + (dom[3] - dom[1]) * j / 20.0,
                       o(F), P);
            ks_close_point(o(S), P, uv);
            ks_eval2_0(uv[0], uv[1], o(S), Q);
            worst = std::fmax(worst, std::hypot(std::hypot(P[0] - Q[0], P[1] - Q[1]), P[2] - Q[2]));
            vlo = std::fmin(vlo, uv[1] - 0.1);
            vhi = std::fmax(vhi, uv[1] - trim_v(0.5, 0.75, uv[0]));
        }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(vlo, -1e-4);
    EXPECT_LT(vhi, 1e-4);
    ks_db_srfl(&out);
    ks_db_crvl(&c);
    as_msf_header_dbl(&h);
}

TEST(MsfTrimRefit, OrientationOfTheSections)
{
    // From above the crossing on every section: 1, the surface running from
    // the wall down to the curve.  Crossings on both sides of the start: -4.
    ks_surface *S = corner_fillet(1.0);
    as_msf_header *h = trim_header({S});
    ks_crvs_list *c = curves_of({trim_line(0.42, 0.6)});
    ks_srfs_list *out = nullptr;
    ASSERT_EQ(trim(h, 1.0, c, 0, &out), 1);
    ASSERT_NE(out, nullptr);
    const Check k = check(out->srfs0->srf, S, 1.0, 1.0, 0.42, 0.6);
    EXPECT_LT(k.start, 1e-5);
    EXPECT_LT(k.end, 1e-4);
    EXPECT_LT(k.circle, 5e-4);
    ks_db_srfl(&out);
    EXPECT_EQ(trim(h, 0.5, c, 0, &out), -4);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(trim(h, 0.5, c, -1, &out), -1); // rational pieces cannot be kept raw
    ks_db_crvl(&c);
    as_msf_header_dbl(&h);
}

TEST(MsfTrimRefit, NoCrossingOrBadInputs)
{
    ks_surface *S = corner_fillet(1.0);
    as_msf_header *h = trim_header({S});
    ks_crvs_list *c = curves_of({trim_line(1.5, 1.7)});
    ks_srfs_list *out = nullptr;
    EXPECT_EQ(trim(h, 0.0, c, 0, &out), -1);
    EXPECT_EQ(trim(h, NAN, c, 0, &out), -1);
    EXPECT_EQ(trim(h, 0.0, c, 5, &out), -1);
    EXPECT_EQ(out, nullptr);
    ks_db_crvl(&c);
    c = curves_of({});
    EXPECT_EQ(trim(h, 0.0, c, 0, &out), -1);
    ks_db_crvl(&c);
    as_msf_header_dbl(&h);
    // A v range other than [0, 1].
    h = trim_header({swept(2, {1, 0, 1, 0, 0, std::sqrt(0.5), 0, 1, 1}, true, 0.0, 2.0)});
    c = curves_of({trim_line(0.5, 0.6)});
    EXPECT_EQ(trim(h, 0.0, c, 0, &out), -1);
    EXPECT_EQ(out, nullptr);
    ks_db_crvl(&c);
    as_msf_header_dbl(&h);
}

// The u-max column of A and the u-min column of B.
std::vector<double> column(const ks_surface *s, bool last)
{
    std::vector<double> out;
    for (ks_snode *r = s->node0; r && r->Pw; r = r->vnext) {
        ks_snode *n = r;
        while (last && n->unext && n->unext->Pw)
            n = n->unext;
        out.insert(out.end(), n->Pw, n->Pw + 3);
    }
    return out;
}

TEST(MsfTrimRefit, NeighboursShareTheirEdgeOnlyWhenClose)
{
    // Two fillet pieces along y; trims that meet at y = 4 give one shared
    // edge, a jump in the trim leaves the edges apart.
    for (bool jump : {false, true}) {
        as_msf_header *h = trim_header({corner_fillet(1.0), corner_fillet(1.0, kLen)});
        ks_crvs_list *c = curves_of({trim_line(0.5, 0.6), trim_line(jump ? 0.8 : 0.6, 0.7)});
        ks_srfs_list *out = nullptr;
        ASSERT_EQ(trim(h, 0.0, c, 0, &out), 0) << jump;
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->n, 2);
        const std::vector<double> a = column(out->srfs0->srf, true),
                                  b = column(out->srfs0->next->srf, false);
        ASSERT_EQ(a.size(), b.size());
        double gap = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            gap = std::fmax(gap, std::fabs(a[i] - b[i]));
        if (jump) {
            EXPECT_GT(gap, 0.05);
        } else {
            EXPECT_EQ(gap, 0.0);
        }
        ks_db_srfl(&out);
        ks_db_crvl(&c);
        as_msf_header_dbl(&h);
    }
}

// Two bilinear patches meeting along x = 1: A over x in [0, 1], B over
// [1, 2] bent up by the angle deg about the joint, B's edge moved by gap.
void creased(double deg, double gap, ks_surface **A, ks_surface **B)
{
    const double c = std::cos(deg * M_PI / 180.0), s = std::sin(deg * M_PI / 180.0);
    *A = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    *B = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                               {1, 0, gap, 1 + c, 0, s, 1, 1, gap, 1 + c, 1, s});
}

TEST(MsfTrimRefit, JoinOfTwoEdges)
{
    ks_surface *A, *B;
    // Apart by more than the distance tolerance: nothing changes.
    creased(0.0, 1e-3, &A, &B);
    EXPECT_EQ(msf::join_srf_edges(A, B, 1e-4, 1e-3), -1);
    EXPECT_EQ(column(B, false)[2], 1e-3);
    ks_db_srf(&A);
    ks_db_srf(&B);
    // A crease of 5 degrees (sin 0.087 > 10 x 1e-3): shared edge, crease
    // kept.
    creased(5.0, 5e-5, &A, &B);
    EXPECT_EQ(msf::join_srf_edges(A, B, 1e-4, 1e-3), -2);
    EXPECT_EQ(column(A, true), column(B, false));
    EXPECT_NEAR(column(B, false)[2], 2.5e-5, 1e-15);
    EXPECT_EQ(column(B, true)[2], std::sin(5.0 * M_PI / 180.0));
    ks_db_srf(&A);
    ks_db_srf(&B);
    // A crease of 0.3 degrees (sin 0.0052, within 10 x 1e-3): the edge
    // moves towards the line between the inner columns, by at most
    // dist_tol / 10 on the first row and dist_tol / 2 on the second.
    creased(0.3, 0.0, &A, &B);
    EXPECT_EQ(msf::join_srf_edges(A, B, 1e-4, 1e-3), 1);
    const std::vector<double> ea = column(A, true), eb = column(B, false);
    EXPECT_EQ(ea, eb);
    EXPECT_GT(ea[2], 0.0);
    EXPECT_LE(ea[2], 1e-5 * (1 + 1e-12));
    EXPECT_LE(ea[5], 5e-5 * (1 + 1e-12));
    ks_db_srf(&A);
    ks_db_srf(&B);
    // Straight on: shared at once.
    creased(0.0, 0.0, &A, &B);
    EXPECT_EQ(msf::join_srf_edges(A, B, 1e-4, 1e-3), 0);
    EXPECT_EQ(msf::join_srf_edges(A, B, 0.0, 1e-3), -1);
    ks_db_srf(&A);
    ks_db_srf(&B);
}

// Nine ball sections of radius 1 along the corner, rail parameter y / 4,
// in the header's own ring.
void add_ball_sections(as_msf_header *h)
{
    as_msf_xsection *last = nullptr;
    for (int i = 0; i <= 8; ++i) {
        const double y = kLen * i / 8.0;
        const double M[3] = {1, y, 1};
        double ctrl[12] = {1, y, 0, 0, 0, 0, 0, 0, 0, 0, y, 1};
        double uv0[2], uv1[2];
        ks_close_point(h->multiSrf[0]->head->srf, ctrl, uv0);
        ks_close_point(h->multiSrf[1]->head->srf, ctrl + 9, uv1);
        as_msf_xsection *x = as_msf_new_xsection(i / 8.0, 1.0, 3, h->multiSrf[0]->head,
                                                 h->multiSrf[1]->head, uv0, uv1, M, ctrl);
        if (!x)
            return;
        const int type = h->xsect_type;
        h->xsect_type = 0;
        as_msf_xse_Bez_coeffs(h, x);
        h->xsect_type = type;
        if (!as_msf_add_xsection(h, x, last)) {
            as_msf_xsection_dbl(&x);
            return;
        }
        last = x;
    }
}

// One run of the refusal test: allocation k refused (-1 none); answers the
// allocations the run asked for.
long refused_run(long k, bool transitions)
{
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    KsCountingMemory mem;
    as_msf_header *h = trim_header({corner_fillet(1.0)});
    if (transitions) {
        // The knots come from a fit of the header's own sections.
        h->fit_type = 2;
        h->radius = 1.0;
        add_ball_sections(h);
    }
    ks_crvs_list *c = curves_of({trim_line(0.5, 0.6)});
    ks_srfs_list *out = nullptr;
    const long before = mem.allocations();
    mem.fail_once(k);
    const int r = trim(h, 0.0, c, 2, &out);
    const bool refused = mem.refusals() > 0;
    const long used = mem.allocations() - before;
    mem.fail_from(-1);
    if (!refused || r == 0) {
        EXPECT_EQ(r, 0) << k;
        EXPECT_NE(out, nullptr) << k;
        if (out) {
            EXPECT_TRUE(finite_net(out->srfs0->srf)) << k;
        }
    } else {
        EXPECT_EQ(out, nullptr) << k;
    }
    // The header keeps its surface and its own sections.
    EXPECT_EQ(h->filSrfs->n, 1) << k;
    EXPECT_EQ(h->xsections ? h->xsections->count : 0, transitions ? 9 : 0) << k;
    ks_db_srfl(&out);
    ks_db_crvl(&c);
    as_msf_header_dbl(&h);
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    EXPECT_EQ(mem.live(), 0u) << k;
    return used;
}

TEST(MsfTrimRefit, RefusedAllocationsLeaveNothing)
{
    for (bool transitions : {false, true}) {
        const long total = refused_run(-1, transitions);
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; ++k)
            refused_run(k, transitions);
    }
}

} // namespace

namespace {

// The distinct interior u knots of s.
std::vector<double> interior_u_knots(const ks_surface *s)
{
    std::vector<double> k = srftest::u_knots(s), out;
    for (double x : k)
        if (x > k.front() && x < k.back() && (out.empty() || out.back() != x))
            out.push_back(x);
    return out;
}

TEST(MsfTrimRefit, TransitionFitKeepsOnlyItsBreaks)
{
    // A header fitted at surface transitions holding one fillet surface:
    // its own sections make one piece, so no knot of the surface marks a
    // break and the rebuilt surface follows none of them; fitted otherwise
    // it keeps the surface's knots.
    for (int fit_type : {0, 2}) {
        ks_surface *S = corner_fillet(1.0);
        ks_srf_add_knu(0.25, 1, S, 1e-9);
        ks_srf_add_knu(0.75, 1, S, 1e-9);
        as_msf_header *h = trim_header({S});
        h->fit_type = fit_type;
        h->radius = 1.0;
        add_ball_sections(h);
        ks_crvs_list *c = curves_of({trim_line(0.6, 0.6)});
        ks_srfs_list *out = nullptr;
        ASSERT_EQ(trim(h, 0.0, c, 0, &out), 0) << fit_type;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(h->filSrfs->srfs0->srf, S);
        EXPECT_EQ(h->xsections->count, 9);
        EXPECT_EQ(h->max_dist_err[0], -1.0);
        const std::vector<double> k = interior_u_knots(out->srfs0->srf);
        if (fit_type == 0) {
            EXPECT_EQ(k, (std::vector<double>{0.25, 0.5, 0.75}));
        } else {
            EXPECT_TRUE(k.empty()) << k.size();
        }
        const Check ck = check(out->srfs0->srf, S, 1.0, 0.0, 0.6, 0.6);
        EXPECT_LT(ck.circle, 5e-4);
        EXPECT_LT(ck.end, 1e-4);
        ks_db_srfl(&out);
        ks_db_crvl(&c);
        as_msf_header_dbl(&h);
    }
}

} // namespace
