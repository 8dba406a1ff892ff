// Free-rail synchronisation: after it equal rail parameters mean facing
// points.  Rails on two parallel planes one unit apart face each other
// exactly where their x and y agree, which is the truth checked here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/free_rail_sync.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/list/curve_surface_lists.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

using namespace msftest;

namespace {

// Builds pairs of rails in the parameter planes of two parallel patches, runs the synchronisation
// in its three forms (plain, from parameter pairs, from profile curves) and checks parameters,
// ring structure and points afterwards. TwoPlanes holds the header that the rails, profile data
// and results hang on; chain lays the rails, and point and worst_gap evaluate them. Profiles have
// to be attached before the call that reads them. The refused-memory tests repeat one call with a
// different allocation refused each time, and read the live count only once the fixture is
// destroyed, so that whatever is still counted is a leak.
ks_curve *uv_line(double t0, double t1, double a0, double a1, double b0, double b1)
{
    const double A[2] = {a0, a1}, B[2] = {b0, b1};
    return ks_crv_bs(ks_bs_line_t2pt(t0, t1, A, B, 2));
}

// Side 0 on the plane z = 0, side 1 on z = 1, both over [0, 4] x [0, 2].
struct TwoPlanes {
    as_msf_header *h = nullptr;
    as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
    TwoPlanes(int match_ends = 0, int end_close_mode = 1, int lead_side = 1, int close_mode = 1)
    {
        // The order matters: the members m0 and m1 are looked up after their surfaces are added,
        // and the free rail has to be initialised before chain can add pieces to it.
        h = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 4, 0, 2)), 0, 1, 0);
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 4, 0, 2, 1.0)), 1, 1, 0);
        m0 = last_member(h, 0);
        m1 = last_member(h, 1);
        as_msf_freeRail_init(h, 0, 0, 0, nullptr, lead_side, close_mode, match_ends,
                             end_close_mode);
    }
    // Frees the header and, with it, the pieces and profile data attached by the tests; the leak
    // checks depend on this running before the live count is read.
    ~TwoPlanes() { as_msf_header_dbl(&h); }
    // A chain of straight pieces through the uv points, piece k over
    // [t[k], t[k + 1]].
    void chain(int side, const std::vector<std::vector<double>> &uv, const std::vector<double> &t)
    {
        // Makes one piece fewer than there are points, so t needs at least as many entries as uv.
        // The five points of kSquare0 give four pieces, the last ending where the first began.
        for (size_t k = 0; k + 1 < uv.size(); ++k)
            as_msf_add_freeRail_piece(h, side, 0, side ? m1 : m0,
                                      uv_line(t[k], t[k + 1], uv[k][0], uv[k][1], uv[k + 1][0],
                                              uv[k + 1][1]));
    }
    void point(int side, double u, double P[3])
    {
        double T[3];
        // The return code is not looked at. The NaN start values make a direct EXPECT_NEAR on P
        // fail if the evaluation writes nothing, instead of comparing leftovers.
        P[0] = P[1] = P[2] = NAN;
        as_msf_eval_freeRail(h, u, side, P, T);
    }
    // Largest horizontal gap between the rails' points at equal parameters.
    double worst_gap(double a, double b, int n = 200)
    {
        double worst = 0;
        // Samples n + 1 parameters with both ends included: over [0, 4] with n = 200 the step is
        // 0.02.
        for (int i = 0; i <= n; ++i) {
            const double u = a + (b - a) * i / n;
            double P[3], Q[3];
            point(0, u, P);
            point(1, u, Q);
            // Only x and y enter, because the planes are one unit apart in z and facing points
            // differ by exactly that.
            worst = std::fmax(worst, std::hypot(P[0] - Q[0], P[1] - Q[1]));
        }
        return worst;
    }
    // Pieces of a side follow each other without gaps.
    void expect_contiguous(int side)
    {
        as_msf_freeRail_piece *head = side ? h->freeRail->pieces1 : h->freeRail->pieces0;
        const int n = side ? h->freeRail->count1 : h->freeRail->count0;
        // The pieces form a ring, so the count and not a null pointer ends the walk.
        as_msf_freeRail_piece *p = head;
        double prev = NAN;
        for (int i = 0; i < n; ++i, p = p->next) {
            double d[2];
            ASSERT_EQ(ks_domain(ob(p->pcrv), d), 0);
            // The first piece has no predecessor to compare with. The join from the last piece
            // back to the first is left out too, since on a closed rail the parameter jumps there
            // from the end to the start.
            if (i > 0) {
                EXPECT_NEAR(d[0], prev, 1e-9) << side << " " << i;
            }
            prev = d[1];
        }
        // After count steps the walk has to be back at the head, otherwise the stored count and
        // the ring disagree. With no pieces this holds trivially.
        EXPECT_EQ(p, head);
    }
    std::vector<int> spline_counts(int side)
    {
        // Holds the number of splines of each piece in ring order. Comparing two such vectors
        // shows both an added break inside a piece and a change in the number of pieces.
        std::vector<int> n;
        as_msf_freeRail_piece *p = side ? h->freeRail->pieces1 : h->freeRail->pieces0;
        const int count = side ? h->freeRail->count1 : h->freeRail->count0;
        for (int i = 0; i < count; ++i, p = p->next)
            n.push_back(p->pcrv->nbs);
        return n;
    }
};

