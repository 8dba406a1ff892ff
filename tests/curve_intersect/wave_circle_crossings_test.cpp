// Cubic splines against circles without a caller's tolerance: the answers
// of the wave of 17 cubic spans against circles of several sizes and places
// (one crossing near each end, close pairs, none) and of a flat cubic span
// passing the top of a circle, pinned to 1e-12 against the answers the
// closed form gave before spans clear of the circle were skipped.  Every
// pinned point is also checked against the circle itself.  Without lock
// hooks the span pieces are kept for the rest of a call on the calling
// thread only: threads running at once give the answers of one alone, and a
// call gives back every block, also when an allocation is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/plain_curve_crossings.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/model/attributes.h"
#include "object/spline/spline_record.h"

namespace {

// The plane point (x, y) in dim coordinates: as it is in 2-D, turned by 0.7
// about the x axis in 3-D.
void place(double *Pw, int dim, double x, double y)
{
    if (dim == 2) {
        Pw[0] = x;
        Pw[1] = y;
        return;
    }
    Pw[0] = x;
    Pw[1] = y * std::cos(0.7);
    Pw[2] = y * std::sin(0.7);
}

// Clamped plane cubic over the breaks 0 .. 17 whose 20 control points
// alternate between shift - amp and shift + amp at x = 0 .. 19.
ks_curve *wave(double amp, double shift, int dim = 2)
{
    const int m = 3, npts = 20, n = npts - m;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, m, n, 0, 0, 1);
    ks_cnode *c = bs->node0;
    for (int i = 0; i < npts; ++i, c = c->next)
        place(c->Pw, dim, i, shift + amp * ((i % 2) ? 1.0 : -1.0));
    bs->next = bs->prev = bs;
    ks_set_form_bs_value(bs, 0);
    ks_curve *crv = ks_bld_crv(dim);
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

// One cubic span from (x0, y) to (x1, y) whose inner control points lie
// 0.01 higher: its top, at the middle, is y + 0.0075.
ks_curve *bump(double y, double x0, double x1)
{
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    ks_cnode *c = bs->node0;
    for (int i = 0; i < 4; ++i, c = c->next) {
        c->Pw[0] = x0 + (x1 - x0) * i / 3.0;
        c->Pw[1] = y + ((i == 1 || i == 2) ? 0.01 : 0.0);
    }
    bs->next = bs->prev = bs;
    ks_set_form_bs_value(bs, 0);
    ks_curve *crv = ks_bld_crv(2);
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

// The circle of centre (cx, cy) and radius r as four rational quarter arcs
// on [0, 4], circle type.
ks_curve *circle(double cx, double cy, double r, int dim = 2)
{
    static const double cs[9][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1}, {-1, 0},
                                    {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double knots[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, KS_CIRCLE, 2, 7, 1, -2);
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    for (int i = 0; i < 10; ++i, c = c->next) {
        if (i > 0 && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, c->prev);
        else
            ks_cnode_bld_t(c, knots[i]);
    }
    c = bs->node0;
    const double h = std::sqrt(0.5);
    for (int i = 0; i < 9; ++i, c = c->next) {
        place(c->Pw, dim, cx + r * cs[i][0], cy + r * cs[i][1]);
        c->Pw[dim] = (i % 2) ? h : 1.0;
    }
    bs->next = bs->prev = bs;
    ks_curve *crv = ks_bld_crv(dim);
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

struct Rec {
    double s, t, x, y;
    int flag;
};

struct Case {
    const char *name;
    bool wave_curve;     // the wave (amp, shift) or the bump at height shift
    double amp, shift;
    double cx, cy, r;
    bool swap;           // the circle is the header's curve A
    std::vector<Rec> want;
};

const std::vector<Case> kCases = {
    {"wave, circle about its middle",
     true, 1.0, 0.0, 9.5, 0.05, 6.0, false,
     {{2.5002100914517307, 2.0059071814614189, 3.5002100914517307, -0.00021009143936649548, 0},
      {14.499793381373248, 3.9941417617517869, 15.499793381373248, 0.00020661861499093851, 0}}},
    {"the same, circle first",
     true, 1.0, 0.0, 9.5, 0.05, 6.0, true,
     {{2.0059071814614189, 2.5002100914517307, 3.5002100914517307, -0.00021009143936649548, 0},
      {3.9941417617517869, 14.499793381373248, 15.499793381373248, 0.00020661861499093851, 0}}},
    {"small circle across one hump",
     true, 1.0, 0.0, 5.0, 0.2, 0.45, false,
     {{3.5694798947072668, 2.1981407710248089, 4.5694798947072668, 0.069032679882597883, 0},
      {4.4305201052927332, 3.8018592289751911, 5.4305201052927332, 0.069032679882597953, 0}}},
    {"small circle at a zero crossing",
     true, 1.0, 0.0, 9.5, 0.0, 0.3, false,
     {{8.2809793453883849, 1.5199338788249421, 9.2809793453883849, 0.20501207977457975, 0},
      {8.7190206546116169, 3.519933878824943, 9.7190206546116169, -0.20501207977458114, 0}}},
    {"flatter wave, circle over its start",
     true, 0.6, 0.1, 3.2, -0.4, 2.5, false,
     {{0.29316692774703862, 1.8496554936072165, 0.76107916747013515, 0.14924054170448181, 0},
      {4.6672392872899184, 0.11111309079365304, 5.6672392872899184, 0.003398437345927971, 0}}},
    {"circle above the wave", true, 1.0, 0.0, 12.0, 1.5, 1.2, true, {}},
    {"circle round nearly all of the wave",
     true, -0.8, 0.05, 9.5, 0.05, 9.0, false,
     {{0.18293321530011869, 1.9887157606536867, 0.50115354558942449, 0.19409194960933429, 0},
      {16.817066784699882, 3.9887157606537027, 18.498846454410579, -0.094091949609337089, 0}}},
    {"bump top just below the circle's top", false, 0.0, 1.0 - 0.0075 + 0.5e-6, 0, 0, 1, false, {}},
    {"bump top below it by twice the tolerance", false, 0.0, 1.0 - 0.0075 + 2e-6, 0, 0, 1, false, {}},
    {"bump top just above the circle's top",
     false, 0.0, 1.0 - 0.0075 - 0.5e-6, 0, 0, 1, false,
     {{0.49949620734306016, 1.0007123219430496, -0.0010075853138797192, 0.99999949238578889, 0},
      {0.50050379265686384, 0.99928767805695051, 0.0010075853137276464, 0.99999949238578889, 0}}},
    {"bump top at the circle's top", false, 0.0, 1.0 - 0.0075 + 0.3e-7, 0, 0, 1, false, {}},
};

TEST(WaveCircleCrossings, AnswersPinned)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ks_curve *G = c.wave_curve ? wave(c.amp, c.shift) : bump(c.shift, -1.0, 1.0);
        ks_curve *K = circle(c.cx, c.cy, c.r);
        ks_ccxh *h = c.swap ? ks_bld_ccxh(K, G, nullptr) : ks_bld_ccxh(G, K, nullptr);
        int err = -1;
        ks_x_crv_crv(h, &err);
        EXPECT_EQ(err, 0);
        std::vector<Rec> got;
        if (const ks_ccxd *r = h->ccxd0) {
            do {
                got.push_back({r->s, r->t, r->P[0], r->P[1], r->flag});
                r = r->next;
            } while (r != h->ccxd0 && got.size() < 100);
        }
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].s, c.want[i].s, 1e-12) << i;
            EXPECT_NEAR(got[i].t, c.want[i].t, 1e-12) << i;
            EXPECT_NEAR(got[i].x, c.want[i].x, 1e-12) << i;
            EXPECT_NEAR(got[i].y, c.want[i].y, 1e-12) << i;
            EXPECT_EQ(got[i].flag, c.want[i].flag) << i;
            // Independent truth: the point lies on the circle.
            const double d = std::hypot(got[i].x - c.cx, got[i].y - c.cy) - c.r;
            EXPECT_LE(std::fabs(d), 1e-6) << i;
        }
        ks_db_ccxh(&h);
        ks_db_crv(&G);
        ks_db_crv(&K);
    }
}

