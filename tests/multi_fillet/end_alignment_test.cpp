// End alignment and its section directions.  The rails lie in the
// right-angle corner between the floor z = 0 (side 0) and the wall x = 0
// (side 1): side 0 along x = 1 on the floor, side 1 along z = 1 on the
// wall, both running with y.  A quarter circle of radius 1 about the line
// x = z = 1 joins facing points, so facing points, the chord and the
// section direction are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "fit_headers.h"
#include "msf_fixtures.h"
#include "multi_fillet/ends/alignment_directions.h"
#include "multi_fillet/ends/end_alignment.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/rails/free_rails.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "topology/edits/face_shell_edits.h"

using namespace msftest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-4;

// The uv of the 3-D point P on srf.
void uv_of(ks_surface *srf, const double P[3], double uv[2])
{
    ASSERT_GE(ks_close_point(ob(srf), P, uv), 0);
}

// A rail header: side-0 member `floor`, side-1 member `wall` (both owned),
// one straight piece on each between the 3-D points given, over [t0, t1]
// and [s0, s1].
struct Rails {
    as_msf_header *h = nullptr;
    Rails(ks_surface *floor, ks_surface *wall, const double A0[3], const double A1[3], double t0,
          double t1, const double B0[3], const double B1[3], double s0, double s1)
    {
        h = as_msf_header_bld(1, kTol, 0.01, 0, nullptr, 0);
        h->rail_kind = 0;
        as_msf_add_srf_to_multiSrf(h, ob(floor), 0, 1, 0);
        as_msf_add_srf_to_multiSrf(h, ob(wall), 1, 1, 0);
        double a[2], b[2];
        uv_of(floor, A0, a);
        uv_of(floor, A1, b);
        add_rail_piece(h, 0, h->multiSrf[0]->head, t0, t1, a, b);
        uv_of(wall, B0, a);
        uv_of(wall, B1, b);
        add_rail_piece(h, 1, h->multiSrf[1]->head, s0, s1, a, b);
    }
    ~Rails() { as_msf_header_dbl(&h); }
};

// Side 0 (1, y, 0) and side 1 (0, y, 1) for y in [0, 4]; side 1's
// parameter is `scale` times y.
Rails corner_rails(double scale = 1.0)
{
    const double A0[3] = {1, 0, 0}, A1[3] = {1, 4, 0}, B0[3] = {0, 0, 1}, B1[3] = {0, 4, 1};
    return Rails(plane_patch(-1, 5, -1, 5), corner_wall(-1, 5, 5), A0, A1, 0, 4, B0, B1, 0,
                 4 * scale);
}

double measure(as_msf_header *h, double a, double b, bool *ok = nullptr)
{
    double m = NAN;
    const int r = as_msf_align_pair_measure(h, a, b, &m, nullptr);
    if (ok)
        *ok = r == 0;
    return m;
}

// The smallest measure over n + 1 evenly spread side-1 parameters
// (measurable ones only) and where it lies.
void dense_min(as_msf_header *h, int side, double x, double c, double d, int n, double *best,
               double *at)
{
    *best = INFINITY;
    *at = NAN;
    for (int j = 0; j <= n; ++j) {
        const double y = c + (d - c) * j / n;
        bool ok;
        const double m = side == 0 ? measure(h, x, y, &ok) : measure(h, y, x, &ok);
        if (ok && m < *best) {
            *best = m;
            *at = y;
        }
    }
}

ks_cp_list *points_list(const std::vector<std::vector<double>> &pts)
{
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, 8);
    for (const auto &p : pts)
        ks_cpl_app_pt(l, p.data(), 8);
    return l;
}

void free_ob(void *p)
{
    ks_ob *o = ob(p);
    if (o)
        ks_delete(&o);
}

double law_at(ks_spline *law, double u)
{
    double v = NAN;
    EXPECT_GE(ks_eval1_0(u, ob(law), &v), 0);
    return v;
}

// A one-spline uv curve from a to b over [t0, t1] tagged with member index.
ks_curve *tagged_line(double t0, double t1, double a0, double a1, double b0, double b1, int tag)
{
    const double A[2] = {a0, a1}, B[2] = {b0, b1};
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, A, B, 2);
    bs->ctype = tag;
    return ks_crv_bs(bs);
}

ks_crvs_list *trim_list(std::vector<ks_curve *> crvs)
{
    ks_crvs_list *l = ks_bld_crvl(crvs[0]);
    ks_crvs *last = l->crvs0;
    for (size_t i = 1; i < crvs.size(); ++i) {
        last = ks_bld_crvs(nullptr, last, crvs[i]);
        ++l->n;
    }
    return l;
}

} // namespace

// ------------------------------------------------------------ frames, measure

TEST(MsfAlignDirections, FramesAndChordAnglesInTheCorner)
{
    Rails r = corner_rails();
    for (double u : {0.0, 1.3, 4.0}) {
        double P[3], T[3], N[3];
        ASSERT_EQ(as_msf_align_frame(r.h, 0, u, P, T, N), 0);
        EXPECT_NEAR(P[0], 1, 1e-12);
        EXPECT_NEAR(P[1], u, 1e-12);
        EXPECT_NEAR(T[1], 1, 1e-12);
        EXPECT_NEAR(N[2], 1, 1e-12);
        double a0, a1;
        ASSERT_EQ(as_msf_align_chord_angle(r.h, 0, u, &a0), 0);
        ASSERT_EQ(as_msf_align_chord_angle(r.h, 1, u, &a1), 0);
        // X0 = N0 x T0 = -x, the chord (-1, 0, 1) has angle 90 degrees;
        // side 1's X1 = +z, its chord (1, 0, -1) -90 degrees.
        EXPECT_NEAR(a0, kPi / 2, 1e-12);
        EXPECT_NEAR(a1, -kPi / 2, 1e-12);
    }
    double P[3], T[3], N[3], a;
    EXPECT_EQ(as_msf_align_frame(nullptr, 0, 1, P, T, N), -1);
    EXPECT_EQ(as_msf_align_frame(r.h, 2, 1, P, T, N), -1);
    EXPECT_EQ(as_msf_align_frame(r.h, 0, NAN, P, T, N), -1);
    EXPECT_EQ(as_msf_align_chord_angle(r.h, 0, 1, nullptr), -1);
    (void)a;
}