ks_cp_list *values(const std::vector<double> &v)
{
    // A list of one-dimensional points, one per parameter value. The caller keeps ownership and
    // releases it with free_list, also after a synchronisation has used it.
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, 1);
    for (double x : v)
        ks_cpl_app_pt(l, &x, 1);
    return l;
}

void free_list(ks_cp_list *l)
{
    // ks_delete takes the address of a generic object pointer, hence the local variable; the
    // caller's own pointer is left dangling.
    ks_ob *o = ob(l);
    ks_delete(&o);
}

// Repeating the first corner closes the rail. The sides have length 1, so with the parameters 0,
// 1, 2, 3, 4 the rail runs at unit speed.
const std::vector<std::vector<double>> kSquare0 = {
    {0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}, {0.5, 0.5}};
// The same square from another corner, drawn the other way round and with
// uneven parameter lengths.
const std::vector<std::vector<double>> kSquare1 = {
    {1.5, 1.5}, {1.5, 0.5}, {0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}};

} // namespace

TEST(MsfFreeRailSync, OppositeOpenRailsReverseSideOne)
{
    TwoPlanes tp;
    // Side 0 has x = u throughout. Side 1 starts at x = 4 and comes back, its pieces covering x
    // from 4 to 3 over [0, 1] and from 3 to 0 over [1, 4].
    tp.chain(0, {{0, 0.5}, {2, 0.5}, {4, 0.5}}, {0, 2, 4});
    tp.chain(1, {{4, 0.5}, {3, 0.5}, {0, 0.5}}, {0, 1, 4});
    // In the ring the head's prev is the last piece. It is noted before the call because reversing
    // the rail must make this same object the head: the pieces are relinked, not replaced.
    as_msf_freeRail_piece *old_last = tp.h->freeRail->pieces1->prev;
    as_msf_freeRail_sync(tp.h);
    EXPECT_EQ(tp.h->freeRail->pieces1, old_last);
    EXPECT_EQ(tp.h->freeRail->u0, 0.0);
    EXPECT_EQ(tp.h->freeRail->u1, 4.0);
    tp.expect_contiguous(0);
    tp.expect_contiguous(1);
    // Turned round, side 1 runs from 0 to 3 over [0, 3] and on to 4 over [3, 4], so x = u holds on
    // both sides.
    EXPECT_LT(tp.worst_gap(0, 4), 1e-9);
}

TEST(MsfFreeRailSync, OpenRailEndsMatchedByExtensionMode)
{
    // Side 0 covers x from 0 to 4, side 1 only from 1 to 4. Matching with ext_ends 0 cuts the
    // common range to the overlap [1, 4]; the other two cases keep the range starting at 0.
    struct Case {
        int match, ext_ends;
        double u0;
    } cases[] = {{1, 0, 1.0}, {1, 2, 0.0}, {0, 0, 0.0}};
    for (const Case &c : cases) {
        TwoPlanes tp(c.match, 1);
        // This is a field of the header, not an argument of the fixture, and has to be set before
        // the synchronisation reads it.
        tp.h->ext_ends = c.ext_ends;
        tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
        tp.chain(1, {{1, 0.5}, {4, 0.5}}, {0, 3});
        as_msf_freeRail_sync(tp.h);
        EXPECT_NEAR(tp.h->freeRail->u0, c.u0, 1e-9) << c.match << " " << c.ext_ends;
        EXPECT_NEAR(tp.h->freeRail->u1, 4.0, 1e-9);
        double d[2];
        ks_domain(ob(tp.h->freeRail->pieces1->pcrv), d);
        if (c.match && c.ext_ends == 0) {
            // Side 1 mapped so that it faces side 0 over its own extent.
            EXPECT_NEAR(d[0], 1.0, 1e-6);
            EXPECT_LT(tp.worst_gap(1, 4), 1e-6);
        } else {
            // Only the proportional layout: with the start kept (2) only
            // the far ends are compared, and they already face.
            EXPECT_EQ(d[0], 0.0);
            EXPECT_EQ(d[1], 4.0);
        }
    }
}