// The same wave and circles turned out of the xy plane: the closed form
// then works in the circle's plane.
TEST(WaveCircleCrossings, AnswersPinnedInSpace)
{
    struct Space {
        double cx, cy, r;
        std::vector<std::vector<double>> want; // s, t, x, y, z
    };
    const std::vector<Space> cases = {
        {9.5, 0.05, 6.0,
         {{2.5002100914517307, 2.0059071814614189, 3.5002100914517307, -0.00016068679601482098,
           -0.00013534462117709956},
          {14.499793381373248, 3.9941417617517869, 15.499793381373248, 0.00015803063342335695,
           0.00013310736628973908}}},
        {5.0, 0.2, 0.45,
         {{3.5694798947072672, 2.1981407710248084, 4.5694798947072668, 0.052799105875516401,
           0.044472073377787344},
          {4.4305201052927332, 3.8018592289751911, 5.4305201052927332, 0.052799105875516131,
           0.044472073377787157}}},
    };
    for (const Space &c : cases) {
        SCOPED_TRACE(c.r);
        ks_curve *G = wave(1.0, 0.0, 3);
        ks_curve *K = circle(c.cx, c.cy, c.r, 3);
        ks_ccxh *h = ks_bld_ccxh(G, K, nullptr);
        int err = -1;
        ks_x_crv_crv(h, &err);
        EXPECT_EQ(err, 0);
        std::vector<std::vector<double>> got;
        if (const ks_ccxd *r = h->ccxd0) {
            do {
                got.push_back({r->s, r->t, r->P[0], r->P[1], r->P[2]});
                EXPECT_EQ(r->flag, 0);
                r = r->next;
            } while (r != h->ccxd0 && got.size() < 100);
        }
        ASSERT_EQ(got.size(), c.want.size());
        const double C[3] = {c.cx, c.cy * std::cos(0.7), c.cy * std::sin(0.7)};
        for (size_t i = 0; i < got.size(); ++i) {
            for (size_t k = 0; k < 5; ++k)
                EXPECT_NEAR(got[i][k], c.want[i][k], 1e-12) << i << " " << k;
            const double d = std::hypot(got[i][2] - C[0], got[i][3] - C[1], got[i][4] - C[2]) - c.r;
            EXPECT_LE(std::fabs(d), 1e-6) << i;
        }
        ks_db_ccxh(&h);
        ks_db_crv(&G);
        ks_db_crv(&K);
    }
}