TEST(MsfAlignDirections, PairMeasureOfFacingPointsIsTheQuarterCircle)
{
    Rails r = corner_rails();
    // The section between facing points is the cubic quarter circle: its
    // inner points lie l = (2/3) L / (h + 1) along the tangents.
    const double L = std::sqrt(2.0), h = std::sqrt(0.5), l = (2.0 / 3.0) * L / (h + 1.0);
    const double mid = std::sqrt(2.0) * (1 - l);
    double m, pair[14];
    for (double u : {0.0, 2.5, 4.0}) {
        ASSERT_EQ(as_msf_align_pair_measure(r.h, u, u, &m, pair), 0);
        EXPECT_NEAR(m, mid / (2 * l + mid), 1e-12);
        EXPECT_EQ(pair[0], u);
        EXPECT_EQ(pair[1], u);
        const double P0[3] = {1, u, 0}, D0[3] = {-1, 0, 0}, P1[3] = {0, u, 1}, D1[3] = {0, 0, -1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pair[2 + i], P0[i], 1e-12);
            EXPECT_NEAR(pair[5 + i], D0[i], 1e-12);
            EXPECT_NEAR(pair[8 + i], P1[i], 1e-12);
            EXPECT_NEAR(pair[11 + i], D1[i], 1e-12);
        }
    }
    // Points off the facing pair measure larger.
    EXPECT_GT(measure(r.h, 2, 2.3), measure(r.h, 2, 2));
    EXPECT_GT(measure(r.h, 2, 1.7), measure(r.h, 2, 2));
    EXPECT_EQ(as_msf_align_pair_measure(r.h, 2, 2, nullptr, nullptr), -1);
}

TEST(MsfAlignDirections, PartnerIsTheSmallestMeasureOfADenseSample)
{
    struct Case {
        double scale;
        int side;
        double x;
    } cases[] = {{1.0, 0, 1.7}, {1.0, 1, 3.2}, {2.0, 0, 1.0}, {2.0, 1, 5.5}, {0.5, 0, 3.9}};
    for (const Case &c : cases) {
        Rails r = corner_rails(c.scale);
        double partner = NAN;
        ASSERT_EQ(as_msf_align_partner(r.h, nullptr, c.side, c.x, &partner), 0);
        const double d = c.side == 0 ? 4 * c.scale : 4;
        double best, at;
        dense_min(r.h, c.side, c.x, 0, d, 20000, &best, &at);
        const double found = c.side == 0 ? measure(r.h, c.x, partner) : measure(r.h, partner, c.x);
        EXPECT_LE(found, best + 1e-6) << c.scale << " " << c.side << " " << c.x;
        EXPECT_NEAR(partner, at, 2 * d / 20000 + 1e-6) << c.scale << " " << c.side;
        if (c.scale == 1.0) {
            // Rails that face where their parameters agree.
            EXPECT_NEAR(partner, c.x, 1e-5);
        }
    }
}

TEST(MsfAlignDirections, PartnerInsideTheKeptRangeIsThePointItself)
{
    Rails r = corner_rails(2.0);
    as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
    A->flag = 1;
    A->val[0] = 1;
    A->val[1] = 3;
    double p = NAN;
    ASSERT_EQ(as_msf_align_partner(r.h, A, 0, 2.0, &p), 0);
    EXPECT_EQ(p, 2.0);
    ASSERT_EQ(as_msf_align_partner(r.h, A, 0, 3.5, &p), 0);
    EXPECT_NE(p, 3.5);
    as_msf_dbl_align_data(&A);
    EXPECT_EQ(as_msf_align_partner(r.h, nullptr, 0, NAN, &p), -1);
}

// A side-1 rail that runs through side 0's rail: the candidate at the
// crossing has no measure.  Read as 0 it would win; skipped, the partner
// is the best measurable candidate.
TEST(MsfAlignDirections, PartnerSearchSkipsCandidatesWithoutMeasure)
{
    // Side 1 on the plane x + z = 1, its rail from (0, 0, 1) to (2, 4, -1)
    // through side 0's point (1, 2, 0) at parameter 2.
    const double W0[3] = {0, -1, 1}, W1[3] = {0, 5, 1}, W2[3] = {3, -1, -2};
    // Side 0 runs twice as fast: its point at 1 is the crossing, which
    // side 1 reaches at 2, a sample of the first pass.
    const double A0[3] = {1, 0, 0}, A1[3] = {1, 4, 0}, B0[3] = {0, 0, 1}, B1[3] = {2, 4, -1};
    Rails r(plane_patch(-1, 5, -1, 5), ks_srf_pln(W0, W1, W2), A0, A1, 0, 2, B0, B1, 0, 4);
    bool ok = true;
    measure(r.h, 1, 2, &ok);
    ASSERT_FALSE(ok);
    double partner = NAN;
    ASSERT_EQ(as_msf_align_partner(r.h, nullptr, 0, 1.0, &partner), 0);
    EXPECT_GT(std::fabs(partner - 2.0), 1e-3);
    double best, at;
    dense_min(r.h, 0, 1.0, 0, 4, 20000, &best, &at);
    EXPECT_LE(measure(r.h, 1.0, partner), best + 1e-6);
}

// ------------------------------------------------------------ angle laws