TEST(MsfFreeRailSync, OnePairShiftsWithoutScaling)
{
    TwoPlanes tp;
    tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
    tp.chain(1, {{0, 0.5}, {1, 0.5}, {4, 0.5}}, {0, 1.5, 4});
    // The single pair says that side 1's parameter 3 belongs to side 0's parameter 1, a shift by
    // -2. One pair fixes no scale, so the pieces keep their lengths 1.5 and 2.5: [0, 1.5] becomes
    // [-2, -0.5] and [1.5, 4] becomes [-0.5, 2].
    ks_cp_list *A = values({1.0}), *B = values({3.0});
    ASSERT_EQ(as_msf_freeRail_sync_to_uPairs(tp.h, A, B), 0);
    as_msf_freeRail_piece *p = tp.h->freeRail->pieces1;
    double d[2];
    ks_domain(ob(p->pcrv), d);
    EXPECT_DOUBLE_EQ(d[0], -2.0);
    EXPECT_DOUBLE_EQ(d[1], -0.5);
    ks_domain(ob(p->next->pcrv), d);
    EXPECT_DOUBLE_EQ(d[0], -0.5);
    EXPECT_DOUBLE_EQ(d[1], 2.0);
    // The rail's range stays that of side 0, although the shifted side 1 now ends at 2.
    EXPECT_EQ(tp.h->freeRail->u0, 0.0);
    EXPECT_EQ(tp.h->freeRail->u1, 4.0);
    free_list(A);
    free_list(B);
}

TEST(MsfFreeRailSync, PairsMapPiecewiseLinearly)
{
    TwoPlanes tp;
    tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
    tp.chain(1, {{0, 0.5}, {4, 0.5}}, {0, 8});
    // Side 1's parameter 8 x / 4 ... pairs where the rails face: side-0
    // parameter x, side-1 parameter 2 x.
    ks_cp_list *A = values({0.0, 1.0, 4.0}), *B = values({0.0, 2.0, 8.0});
    ASSERT_EQ(as_msf_freeRail_sync_to_uPairs(tp.h, A, B), 0);
    // Side 1 was one piece over [0, 8]. The inner pair splits it at 2, into [0, 2] mapped to [0,
    // 1] and [2, 8] mapped to [1, 4]; the outer pairs fall on its ends and split nothing.
    EXPECT_EQ(tp.h->freeRail->count1, 2);
    tp.expect_contiguous(1);
    EXPECT_LT(tp.worst_gap(0, 4), 1e-9);
    free_list(A);
    free_list(B);
    // Lists that do not pair up are refused.
    ks_cp_list *C = values({0.0, 1.0}), *D = values({0.0});
    EXPECT_EQ(as_msf_freeRail_sync_to_uPairs(tp.h, C, D), -1);
    EXPECT_EQ(as_msf_freeRail_sync_to_uPairs(tp.h, C, nullptr), -1);
    ks_cp_list *E = values({1.0, 0.0});
    EXPECT_EQ(as_msf_freeRail_sync_to_uPairs(tp.h, C, E), -1);
    free_list(C);
    free_list(D);
    free_list(E);
}