// The records of the wave against the circle about its middle, as pairs of
// (s, t); empty when the call failed.
std::vector<std::pair<double, double>> middle_circle_answers()
{
    ks_curve *G = wave(1.0, 0.0);
    ks_curve *K = circle(9.5, 0.05, 6.0);
    ks_ccxh *h = ks_bld_ccxh(G, K, nullptr);
    std::vector<std::pair<double, double>> out;
    int err = -1;
    if (h) {
        ks_x_crv_crv(h, &err);
        if (const ks_ccxd *r = h->ccxd0) {
            do {
                out.emplace_back(r->s, r->t);
                r = r->next;
            } while (r != h->ccxd0 && out.size() < 100);
        }
    }
    ks_db_ccxh(&h);
    ks_db_crv(&G);
    ks_db_crv(&K);
    if (err != 0)
        out.clear();
    return out;
}

TEST(WaveCircleCrossings, ThreadsWithoutLockHooksAgreeWithOneAlone)
{
    const auto alone = middle_circle_answers();
    ASSERT_EQ(alone.size(), 2u);
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&same, &alone, k] {
            for (int i = 0; i < 25; ++i)
                same[static_cast<size_t>(k)] += middle_circle_answers() == alone ? 1 : 0;
        });
    for (std::thread &t : threads)
        t.join();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(same[static_cast<size_t>(k)], 25) << k;
}

TEST(WaveCircleCrossings, EveryBlockGivenBackAlsoWhenRefused)
{
    ks_curve *G = wave(1.0, 0.0);
    ks_curve *K = circle(9.5, 0.05, 6.0);
    ks_box(reinterpret_cast<ks_ob *>(G));
    ks_box(reinterpret_cast<ks_ob *>(K));
    {
        KsCountingMemory mem;
        ks_ccxh *h = ks_bld_ccxh(G, K, nullptr);
        int err = -1;
        ks_x_crv_crv(h, &err);
        EXPECT_EQ(err, 0);
        ks_db_ccxh(&h);
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    for (long k = 0; k < 100000; ++k) {
        long refused = 0;
        {
            KsCountingMemory mem;
            ks_ccxh *h = ks_bld_ccxh(G, K, nullptr);
            ASSERT_NE(h, nullptr);
            int err = 0;
            mem.fail_once(k);
            ks_x_crv_crv(h, &err);
            refused = mem.refusals();
            mem.fail_once(-1);
            // A refusal is reported, or nothing of the answer was lost.
            if (refused && err == 0) {
                std::vector<std::pair<double, double>> got;
                if (const ks_ccxd *r = h->ccxd0) {
                    do {
                        got.emplace_back(r->s, r->t);
                        r = r->next;
                    } while (r != h->ccxd0 && got.size() < 100);
                }
                ASSERT_EQ(got.size(), 2u) << k;
                EXPECT_NEAR(got[0].first, 2.5002100914517307, 1e-12) << k;
                EXPECT_NEAR(got[1].first, 14.499793381373248, 1e-12) << k;
            }
            if (refused) {
                EXPECT_TRUE(err == 0 || err == 2 || err == 3) << k;
            }
            ks_db_ccxh(&h);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
        if (!refused)
            break;
    }
    ks_db_crv(&G);
    ks_db_crv(&K);
}

} // namespace