TEST(MsfAlignDirections, AngleLawsRelativeToTheChordAndInTheChordFrame)
{
    Rails r = corner_rails();
    const std::vector<double> u = {0, 1, 2.5, 4}, ang = {kPi / 2, 1.0, -0.3, kPi / 2 + 0.2};
    std::vector<std::vector<double>> pts;
    for (size_t i = 0; i < u.size(); ++i)
        pts.push_back({u[i], 1, u[i], 0, 0, 0, 0, ang[i]});
    ks_cp_list *l = points_list(pts);
    ks_spline *m0 = as_msf_align_law(r.h, 0, l, 0);
    ks_spline *m1 = as_msf_align_law(r.h, 0, l, 1);
    ASSERT_NE(m0, nullptr);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m0->m, 1);
    EXPECT_EQ(m0->n, 3);
    for (size_t i = 0; i < u.size(); ++i) {
        // The chord's angle is 90 degrees everywhere on side 0.
        EXPECT_NEAR(law_at(m0, u[i]), ang[i] - kPi / 2, 1e-12);
        // In the chord frame q = -x, r = +y: the direction cos a T + sin a X
        // = (-sin a, cos a, 0) lies at pi/2 - a from q towards r.
        EXPECT_NEAR(law_at(m1, u[i]), kPi / 2 - ang[i], 1e-12);
    }
    // Linear between the points.
    EXPECT_NEAR(law_at(m0, 1.75), 0.5 * (ang[1] + ang[2]) - kPi / 2, 1e-12);
    free_ob(m0);
    free_ob(m1);

    // Side 1: chord angle -90 degrees.
    ks_spline *s1 = as_msf_align_law(r.h, 1, l, 0);
    ASSERT_NE(s1, nullptr);
    EXPECT_NEAR(law_at(s1, 2.5), -0.3 + kPi / 2, 1e-12);
    free_ob(s1);

    // Too few or unordered points make no law.
    ks_cp_list *one = points_list({{1, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(as_msf_align_law(r.h, 0, one, 0), nullptr);
    ks_cp_list *back = points_list({{2, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(as_msf_align_law(r.h, 0, back, 0), nullptr);
    free_ob(one);
    free_ob(back);
    free_ob(l);
}

// ------------------------------------------------------------ record

TEST(MsfAlignDirections, AlignmentRecordKeptRanges)
{
    as_msf_header *H = as_msf_header_bld(0, kTol, 0.01, 0, nullptr, 0);
    struct Case {
        int req[3];
        bool breaks;
        int answer;
        double v0, v1;
        int req1_after;
    } cases[] = {
        // One member each side: the middle 80 % of the common part.
        {{1, 0, 1}, false, 0, 0.9 * 1 + 0.1 * 3, 0.1 * 1 + 0.9 * 3, 0},
        {{2, 0, 0}, false, 0, 1.2, 4.0, 0},
        {{0, 0, 1}, false, 0, 0.0, 2.8, 0},
        {{0, 0, 0}, false, 3, 0, 0, 0},
        {{0, 2, 0}, false, 3, 0, 0, 2},
        // No break turns a one-piece rebuild into per-end rebuilds.
        {{0, 1, 0}, false, 3, 0, 0, 2},
        {{1, 1, 0}, false, 0, -1, -1, 2},
        // A member change at u = 2 on side 0: E = (2 + 1) / 2, w = (2 + 3) / 2.
        {{1, 0, 1}, true, 0, 1.5, 2.5, 0},
        {{0, 0, 2}, true, 0, 0.0, 2.5, 0},
        {{0, 1, 0}, true, 0, -1, -1, 1},
    };
    for (const Case &c : cases) {
        // Side 0 over [1, 4], side 1 over [0, 3].
        ks_crvs_list *t0 =
            c.breaks ? trim_list({tagged_line(1, 2, 0, 0, 1, 0, 0), tagged_line(2, 4, 1, 0, 3, 0, 1)})
                     : trim_list({tagged_line(1, 4, 0, 0, 3, 0, 0)});
        ks_crvs_list *t1 = trim_list({tagged_line(0, 3, 0, 1, 3, 1, 0)});
        as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
        int req[3] = {c.req[0], c.req[1], c.req[2]};
        ASSERT_EQ(as_msf_align_record(H, t0, t1, req, A), c.answer) << c.req[0] << c.req[1] << c.req[2];
        EXPECT_EQ(A->u_range[0], 0.0);
        EXPECT_EQ(A->u_range[1], 4.0);
        EXPECT_EQ(req[1], c.req1_after == 0 ? c.req[1] : c.req1_after);
        if (c.answer == 0) {
            EXPECT_EQ(A->flag, c.v0 >= 0 ? 1 : 0);
            if (c.v0 >= 0) {
                EXPECT_NEAR(A->val[0], c.v0, 1e-12);
                EXPECT_NEAR(A->val[1], c.v1, 1e-12);
            }
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(A->idx[k], -1);
        as_msf_dbl_align_data(&A);
        free_ob(t0);
        free_ob(t1);
    }
    as_msf_header_dbl(&H);
}

// ext_ends 1 with a side-0 contact curve starting later than side 1's:
// side 0 gets a straight uv extension on the side-0 half of the first
// fillet surface.
TEST(MsfAlignDirections, ShorterContactCurveGetsAnExtension)
{
    as_msf_header *H = corner_header(5);
    ASSERT_NE(H, nullptr);
    int lim = 0;
    ASSERT_EQ(as_msf_fit_srf(H, 0, 0, H->fit_tol, 10, 100, 3, 1, 1, &lim), 1);
    H->ext_ends = 1;
    ks_surface *F = H->filSrfs->srfs0->srf;
    double dom[4];
    ASSERT_EQ(ks_domain(ob(F), dom), 0);
    const double us = dom[0], ue = dom[2], vs = dom[1], ve = dom[3];
    const double a = us + 0.25 * (ue - us), c = us;
    ks_crvs_list *t0 = trim_list({tagged_line(a, ue, 1, a, 1, ue, 0)});
    ks_crvs_list *t1 = trim_list({tagged_line(c, ue, 0, c, 1, ue, 0)});
    as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
    int req[3] = {0, 0, 1};
    const int before = H->multiSrf[0]->count;
    ASSERT_EQ(as_msf_align_record(H, t0, t1, req, A), 0);
    EXPECT_EQ(A->idx[0], before);
    EXPECT_EQ(A->idx[1], -1);
    EXPECT_EQ(A->u_start[0], c);
    EXPECT_EQ(A->u_start[1], a);
    ASSERT_EQ(H->multiSrf[0]->count, before + 1);
    as_msf_multiSrf_srf *m = last_member(H, 0);
    EXPECT_EQ(m->owned, 0);
    // The new first trim curve: the line (c, vs) .. (a, vs) on [c, a],
    // tagged with the new member.
    ASSERT_EQ(t0->n, 2);
    ks_curve *line = t0->crvs0->crv;
    EXPECT_EQ(line->bs0->ctype, before);
    double d[2], P[2];
    ASSERT_GE(ks_domain(ob(line), d), 0);
    EXPECT_EQ(d[0], c);
    EXPECT_EQ(d[1], a);
    ks_eval1_0(0.5 * (c + a), ob(line), P);
    EXPECT_NEAR(P[0], 0.5 * (c + a), 1e-12);
    EXPECT_NEAR(P[1], vs, 1e-12);
    // The sub-surface is F's side-0 half over [c, a].
    ks_surface *S = reinterpret_cast<ks_surface *>(m->srf);
    double sd[4];
    ASSERT_EQ(ks_domain(ob(S), sd), 0);
    EXPECT_NEAR(sd[0], c, 1e-9);
    EXPECT_NEAR(sd[2], a, 1e-9);
    EXPECT_NEAR(sd[1], vs, 1e-9);
    EXPECT_NEAR(sd[3], 0.5 * (vs + ve), 1e-9);
    for (double s : {0.1, 0.5, 0.9})
        for (double t : {0.0, 0.4, 1.0}) {
            const double u = sd[0] + s * (sd[2] - sd[0]), v = sd[1] + t * (sd[3] - sd[1]);
            double X[3], Y[3];
            ASSERT_GE(ks_eval2_0(u, v, ob(S), X), 0);
            ASSERT_GE(ks_eval2_0(u, v, ob(F), Y), 0);
            EXPECT_LT(dist(X, Y), 1e-9);
        }
    // The caller removes the member and frees the surface.
    ks_ob *sub = m->srf;
    as_msf_multiSrf_srf_dbl(H->multiSrf[0], &m);
    ks_delete(&sub);
    as_msf_dbl_align_data(&A);
    free_ob(t0);
    free_ob(t1);
    as_msf_header_dbl(&H);
}

// ------------------------------------------------------------ points

TEST(MsfAlignDirections, ChordEndsTakeTheDefaultDirection)
{
    Rails r = corner_rails();
    const int req[3] = {2, 0, 2};
    ks_cp_list *l = as_msf_align_points(r.h, nullptr, nullptr, req, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->n, 2);
    for (ks_cpoint *c = l->cp1; c; c = c->next) {
        // Towards (0, y, 1) with the floor's normal part removed: -x.
        EXPECT_NEAR(c->P[4], -1, 1e-12);
        EXPECT_NEAR(c->P[5], 0, 1e-12);
        EXPECT_NEAR(c->P[6], 0, 1e-12);
        EXPECT_NEAR(c->P[7], kPi / 2, 1e-12);
    }
    EXPECT_EQ(l->cp1->P[0], 0.0);
    EXPECT_EQ(l->cpn->P[0], 4.0);
    free_ob(l);
}

// Inside the kept range the old fillet's section direction is kept: the
// corner fillet leaves the floor along -x and meets the wall along +z,
// whatever the chord says.  Side 1's rail is shifted by 0.5 in y, so the
// chord (and the default end direction) leans off the section plane.
TEST(MsfAlignDirections, KeptRangeTakesTheFilletsSectionDirection)
{
    as_msf_header *H = corner_header(5);
    ASSERT_NE(H, nullptr);
    int lim = 0;
    ASSERT_EQ(as_msf_fit_srf(H, 0, 0, H->fit_tol, 10, 100, 3, 1, 1, &lim), 1);
    // Rails over the fillet's own parameter: u = y / 4.
    const double A0[3] = {1, 0, 0}, A1[3] = {1, 4, 0}, B0[3] = {0, 0.5, 1}, B1[3] = {0, 4.5, 1};
    Rails r(plane_patch(-1, 5, -1, 6), corner_wall(-1, 6, 5), A0, A1, 0, 1, B0, B1, 0, 1);
    as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
    A->flag = 1;
    A->val[0] = 0.25;
    A->val[1] = 0.75;
    const int req[3] = {2, 0, 2};
    for (int side = 0; side < 2; ++side) {
        ks_cp_list *l = as_msf_align_points(r.h, H, A, req, side);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->n, 4);
        const double u[4] = {0, 0.25, 0.75, 1};
        int i = 0;
        for (ks_cpoint *c = l->cp1; c; c = c->next, ++i) {
            EXPECT_NEAR(c->P[0], u[i], 1e-12);
            const bool kept = i == 1 || i == 2;
            double D[3];
            if (kept) {
                D[0] = side == 0 ? -1 : 0;
                D[1] = 0;
                D[2] = side == 0 ? 0 : -1;
            } else {
                // Towards the other rail's end, the own normal part removed.
                const double n = std::hypot(1.0, 0.5);
                D[0] = side == 0 ? -1 / n : 0;
                D[1] = (side == 0 ? 0.5 : -0.5) / n;
                D[2] = side == 0 ? 0 : -1 / n;
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(c->P[4 + k], D[k], 1e-3) << side << " " << i << " " << k;
        }
        free_ob(l);
    }
    as_msf_dbl_align_data(&A);
    as_msf_header_dbl(&H);
}

// The floor's edge v = 0 runs obliquely along (4, 1, 0); side 0's rail
// starts on it at (1, 0.25, 0).  A face-edge start takes the edge's
// direction; an edge within 10 degrees of the rail gives the chord (type
// 1) or no point (type 0).
TEST(MsfAlignDirections, FaceEdgeEndsTakeTheEdgeDirection)
{
    struct Case {
        double ex, ey; // floor's u direction
        bool usable;
    } cases[] = {{4, 1, true}, {1, 8, false}};
    for (const Case &c : cases) {
        const double F0[3] = {0, 0, 0}, F1[3] = {3 * c.ex, 3 * c.ey, 0},
                     F2[3] = {-3 * c.ey, 3 * c.ex, 0};
        ks_surface *floor = ks_srf_pln(F0, F1, F2);
        const double y0 = c.ey / c.ex, y1 = y0 + 2;
        const double A0[3] = {1, y0, 0}, A1[3] = {1, y1, 0}, B0[3] = {0, y0, 1},
                     B1[3] = {0, y1, 1};
        Rails r(floor, corner_wall(-1, 12, 5), A0, A1, y0, y1, B0, B1, y0, y1);
        const int req1[3] = {1, 0, 2};
        ks_cp_list *l = as_msf_align_points(r.h, nullptr, nullptr, req1, 0);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->n, 2);
        const double *p = l->cp1->P;
        EXPECT_NEAR(p[0], y0, 1e-12);
        if (c.usable) {
            const double n = std::hypot(c.ex, c.ey);
            EXPECT_NEAR(p[4], -c.ex / n, 1e-9);
            EXPECT_NEAR(p[5], -c.ey / n, 1e-9);
            EXPECT_NEAR(p[7], std::atan2(c.ex / n, -c.ey / n), 1e-9);
        } else {
            EXPECT_NEAR(p[4], -1, 1e-12);
            EXPECT_NEAR(p[7], kPi / 2, 1e-12);
        }
        free_ob(l);
        const int req0[3] = {3, 0, 2}; // any other cut: type 0
        l = as_msf_align_points(r.h, nullptr, nullptr, req0, 0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->n, c.usable ? 2 : 1);
        free_ob(l);
    }
}

// A rail along the floor's edge x = 0 ends at the corner vertex where the
// next edge runs across it: that edge's direction is taken.
TEST(MsfAlignDirections, RailEndAtAVertexTakesTheCrossingEdge)
{
    const double A0[3] = {0, 0, 0}, A1[3] = {0, 3, 0}, B0[3] = {0, 0, 1}, B1[3] = {0, 3, 1};
    // Side 1 on the plane z = 1 seen from below, rail above side 0's.
    const double U0[3] = {-2, -1, 1}, U1[3] = {-2, 5, 1}, U2[3] = {3, -1, 1};
    Rails r(plane_patch(0, 4, 0, 4), ks_srf_pln(U0, U1, U2), A0, A1, 0, 3, B0, B1, 0, 3);
    // The far end lies on the edge along the rail: no point there.
    const int req[3] = {1, 0, 3};
    ks_cp_list *l = as_msf_align_points(r.h, nullptr, nullptr, req, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->n, 1);
    const double *p = l->cp1->P;
    EXPECT_EQ(p[0], 0.0);
    EXPECT_NEAR(std::fabs(p[4]), 1, 1e-9);
    EXPECT_NEAR(p[5], 0, 1e-9);
    EXPECT_NEAR(p[6], 0, 1e-9);
    free_ob(l);
}

// ------------------------------------------------------------ pairing

TEST(MsfAlignDirections, PairingFacingRailsKeepsThemFacing)
{
    Rails r = corner_rails(2.0);
    as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
    const int req[3] = {2, 1, 2};
    ASSERT_EQ(as_msf_align_pair_rails(r.h, nullptr, A, req), 0);
    ks_cp_list *pairs = reinterpret_cast<ks_cp_list *>(A->obj[4]);
    ASSERT_NE(pairs, nullptr);
    EXPECT_GE(pairs->n, 2);
    // After pairing equal parameters face: same y.
    for (double u : {0.0, 0.7, 2.0, 3.3, 4.0}) {
        double P[3], T[3], N[3], Q[3];
        ASSERT_EQ(as_msf_align_frame(r.h, 0, u, P, T, N), 0);
        ASSERT_EQ(as_msf_align_frame(r.h, 1, u, Q, T, N), 0);
        EXPECT_NEAR(P[1], Q[1], 1e-6) << u;
    }
    ASSERT_EQ(as_msf_align_final_laws(r.h, nullptr, A, req), 0);
    ASSERT_NE(r.h->freeRail->align_law0, nullptr);
    ASSERT_NE(r.h->freeRail->align_law1, nullptr);
    // Chord ends: the section direction is the chord, 0 in the chord frame.
    for (double u : {0.0, 4.0}) {
        EXPECT_NEAR(law_at(reinterpret_cast<ks_spline *>(r.h->freeRail->align_law0), u), 0, 1e-9);
        EXPECT_NEAR(law_at(reinterpret_cast<ks_spline *>(r.h->freeRail->align_law1), u), 0, 1e-9);
    }
    as_msf_dbl_align_data(&A);
}

TEST(MsfAlignDirections, RefusedAllocationsInThePairingLeakNothing)
{
    long total = 0;
    {
        KsCountingMemory mem;
        Rails r = corner_rails(2.0);
        as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
        const int req[3] = {2, 1, 2};
        const long before = mem.allocations();
        ASSERT_EQ(as_msf_align_pair_rails(r.h, nullptr, A, req), 0);
        ASSERT_EQ(as_msf_align_final_laws(r.h, nullptr, A, req), 0);
        total = mem.allocations() - before;
        as_msf_dbl_align_data(&A);
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; k += k < 60 ? 1 : total / 40 + 1) {
        KsCountingMemory mem;
        const size_t live = mem.live();
        {
            Rails r = corner_rails(2.0);
            as_msf_align_data *A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
            const int req[3] = {2, 1, 2};
            mem.fail_once(k);
            int res = as_msf_align_pair_rails(r.h, nullptr, A, req);
            if (res == 0)
                res = as_msf_align_final_laws(r.h, nullptr, A, req);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (refused && res == 0) {
                // A pairing that reports success still faces the rails.
                double P[3], T[3], N[3], Q[3];
                ASSERT_EQ(as_msf_align_frame(r.h, 0, 2.0, P, T, N), 0);
                ASSERT_EQ(as_msf_align_frame(r.h, 1, 2.0, Q, T, N), 0);
                EXPECT_NEAR(P[1], Q[1], 1e-6) << k;
            }
            as_msf_dbl_align_data(&A);
        }
        EXPECT_EQ(mem.live(), live) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

// ------------------------------------------------------------ initialiser

namespace {

struct InitInput {
    ks_surface *floor = plane_patch(-1, 5, -1, 5);
    ks_surface *wall = corner_wall(-1, 5, 5);
    ks_ob *srfs0[2] = {ob(floor), nullptr}, *srfs1[1] = {ob(wall)};
    int flips0[2] = {0, 2}, flips1[1] = {0};
    ks_curve *c0 = nullptr, *c1 = nullptr;
    InitInput()
    {
        srfs0[1] = ob(plane_patch(-1, 5, -1, 5, 3));
        double a[3] = {1, 0, 0}, b[3] = {1, 4, 0}, uva[2], uvb[2];
        ks_close_point(ob(floor), a, uva);
        ks_close_point(ob(floor), b, uvb);
        c0 = ks_crv_bs(ks_bs_line_t2pt(0, 4, uva, uvb, 2));
        double p[3] = {0, 0, 1}, q[3] = {0, 4, 1};
        ks_close_point(ob(wall), p, uva);
        ks_close_point(ob(wall), q, uvb);
        c1 = ks_crv_bs(ks_bs_line_t2pt(0, 4, uva, uvb, 2));
    }
    ~InitInput()
    {
        for (ks_ob *o : {srfs0[0], srfs0[1], srfs1[0], ob(c0), ob(c1)})
            if (o)
                ks_delete(&o);
    }
    int run(as_msf_header **out, const int *idx0 = nullptr, double tol = kTol)
    {
        static const int zero[1] = {0};
        ks_curve *p0[1] = {c0}, *p1[1] = {c1};
        const int req[3] = {1, 0, 2};
        const double params[2] = {0, 0};
        return as_msf_init_eAlign(2, srfs0, flips0, 1, srfs1, flips1, 1, idx0 ? idx0 : zero, p0, 1,
                                  zero, p1, tol, 0.01, req, 2, params, 1, 0, 0, 2 * tol, 10, 50, 3,
                                  1, out);
    }
};

} // namespace

TEST(MsfEndAlignment, InitialiserBuildsTheTemporaryHeader)
{
    InitInput in;
    as_msf_header *T = nullptr;
    ASSERT_EQ(in.run(&T), 0);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->one_rail, 1);
    EXPECT_EQ(T->rail_kind, 0);
    EXPECT_EQ(T->ext_ends, 0);
    EXPECT_EQ(T->multiSrf[0]->count, 1); // the surface flagged 2 is left out
    EXPECT_EQ(T->multiSrf[0]->head->owned, 0);
    EXPECT_EQ(T->multiSrf[1]->count, 1);
    ASSERT_NE(T->freeRail, nullptr);
    EXPECT_EQ(T->freeRail->align, 1);
    EXPECT_EQ(T->freeRail->align_req[0], 1);
    EXPECT_EQ(T->freeRail->align_req[2], 2);
    EXPECT_EQ(T->freeRail->side0, 5);
    EXPECT_EQ(T->freeRail->side1, 5);
    EXPECT_EQ(T->freeRail->count0, 1);
    EXPECT_EQ(T->freeRail->count1, 1);
    EXPECT_NE(T->freeRail->pieces0->pcrv, in.c0); // a copy
    EXPECT_EQ(T->xsect_type, 2);
    EXPECT_EQ(T->fit_n_max, 50);
    EXPECT_EQ(T->fit_tol, 2 * kTol);
    // The rails as given: side 1's point at u faces side 0's.
    double P[3], Tn[3], N[3], Q[3];
    ASSERT_EQ(as_msf_align_frame(T, 0, 1.5, P, Tn, N), 0);
    ASSERT_EQ(as_msf_align_frame(T, 1, 1.5, Q, Tn, N), 0);
    EXPECT_NEAR(P[1], 1.5, 1e-12);
    EXPECT_NEAR(Q[1], 1.5, 1e-12);
    as_msf_header_dbl(&T);
}

TEST(MsfEndAlignment, InitialiserRefusesBadInput)
{
    InitInput in;
    as_msf_header *T = reinterpret_cast<as_msf_header *>(&in); // overwritten
    const int on_left_out[1] = {1}, outside[1] = {2};
    EXPECT_EQ(in.run(&T, on_left_out), -1);
    EXPECT_EQ(T, nullptr);
    EXPECT_EQ(in.run(&T, outside), -1);
    EXPECT_EQ(T, nullptr);
    EXPECT_EQ(in.run(&T, nullptr, NAN), -1);
    EXPECT_EQ(T, nullptr);
    EXPECT_EQ(in.run(nullptr), -1);
}

TEST(MsfEndAlignment, InitialiserRefusedAllocationsLeakNothing)
{
    long total = 0;
    {
        KsCountingMemory mem;
        InitInput in;
        as_msf_header *T = nullptr;
        const long before = mem.allocations();
        ASSERT_EQ(in.run(&T), 0);
        total = mem.allocations() - before;
        as_msf_header_dbl(&T);
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; ++k) {
        KsCountingMemory mem;
        const size_t live = mem.live();
        {
            InitInput in;
            as_msf_header *T = nullptr;
            mem.fail_once(k);
            const int r = in.run(&T);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (refused) {
                EXPECT_EQ(r, -1) << k;
                EXPECT_EQ(T, nullptr) << k;
            }
            as_msf_header_dbl(&T);
        }
        EXPECT_EQ(mem.live(), live) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

// ------------------------------------------------------------ entry point

namespace {

bool same_surfaces(ks_srfs_list *a, ks_srfs_list *b)
{
    if (!a || !b || a->n != b->n)
        return false;
    for (ks_srfs *x = a->srfs0, *y = b->srfs0; x || y; x = x->next, y = y->next) {
        if (!x || !y || x->srf == y->srf)
            return false;
        for (double s : {0.0, 0.3, 1.0})
            for (double t : {0.0, 0.5, 1.0}) {
                double d[4], P[3], Q[3];
                ks_domain(ob(x->srf), d);
                const double u = d[0] + s * (d[2] - d[0]), v = d[1] + t * (d[3] - d[1]);
                if (ks_eval2_0(u, v, ob(x->srf), P) < 0 || ks_eval2_0(u, v, ob(y->srf), Q) < 0 ||
                    dist(P, Q) > 1e-12)
                    return false;
            }
    }
    return true;
}

// Largest departure of the surfaces from the corner's round of radius 1
// about x = z = 1, and from the slab 0 <= y <= ymax (21 x 21 samples each).
double round_error(const ks_srfs_list *l, double ymax)
{
    double worst = 0.0;
    int n = 0;
    for (const ks_srfs *c = l ? l->srfs0 : nullptr; c; c = c->next, ++n) {
        double d[4];
        EXPECT_EQ(ks_domain(ob(c->srf), d), 0);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                double P[3];
                EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 20.0,
                                     d[1] + (d[3] - d[1]) * j / 20.0, ob(c->srf), P),
                          0);
                worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1.0, P[2] - 1.0) - 1.0));
                worst = std::fmax(worst, std::fmax(P[0] - 1.0, P[2] - 1.0));
                worst = std::fmax(worst, std::fmax(-P[1], P[1] - ymax));
            }
    }
    return n > 0 ? worst : INFINITY;
}

} // namespace

TEST(MsfEndAlignment, TubesAndRailWallsAreNotAligned)
{
    for (int kind : {1, 2}) {
        as_msf_header *h = tube_header(5, 0.5);
        ASSERT_NE(h, nullptr);
        h->rail_kind = kind;
        // Even with fitted surfaces.
        h->filSrfs = ks_bld_srfl(plane_patch(0, 1, 0, 1));
        ks_srfs_list *out = reinterpret_cast<ks_srfs_list *>(h); // overwritten
        const int req[3] = {1, 0, 1};
        EXPECT_EQ(as_msf_eAlign(h, req, 3, 1, &out), -1) << kind;
        EXPECT_EQ(out, nullptr);
        as_msf_header_dbl(&h);
    }
    ks_srfs_list *out = nullptr;
    const int req[3] = {0, 0, 0};
    EXPECT_EQ(as_msf_eAlign(nullptr, req, 3, 1, &out), -1);
    as_msf_header *h = corner_header(5);
    EXPECT_EQ(as_msf_eAlign(h, req, 3, 1, &out), -1); // nothing fitted
    EXPECT_EQ(out, nullptr);
    as_msf_header_dbl(&h);
}

// Nothing requested: the answer is the refit's and the result a copy of
// the fillet surfaces.
TEST(MsfEndAlignment, NothingToAlignAnswersTheRefitsCopy)
{
    as_msf_header *h = corner_header(6);
    ASSERT_NE(h, nullptr);
    int lim = 0;
    ASSERT_EQ(as_msf_fit_srf(h, 0, 0, h->fit_tol, 10, 100, 3, 1, 1, &lim), 1);
    h->fit_deg = 3;
    h->fit_cont = 1;
    ks_srfs_list *kept = h->filSrfs;
    const int req[3] = {0, 0, 0};
    ks_srfs_list *out = nullptr;
    EXPECT_EQ(as_msf_eAlign(h, req, 3, 1, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(h->filSrfs, kept); // same settings: nothing refitted
    EXPECT_TRUE(same_surfaces(out, h->filSrfs));
    EXPECT_EQ(h->multiSrf[0]->count, 1);
    EXPECT_EQ(h->multiSrf[1]->count, 1);
    free_ob(out);

    // (0, 2, 0) is nothing to align as well.
    const int req2[3] = {0, 2, 0};
    out = nullptr;
    EXPECT_EQ(as_msf_eAlign(h, req2, 3, 1, &out), 0);
    EXPECT_TRUE(same_surfaces(out, h->filSrfs));
    free_ob(out);
    as_msf_header_dbl(&h);
}

TEST(MsfEndAlignment, AlignedEndsNeedTheSectionConstruction)
{
    // The corner fillet rebuilt whole with chord ends: the end sections run
    // straight across between facing contact points.
    as_msf_header *h = corner_header(6);
    int lim = 0;
    ASSERT_EQ(as_msf_fit_srf(h, 0, 0, h->fit_tol, 10, 100, 3, 1, 1, &lim), 1);
    const int req[3] = {2, 1, 2};
    ks_srfs_list *out = nullptr;
    ASSERT_EQ(as_msf_eAlign(h, req, 3, 1, &out), 0);
    ASSERT_NE(out, nullptr);
    // Chord ends: the first section runs from (1, 0, 0) to (0, 0, 1).
    double d[4], P[3], Q[3];
    ks_domain(ob(out->srfs0->srf), d);
    ks_eval2_0(d[0], d[1], ob(out->srfs0->srf), P);
    ks_eval2_0(d[0], d[3], ob(out->srfs0->srf), Q);
    EXPECT_NEAR(P[1], Q[1], 1e-3);
    // Rebuilt, the fillet is still the round over the rails' length.
    EXPECT_LE(round_error(out, 5.0), 1e-3);
    free_ob(out);
    as_msf_header_dbl(&h);
}

// ------------------------------------------------------------ per-end passes

namespace {

// The corner fillet fitted, then cut into `pieces` surfaces of equal u
// length (the header keeps them in order).
as_msf_header *corner_pieces(int pieces)
{
    as_msf_header *h = corner_header(6);
    int lim = 0;
    if (!h || as_msf_fit_srf(h, 0, 0, h->fit_tol, 10, 100, 3, 1, 1, &lim) != 1)
        return h;
    ks_surface *s = h->filSrfs->srfs0->srf;
    h->filSrfs->srfs0->srf = nullptr;
    ks_srfs_list *l = h->filSrfs;
    ks_db_srfs(&l->srfs0);
    l->n = 0;
    l->srfs = nullptr;
    double d[4];
    ks_domain(ob(s), d);
    for (int k = 1; k < pieces; ++k) {
        ks_surface *right = nullptr;
        ks_srf_div(d[0] + (d[2] - d[0]) * k / pieces, 1, &s, &right);
        ks_srfl_app_srf(l, s);
        s = right;
    }
    ks_srfl_app_srf(l, s);
    return h;
}

std::vector<std::vector<double>> column_points(ks_surface *s, bool last)
{
    ks_snode *n = s->node0;
    if (last)
        while (n->unext && n->unext->Pw)
            n = n->unext;
    std::vector<std::vector<double>> v;
    for (; n && n->Pw; n = n->vnext)
        v.push_back({n->Pw[0], n->Pw[1], n->Pw[2]});
    return v;
}

} // namespace

TEST(MsfEndAlignment, OneSurfaceIsRebuiltWhole)
{
    as_msf_header *h = corner_pieces(1);
    ASSERT_NE(h->filSrfs, nullptr);
    ks_srfs_list *kept = h->filSrfs;
    const int req[3] = {1, 0, 0};
    ks_srfs_list *out = nullptr;
    ASSERT_EQ(as_msf_eAlign(h, req, 3, 1, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(h->filSrfs, kept);
    EXPECT_NE(out->srfs0->srf, kept->srfs0->srf);
    EXPECT_LE(round_error(out, 5.0), 1e-3);
    free_ob(out);
    as_msf_header_dbl(&h);
}

// Both ends requested on two and on three fillet surfaces: the ends are
// replaced and stitched to their neighbours, a middle surface stays apart
// from its moved boundary columns.
TEST(MsfEndAlignment, EndPassesAreStitchedToTheirNeighbours)
{
    for (int pieces : {2, 3}) {
        as_msf_header *h = corner_pieces(pieces);
        ASSERT_EQ(h->filSrfs->n, pieces);
        const int req[3] = {2, 0, 2};
        ks_srfs_list *out = nullptr;
        const int r = as_msf_eAlign(h, req, 3, 1, &out);
        ASSERT_TRUE(r == 0 || r == 2) << r;
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->n, pieces);
        EXPECT_LE(round_error(out, 5.0), 1e-3) << pieces;
        std::vector<ks_surface *> s;
        for (ks_srfs *c = out->srfs0; c; c = c->next)
            s.push_back(c->srf);
        for (size_t k = 0; k + 1 < s.size(); ++k) {
            const auto a = column_points(s[k], true), b = column_points(s[k + 1], false);
            if (a.size() != b.size())
                continue;
            for (size_t i = 0; i < a.size(); ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(a[i][j], b[i][j]) << pieces << " " << k << " " << i;
        }
        if (pieces == 3) {
            // The middle keeps its inner columns.
            ks_surface *old = h->filSrfs->srfs0->next->srf;
            ks_snode *x = old->node0->unext, *y = s[1]->node0->unext;
            for (; x && x->Pw && x->unext && x->unext->Pw; x = x->unext, y = y->unext)
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(x->Pw[j], y->Pw[j]);
        }
        free_ob(out);
        as_msf_header_dbl(&h);
    }
}

// Every allocation of a per-end alignment refused in turn (the trim curves,
// the alignment record, the temporary header, the pairing): whatever the
// answer, once the result and the header are freed nothing is left, and
// the header's side lists are as they were.
TEST(MsfEndAlignment, RefusedAllocationsLeakNothing)
{
    const int req[3] = {2, 0, 2};
    long total = 0;
    {
        KsCountingMemory mem;
        as_msf_header *h = corner_pieces(2);
        ASSERT_NE(h->filSrfs, nullptr);
        ks_srfs_list *out = nullptr;
        const long before = mem.allocations();
        as_msf_eAlign(h, req, 3, 1, &out);
        total = mem.allocations() - before;
        free_ob(out);
        as_msf_header_dbl(&h);
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; k += k < 50 ? 1 : total / 40 + 1) {
        KsCountingMemory mem;
        const size_t live = mem.live();
        {
            as_msf_header *h = corner_pieces(2);
            ks_srfs_list *out = nullptr;
            mem.fail_once(k);
            const int r = as_msf_eAlign(h, req, 3, 1, &out);
            mem.fail_from(-1);
            if (r >= 0) {
                EXPECT_NE(out, nullptr) << k;
            }
            EXPECT_EQ(h->multiSrf[0]->count, 1) << k;
            EXPECT_EQ(h->multiSrf[1]->count, 1) << k;
            free_ob(out);
            as_msf_header_dbl(&h);
        }
        EXPECT_EQ(mem.live(), live) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

// A floor given as an (untrimmed) face: its contact curve is cut back to
// the face, which keeps it whole, and the alignment goes as far as with
// the bare surface.
TEST(MsfEndAlignment, ContactCurvesOnFacesAreCutToTheFace)
{
    int answers[2] = {0, 0};
    for (int as_face = 0; as_face < 2; ++as_face) {
        as_msf_header *h = corner_pieces(2);
        ASSERT_NE(h->filSrfs, nullptr);
        if (as_face) {
            as_msf_multiSrf_srf *m = h->multiSrf[0]->head;
            ks_face *f = ks_face_srf(reinterpret_cast<ks_surface *>(m->srf));
            ASSERT_NE(f, nullptr);
            m->srf = ob(f);
        }
        const int req[3] = {2, 0, 2};
        ks_srfs_list *out = nullptr;
        answers[as_face] = as_msf_eAlign(h, req, 3, 1, &out);
        EXPECT_NE(answers[as_face], -1) << as_face;
        EXPECT_NE(out, nullptr);
        free_ob(out);
        as_msf_header_dbl(&h);
    }
    EXPECT_EQ(answers[0], answers[1]);
}