TEST(MsfFreeRailSync, ClosedRailsFaceAndRepeatedCallsAddNoBreaks)
{
    TwoPlanes tp(0, 1, 1, 1);
    tp.chain(0, kSquare0, {0, 1, 2, 3, 4});
    // Side 0's start corner (0.5, 0.5) lies at parameter 5 of side 1, which runs the other way.
    // Facing therefore needs a reversal, a moved start and a separate scale for each side of the
    // square, as side 1's sides take 2, 3, 1 and 1 units.
    tp.chain(1, kSquare1, {0, 2, 5, 6, 7});
    as_msf_freeRail_sync(tp.h);
    EXPECT_EQ(tp.h->freeRail->u0, 0.0);
    EXPECT_NEAR(tp.h->freeRail->u1, 4.0, 1e-12);
    EXPECT_LT(tp.worst_gap(0, 4), 1e-6);
    tp.expect_contiguous(0);
    tp.expect_contiguous(1);
    // The counts are taken after the first call, which may have to add breaks. Later calls find
    // rails that already face, and if each still split something the spline counts would grow with
    // every call.
    const std::vector<int> n0 = tp.spline_counts(0), n1 = tp.spline_counts(1);
    for (int k = 0; k < 20; ++k)
        as_msf_freeRail_sync(tp.h);
    EXPECT_EQ(tp.spline_counts(0), n0);
    EXPECT_EQ(tp.spline_counts(1), n1);
    EXPECT_LT(tp.worst_gap(0, 4), 1e-6);
}

TEST(MsfFreeRailSync, NothingWithoutPieces)
{
    TwoPlanes tp;
    as_msf_freeRail_sync(tp.h);
    // Without pieces there is no domain to take over, and the range reads [0, 1] after the call.
    EXPECT_EQ(tp.h->freeRail->u0, 0.0);
    EXPECT_EQ(tp.h->freeRail->u1, 1.0);
    // A null header has to be tolerated; returning at all is the check.
    as_msf_freeRail_sync(nullptr);
}

// Refused allocations during a synchronisation: it reports nothing, but
// leaves both rails whole (pieces following each other, every point on its
// square) and leaks nothing.
TEST(MsfFreeRailSync, RefusedMemoryLeavesValidRails)
{
    // A first run without refusals counts the allocations of the synchronisation alone, leaving
    // out those of the setup. It bounds the loop below.
    long total = 0;
    {
        KsCountingMemory mem;
        TwoPlanes tp(0, 1, 1, 1);
        tp.chain(0, kSquare0, {0, 1, 2, 3, 4});
        tp.chain(1, kSquare1, {0, 2, 5, 6, 7});
        const long before = mem.allocations();
        as_msf_freeRail_sync(tp.h);
        total = mem.allocations() - before;
    }
    // Refuses each of the first 60 allocations in turn and then only samples, to limit the running
    // time. With a total of 1000 the step becomes 26, which makes 97 runs in place of 1000.
    for (long k = 0; k < total; k += k < 60 ? 1 : total / 40 + 1) {
        KsCountingMemory mem;
        {
            TwoPlanes tp(0, 1, 1, 1);
            tp.chain(0, kSquare0, {0, 1, 2, 3, 4});
            tp.chain(1, kSquare1, {0, 2, 5, 6, 7});
            // Armed only after both rails are laid, so that the refusal hits the synchronisation
            // and not the setup.
            mem.fail_once(k);
            as_msf_freeRail_sync(tp.h);
            // Refusals are ended before the checks, so that evaluating the rails is not disturbed
            // by them.
            mem.fail_from(-1);
            tp.expect_contiguous(0);
            tp.expect_contiguous(1);
            for (int side = 0; side < 2; ++side) {
                as_msf_freeRail_piece *p = side ? tp.h->freeRail->pieces1 : tp.h->freeRail->pieces0;
                const int n = side ? tp.h->freeRail->count1 : tp.h->freeRail->count0;
                for (int i = 0; i < n; ++i, p = p->next) {
                    double d[2], uv[2];
                    ks_domain(ob(p->pcrv), d);
                    // Five points per piece, both ends included, are tested in the parameter
                    // plane. Whether the sides face is not asked, because a refusal may have
                    // stopped the work before that.
                    for (int j = 0; j <= 4; ++j) {
                        ks_eval1_0(d[0] + (d[1] - d[0]) * j / 4, ob(p->pcrv), uv);
                        // A point passes if one of its coordinates is 0.5 or 1.5, which puts it on
                        // a line carrying a side of the square.
                        const bool on_x = std::fabs(uv[0] - 0.5) < 1e-9 || std::fabs(uv[0] - 1.5) < 1e-9;
                        const bool on_y = std::fabs(uv[1] - 0.5) < 1e-9 || std::fabs(uv[1] - 1.5) < 1e-9;
                        EXPECT_TRUE(on_x || on_y) << k << " " << side;
                    }
                }
            }
        }
        // Stands outside the inner block so that the header is already freed; mem itself has to
        // outlive the fixture for that.
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(MsfFreeRailSync, PairsUnderRefusedMemory)
{
    // The loop has no fixed bound: k grows until a run finishes without a refusal, which means
    // that k has passed the last allocation of the call.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            TwoPlanes tp;
            tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
            tp.chain(1, {{0, 0.5}, {4, 0.5}}, {0, 8});
            ks_cp_list *A = values({0.0, 1.0, 4.0}), *B = values({0.0, 2.0, 8.0});
            mem.fail_once(k);
            const int rc = as_msf_freeRail_sync_to_uPairs(tp.h, A, B);
            // Read directly after the call, so that it tells whether this synchronisation met a
            // refusal.
            const long refused = mem.refusals();
            mem.fail_from(-1);
            tp.expect_contiguous(1);
            // Only an undisturbed run must succeed and face. A run that absorbed a refusal and
            // returned 0 is held just to contiguous pieces and no leak.
            if (refused == 0) {
                EXPECT_EQ(rc, 0);
                EXPECT_LT(tp.worst_gap(0, 4), 1e-9);
                done = true;
            } else if (rc == -1) {
                // Side 1's parameters untouched: still twice side 0's.
                double P[3];
                // Side 1 reaches x = 4 at parameter 8, so parameter 6 gives x = 3. After the
                // mapping x would equal the parameter, so a failed call that had already changed
                // the rail would show here.
                tp.point(1, 6.0, P);
                EXPECT_NEAR(P[0], 3.0, 1e-9) << k;
            }
            free_list(A);
            free_list(B);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
    }
}

namespace {

// Straight profiles from side 0's rail (z = 0, y = 0.5) at x0 to side 1's
// (z = 1) at x1.
ks_crvs_list *profiles(const std::vector<std::pair<double, double>> &xs)
{
    ks_crvs_list *l = nullptr;
    ks_crvs *last = nullptr;
    for (const auto &x : xs) {
        const double A[3] = {x.first, 0.5, 0}, B[3] = {x.second, 0.5, 1};
        ks_curve *c = ks_crv_bs(ks_bs_line_t2pt(0, 1, A, B, 3));
        // The first curve creates the list. Later ones are linked behind the last node by a call
        // that is not given the list, so its count has to be raised by hand. An empty input
        // returns null.
        if (!l) {
            l = ks_bld_crvl(c);
            last = l->crvs0;
        } else {
            last = ks_bld_crvs(nullptr, last, c);
            ++l->n;
        }
    }
    return l;
}

std::vector<double> station_values(const as_msf_profile_data *pd)
{
    std::vector<double> v;
    // Profile data without stations gives an empty vector, which the callers' size checks then
    // report.
    for (ks_cpoint *c = pd->stations ? pd->stations->cp1 : nullptr; c; c = c->next)
        v.push_back(c->P[0]);
    return v;
}

} // namespace

TEST(MsfFreeRailSync, ProfilesPairTheRails)
{
    for (int reversed = 0; reversed < 2; ++reversed) {
        TwoPlanes tp;
        // Side 0 has x = u, so a station's value can be compared directly with the x at which its
        // profile starts.
        tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
        if (reversed)
            tp.chain(1, {{4, 0.5}, {0, 0.5}}, {0, 2});
        else
            tp.chain(1, {{0, 0.5}, {4, 0.5}}, {0, 2});
        // Slanted profiles: side 0 at x meets side 1 at x + 0.5 (x < 3.5).
        as_msf_init_profileDat(tp.h, 0, ob(profiles({{3, 3.5}, {0.5, 1}, {2, 2.5}})), 0, 0, 0, 0);
        // The profile ends x = 1, 2.5 and 3.5 lie at side 1's parameters 0.5, 1.25 and 1.75, or at
        // 1.5, 0.75 and 0.25 when it is drawn backwards. They must move to 0.5, 2 and 3, the
        // parameters of the profile starts on side 0.
        ASSERT_EQ(as_msf_freeRail_sync_to_profiles(tp.h), 0) << reversed;
        const as_msf_profile_data *pd = tp.h->profile;
        EXPECT_EQ(pd->closed, 0);
        const std::vector<double> st = station_values(pd);
        // The profiles were given in the order 3, 0.5, 2, while the stations must come out
        // increasing.
        ASSERT_EQ(st.size(), 3u);
        EXPECT_NEAR(st[0], 0.5, 1e-6);
        EXPECT_NEAR(st[1], 2.0, 1e-6);
        EXPECT_NEAR(st[2], 3.0, 1e-6);
        // The placed profiles follow the stations, unchanged lines.
        ks_crvs_list *pc = reinterpret_cast<ks_crvs_list *>(pd->prof_crvs);
        ASSERT_EQ(pc->n, 3);
        double P[3];
        ks_crvs *c = pc->crvs0;
        // Walks curves and stations together: the curve list must have been put into the same
        // order as the stations.
        for (int i = 0; i < 3; ++i, c = c->next) {
            ks_eval1_0(0.0, ob(c->crv), P);
            EXPECT_NEAR(P[0], st[i], 1e-6);
            EXPECT_EQ(c->crv->bs0->m, 1);
        }
        // At each station side 1's point is the profile's end.
        for (double x : st) {
            double Q[3];
            tp.point(1, x, Q);
            EXPECT_NEAR(Q[0], x + 0.5, 1e-6) << reversed;
        }
        tp.expect_contiguous(1);
    }
}

TEST(MsfFreeRailSync, ProfilesMadeCommonBeziers)
{
    TwoPlanes tp;
    tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
    tp.chain(1, {{0, 0.5}, {4, 0.5}}, {0, 4});
    // The fourth argument is 1 here and 0 in the test before, where the profiles stay the lines
    // they were built as. Here each one must become a single spline of the same form.
    as_msf_init_profileDat(tp.h, 0, ob(profiles({{1, 1}, {3, 3}})), 1, 0, 0, 0);
    ASSERT_EQ(as_msf_freeRail_sync_to_profiles(tp.h), 0);
    ks_crvs_list *pc = reinterpret_cast<ks_crvs_list *>(tp.h->profile->prof_crvs);
    for (ks_crvs *c = pc->crvs0; c; c = c->next) {
        ASSERT_EQ(c->crv->nbs, 1);
        EXPECT_EQ(c->crv->bs0->m, 3);
        EXPECT_EQ(c->crv->bs0->n, 1);
        double P0[3], P[3];
        // The start point supplies the x to compare with, so the loop serves the profile at 1 and
        // the one at 3 alike.
        ks_eval1_0(0.0, ob(c->crv), P0);
        for (int i = 0; i <= 10; ++i) {
            // Changing the form must not change the shape: x and y stay constant along the line.
            // For z only the end is checked, so the progress in between is left open.
            ks_eval1_0(i / 10.0, ob(c->crv), P);
            EXPECT_NEAR(P[0], P0[0], 1e-9);
            EXPECT_NEAR(P[1], 0.5, 1e-9);
        }
        ks_eval1_0(1.0, ob(c->crv), P);
        EXPECT_NEAR(P[2], 1.0, 1e-12);
    }
}

TEST(MsfFreeRailSync, ProfileEndOffTheRailFails)
{
    TwoPlanes tp;
    tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
    tp.chain(1, {{0, 0.5}, {4, 0.5}}, {0, 4});
    // The second profile ends at x = 6, but side 1 stops at x = 4, so no rail parameter belongs to
    // that end and the whole call fails.
    as_msf_init_profileDat(tp.h, 0, ob(profiles({{1, 1}, {2, 6}})), 0, 0, 0, 0);
    EXPECT_EQ(as_msf_freeRail_sync_to_profiles(tp.h), -1);
    // A header with neither pieces nor profiles is refused in the same way.
    TwoPlanes none;
    EXPECT_EQ(as_msf_freeRail_sync_to_profiles(none.h), -1);
}

TEST(MsfFreeRailSync, ProfilesUnderRefusedMemory)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            TwoPlanes tp;
            tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
            tp.chain(1, {{0, 0.5}, {4, 0.5}}, {0, 2});
            // Attached before the refusal is armed. The conversion of the profiles is switched on,
            // so that its allocations are among those refused.
            as_msf_init_profileDat(tp.h, 0, ob(profiles({{3, 3.5}, {1, 1.5}})), 1, 0, 0, 0);
            mem.fail_once(k);
            const int rc = as_msf_freeRail_sync_to_profiles(tp.h);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            tp.expect_contiguous(1);
            if (refused == 0) {
                EXPECT_EQ(rc, 0);
                done = true;
            }
            // Success after an absorbed refusal still has to be complete: both profiles must have
            // their station.
            if (rc == 0) {
                EXPECT_EQ(station_values(tp.h->profile).size(), 2u) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
    }
}

TEST(MsfFreeRailSync, ProfilesOnClosedRails)
{
    TwoPlanes tp;
    // Both squares seamed in the middle of a side, so the seams are smooth.
    tp.chain(0, {{1, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}, {0.5, 0.5}, {1, 0.5}},
             {0, 0.5, 1.5, 2.5, 3.5, 4});
    tp.chain(1, {{1.5, 1}, {1.5, 1.5}, {0.5, 1.5}, {0.5, 0.5}, {1.5, 0.5}, {1.5, 1}},
             {0, 1, 3, 5, 7, 8});
    ks_crvs_list *l = nullptr;
    ks_crvs *last = nullptr;
    // The profiles stand upright, with the same x and y at both ends. On side 0 they sit at the
    // original parameters 1, 3 and 2, so they are not given in rail order.
    const double at[3][2] = {{1.5, 1.0}, {0.5, 1.0}, {1.0, 1.5}};
    for (const auto &xy : at) {
        const double A[3] = {xy[0], xy[1], 0}, B[3] = {xy[0], xy[1], 1};
        ks_curve *c = ks_crv_bs(ks_bs_line_t2pt(0, 1, A, B, 3));
        if (!l) {
            l = ks_bld_crvl(c);
            last = l->crvs0;
        } else {
            last = ks_bld_crvs(nullptr, last, c);
            ++l->n;
        }
    }
    as_msf_init_profileDat(tp.h, 0, ob(l), 0, 0, 0, 0);
    ASSERT_EQ(as_msf_freeRail_sync_to_profiles(tp.h), 0);
    EXPECT_EQ(tp.h->profile->closed, 1);
    const std::vector<double> st = station_values(tp.h->profile);
    ASSERT_EQ(st.size(), 4u); // the first profile again at the rail's end
    // Compared exactly: the first and last stations have to be the rail's own end values, not
    // merely close to them.
    EXPECT_EQ(st.front(), tp.h->freeRail->u0);
    EXPECT_EQ(st.back(), tp.h->freeRail->u1);
    double P[3];
    // Side 0 was drawn from (1, 0.5), so finding (1.5, 1) here shows that the seam has moved to a
    // profile.
    tp.point(0, st.front(), P);
    EXPECT_NEAR(P[0], 1.5, 1e-6);
    EXPECT_NEAR(P[1], 1.0, 1e-6);
    // Facing is asked for at the stations only, the last of which repeats the first profile on the
    // far side of the seam.
    for (double x : st) {
        double Q[3];
        tp.point(0, x, P);
        tp.point(1, x, Q);
        EXPECT_NEAR(std::hypot(P[0] - Q[0], P[1] - Q[1]), 0.0, 1e-6) << x;
    }
    tp.expect_contiguous(0);
    tp.expect_contiguous(1);
}

TEST(MsfFreeRailSync, OpenEndMatchingUnderRefusedMemory)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            TwoPlanes tp(1, 1);
            tp.chain(0, {{0, 0.5}, {4, 0.5}}, {0, 4});
            tp.chain(1, {{1, 0.5}, {4, 0.5}}, {0, 3});
            mem.fail_once(k);
            as_msf_freeRail_sync(tp.h);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            tp.expect_contiguous(1);
            double d[2];
            // The start of side 1's single piece tells the two permitted outcomes apart: 1 when
            // the ends were matched, 0 when its [0, 3] was only stretched to [0, 4]. A mixture of
            // both would fail one of the branches.
            ks_domain(ob(tp.h->freeRail->pieces1->pcrv), d);
            // Either matched (side 1 facing side 0) or only laid out.
            if (std::fabs(d[0] - 1.0) < 1e-6) {
                EXPECT_LT(tp.worst_gap(1, 4), 1e-6) << k;
            } else {
                EXPECT_EQ(d[0], 0.0) << k;
                EXPECT_EQ(d[1], 4.0) << k;
            }
            // Falling back to the plain layout is accepted only after a refusal; the undisturbed
            // run, which also ends the loop, must have matched the ends.
            done = refused == 0;
            if (done) {
                EXPECT_NEAR(d[0], 1.0, 1e-6);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
    }
}
