// Offset/offset intersection segments: the data points with their contact
// points and directions on the base surfaces, the cut of a traced run at a
// sharp turn, the ring builders and destructors, and whole runs of the
// pipeline on a plane and a cylinder offset by the ball's radius, checked
// against the exact circle of ball centres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../support/ks_test.h"
#include "../support/spline_fixtures.h"
#include "../support/surface_fixtures.h"
#include "eval/surface_eval.h"
#include "fillet/constant_distance/fillet_header.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "fillet/rolling_ball/offset_segments.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

template <typename T> std::vector<T *> ring(T *head)
{
    std::vector<T *> out;
    if (!head)
        return out;
    T *p = head;
    do {
        out.push_back(p);
        p = p->next;
    } while (p && p != head && out.size() < 100000);
    return out;
}

// A cylinder of radius R about the z axis, 0 <= z <= 1: the rational
// quadratic circle of four arcs swept in v; u runs counter-clockwise from
// (R, 0), so Su x Sv points outward.
SurfacePtr cylinder(double R)
{
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int z = 0; z < 2; ++z)
        for (const auto &c : circle)
            pts.insert(pts.end(), {R * c[0], R * c[1], double(z), c[2]});
    return srftest::surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts,
                            1, 0);
}

// A blank intersection point (a ring of one) through the memory hooks.
ks_xssd *xssd(int vid, int sei, double angV, double angA, double angB, double u)
{
    void *b = ks_al_mem(sizeof(ks_xssd));
    EXPECT_NE(b, nullptr);
    ks_xssd *x = static_cast<ks_xssd *>(b);
    *x = ks_xssd{};
    x->next = x->prev = x;
    x->V_id = vid;
    x->s_e_i = sei;
    x->V[0] = u;
    x->V[1] = 0.25;
    x->V[2] = 0.5;
    x->dV[0] = std::cos(angV);
    x->dV[1] = std::sin(angV);
    x->a.pV[0] = x->b.pV[0] = u;
    x->a.pV[1] = x->b.pV[1] = 0.25;
    x->a.dpV[0] = std::cos(angA);
    x->a.dpV[1] = std::sin(angA);
    x->b.dpV[0] = 2.0 * std::cos(angB); // not unit: T is normalised
    x->b.dpV[1] = 2.0 * std::sin(angB);
    x->a.sing = 1;
    x->a.udir = 2;
    x->a.vdir = 3;
    x->a.pc_on_s = 4;
    x->a.lhs = 5;
    x->a.rhs = 6;
    x->b.rhs = -7;
    x->ss_tan = 9;
    return x;
}

struct PointSpec {
    int vid, sei;
    double angV, angA, angB; // degrees
};

// A point segment over the ring of the given points, in order.
ks_xss_ptseg *point_segment(const std::vector<PointSpec> &pts)
{
    ks_xssd *head = nullptr;
    double u = 0.1;
    for (const PointSpec &p : pts) {
        ks_xssd *x = xssd(p.vid, p.sei, p.angV * kPi / 180, p.angA * kPi / 180,
                          p.angB * kPi / 180, u);
        u += 0.1;
        if (!head) {
            head = x;
        } else {
            x->prev = head->prev;
            x->next = head;
            head->prev->next = x;
            head->prev = x;
        }
    }
    return ks_bld_xss_ptseg(nullptr, head, head->prev, 10, 11, 12, 13);
}

struct PtsegGuard {
    ks_xss_ptseg *s;
    ~PtsegGuard() { ks_db_xss_ptseg(&s); }
};

struct SegRing {
    ks_xoo_seg *head = nullptr;
    ~SegRing() { ks_db_xoo_segl(&head); }
};

// Base surfaces of the hand-made runs: the planes z = 0 (x = u, y = v) and
// z = 1, with partials (1, 0, 0) and (0, 1, 0).
struct Bases {
    SurfacePtr A = srftest::unit_grid(2, 2);
    SurfacePtr B = srftest::unit_grid(2, 2, 1.0);
};

// ----------------------------------------------------------- data points

// Every field of the intersection point is copied; the contact point is
// the base surface's point at the uv and the contact direction the unit
// image of the uv direction.
TEST(OffsetSegments, DataPointCopiesAndEvaluatesContacts)
{
    Bases s;
    PtsegGuard g{point_segment({{4, -2, 30, 30, 60}})};
    ks_xssd *x = g.s->xssd0;
    int tag = 0;
    ks_xood *od = ks_xssd_to_xood(s.A.get(), s.B.get(), x, &tag);
    ASSERT_NE(od, nullptr);
    EXPECT_EQ(od->next, od);
    EXPECT_EQ(od->prev, od);
    EXPECT_EQ(od->data, &tag);
    EXPECT_EQ(od->V_id, 4);
    EXPECT_EQ(od->s_e_i, -2);
    EXPECT_EQ(od->ss_tan, 9);
    EXPECT_EQ(od->m_seg, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(od->V[i], x->V[i]);
        EXPECT_EQ(od->dV[i], x->dV[i]);
    }
    EXPECT_EQ(od->a.sing, 1);
    EXPECT_EQ(od->a.udir, 2);
    EXPECT_EQ(od->a.vdir, 3);
    EXPECT_EQ(od->a.pc_on_s, 4);
    EXPECT_EQ(od->a.lhs, 5);
    EXPECT_EQ(od->a.rhs, 6);
    EXPECT_EQ(od->b.rhs, -7);
    EXPECT_EQ(od->a.dpV[1], x->a.dpV[1]);
    EXPECT_EQ(od->b.pV[0], x->b.pV[0]);
    // Plane A: P = (u, v, 0); plane B: P = (u, v, 1).
    EXPECT_NEAR(od->a.P[0], 0.1, 1e-15);
    EXPECT_NEAR(od->a.P[1], 0.25, 1e-15);
    EXPECT_NEAR(od->a.P[2], 0.0, 1e-15);
    EXPECT_NEAR(od->b.P[2], 1.0, 1e-15);
    const double c30 = std::cos(kPi / 6), c60 = std::cos(kPi / 3);
    EXPECT_NEAR(od->a.T[0], c30, 1e-14);
    EXPECT_NEAR(od->a.T[1], 0.5, 1e-14);
    EXPECT_NEAR(od->b.T[0], c60, 1e-14);
    EXPECT_NEAR(od->b.T[1], std::sin(kPi / 3), 1e-14);
    EXPECT_NEAR(od->b.T[2], 0.0, 1e-15);
    ks_db_xoodl(&od);
    EXPECT_EQ(od, nullptr);

    // A zero uv direction gives a zero contact direction.
    x->a.dpV[0] = x->a.dpV[1] = 0.0;
    ks_xood blank{};
    ks_copy_xd_to_od(s.A.get(), s.B.get(), x, &blank, nullptr);
    EXPECT_EQ(blank.a.T[0], 0.0);
    EXPECT_EQ(blank.a.T[1], 0.0);
    EXPECT_EQ(blank.a.T[2], 0.0);
    EXPECT_EQ(blank.next, &blank);
    EXPECT_EQ(ks_xssd_to_xood(s.A.get(), s.B.get(), nullptr, nullptr), nullptr);
}

TEST(OffsetSegments, DataPointUnderRefusedMemory)
{
    Bases s;
    PtsegGuard g{point_segment({{1, -1, 0, 0, 0}})};
    KsCountingMemory mem;
    mem.fail_once(0);
    EXPECT_EQ(ks_xssd_to_xood(s.A.get(), s.B.get(), g.s->xssd0, nullptr), nullptr);
    EXPECT_EQ(mem.refusals(), 1);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ cuts at turns

struct TurnCase {
    const char *what;
    std::vector<PointSpec> pts;
    std::vector<int> sizes; // points per segment, in ring order
};

// A run of two stretches meeting at vertex 2: the end point of the first and
// the start point of the second.  A cut needs the same vertex, an end then a
// start, a successor that is not the ring's first point, and a turn of more
// than 0.5 degrees in the curve direction or in either contact direction.
const std::vector<TurnCase> &turn_cases()
{
    static const std::vector<TurnCase> cases = {
        {"curve direction turns 1 degree",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 1, 0, 0}, {3, 1, 1, 0, 0}},
         {2, 2}},
        {"contact direction on A turns 1 degree",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 0, 1, 0}, {3, 1, 0, 1, 0}},
         {2, 2}},
        {"contact direction on B turns 1 degree",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 0, 0, 1}, {3, 1, 0, 0, 1}},
         {2, 2}},
        {"a right-angle corner",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 90, 90, 90}, {3, 1, 90, 90, 90}},
         {2, 2}},
        {"all three turn 0.3 degree",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 0.3, 0.3, 0.3}, {3, 1, 0.3, 0.3, 0.3}},
         {4}},
        {"all three turn 0.49 degree",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 0.49, 0.49, 0.49}, {3, 1, 0.49, 0.49, 0.49}},
         {4}},
        {"a smooth run",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, -1, 0, 0, 0}, {3, 1, 0, 0, 0}},
         {4}},
        {"different vertices",
         {{1, -1, 0, 0, 0}, {2, 1, 0, 0, 0}, {5, -1, 45, 45, 45}, {3, 1, 45, 45, 45}},
         {4}},
        {"an inner point before the start",
         {{1, -1, 0, 0, 0}, {2, 0, 0, 0, 0}, {2, -1, 45, 45, 45}, {3, 1, 45, 45, 45}},
         {4}},
        {"a start followed by an end",
         {{1, -1, 0, 0, 0}, {2, -1, 0, 0, 0}, {2, 1, 45, 45, 45}, {3, 1, 45, 45, 45}},
         {4}},
        {"the turn closes the ring at its first point",
         {{7, -1, 0, 0, 0}, {2, 0, 30, 30, 30}, {7, 1, 60, 60, 60}},
         {3}},
        {"two sharp turns",
         {{1, -1, 0, 0, 0},
          {2, 1, 0, 0, 0},
          {2, -1, 10, 10, 10},
          {3, 0, 10, 10, 10},
          {4, 1, 10, 10, 10},
          {4, -1, 20, 20, 20},
          {5, 1, 20, 20, 20}},
         {2, 3, 2}},
    };
    return cases;
}

TEST(OffsetSegments, RunsAreCutAtSharpTurns)
{
    Bases s;
    for (const TurnCase &c : turn_cases()) {
        SCOPED_TRACE(c.what);
        PtsegGuard g{point_segment(c.pts)};
        SegRing r;
        r.head = ks_pseg_to_oseg(s.A.get(), s.B.get(), g.s);
        ASSERT_NE(r.head, nullptr);
        const std::vector<ks_xoo_seg *> segs = ring(r.head);
        ASSERT_EQ(segs.size(), c.sizes.size());
        // The segments together hold every point once, in the run's order.
        size_t k = 0;
        ks_xssd *x = g.s->xssd0;
        for (size_t i = 0; i < segs.size(); ++i) {
            ks_xoo_seg *sg = segs[i];
            EXPECT_EQ(sg->lhsA, 10);
            EXPECT_EQ(sg->rhsA, 11);
            EXPECT_EQ(sg->lhsB, 12);
            EXPECT_EQ(sg->rhsB, 13);
            EXPECT_EQ(sg->use0 + sg->use1, 0);
            EXPECT_EQ(sg->srf, nullptr);
            for (ks_spline *b : sg->bs)
                EXPECT_EQ(b, nullptr);
            EXPECT_EQ(sg->xoodn, sg->xood0->prev);
            const std::vector<ks_xood *> pts = ring(sg->xood0);
            EXPECT_EQ(pts.size(), size_t(c.sizes[i])) << i;
            for (ks_xood *od : pts) {
                EXPECT_EQ(od->V_id, x->V_id) << k;
                EXPECT_EQ(od->s_e_i, x->s_e_i) << k;
                EXPECT_EQ(od->V[0], x->V[0]) << k;
                EXPECT_EQ(od->prev->next, od);
                x = x->next;
                ++k;
            }
        }
        EXPECT_EQ(k, c.pts.size());
        // The point segment is untouched.
        EXPECT_EQ(ring(g.s->xssd0).size(), c.pts.size());
    }
}

// A segment without points gives no ring; a null argument likewise.
TEST(OffsetSegments, EmptyPointSegmentGivesNothing)
{
    Bases s;
    ks_xss_ptseg *p = ks_bld_xss_ptseg(nullptr, nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ks_pseg_to_oseg(s.A.get(), s.B.get(), p), nullptr);
    EXPECT_EQ(ks_pseg_to_oseg(s.A.get(), s.B.get(), nullptr), nullptr);
    ks_db_xss_ptseg(&p);
}

// Each allocation of a conversion with two cuts refused in turn: null and
// nothing left; the point segment keeps its points.
TEST(OffsetSegments, ConversionUnderRefusedMemory)
{
    Bases s;
    PtsegGuard g{point_segment(turn_cases().back().pts)};
    bool passed = false;
    for (long k = 0; !passed; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_xoo_seg *r = ks_pseg_to_oseg(s.A.get(), s.B.get(), g.s);
        if (mem.refusals() == 0) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(ring(r).size(), 3u);
            ks_db_xoo_segl(&r);
            passed = true;
        } else {
            EXPECT_EQ(r, nullptr) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        EXPECT_EQ(ring(g.s->xssd0).size(), 7u);
    }
}

// --------------------------------------------------------- ring builders

TEST(OffsetSegments, InsertSplicesRingsAtTheEnd)
{
    Bases s;
    PtsegGuard g{point_segment({{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}})};
    std::vector<ks_xood *> made;
    for (ks_xssd *x : ring(g.s->xssd0))
        made.push_back(ks_xssd_to_xood(s.A.get(), s.B.get(), x, nullptr));
    ks_xood *head = nullptr;
    ks_xood_insert(&head, made[0]);
    EXPECT_EQ(head, made[0]);
    // A ring of two (made[1], made[2]) goes after made[0] as a whole.
    ks_xood *two = nullptr;
    ks_xood_insert(&two, made[1]);
    ks_xood_insert(&two, made[2]);
    ks_xood_insert(&head, two);
    const std::vector<ks_xood *> all = ring(head);
    ASSERT_EQ(all.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i], made[i]);
        EXPECT_EQ(all[i]->prev, made[(i + 2) % 3]);
    }
    ks_xood_insert(nullptr, made[0]);
    ks_xood_insert(&head, nullptr);
    EXPECT_EQ(ring(head).size(), 3u);
    ks_db_xoodl(&head);
    EXPECT_EQ(head, nullptr);
    ks_db_xoodl(&head);
    ks_db_xoodl(nullptr);
}

// Segments link at the end of the ring; deleting one joins its neighbours;
// deleting the ring frees the data points, the splines and the surface of
// every segment.
TEST(OffsetSegments, SegmentRingsBuildAndFreeWhole)
{
    Bases s;
    KsCountingMemory mem;
    {
        PtsegGuard g{point_segment({{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}})};
        ks_xoo_seg *segs[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i) {
            ks_xood *od = ks_xssd_to_xood(s.A.get(), s.B.get(), g.s->xssd0, nullptr);
            ks_spline *b0 = plain_bezier(3, {{0, 0, 0}, {1, 0, 0}});
            ks_spline *b4 = plain_bezier(2, {{0, 0}, {1, 1}, {2, 0}});
            segs[i] = ks_bld_xoo_seg(segs[0], od, od, i, 1, 2, 3, b0, nullptr, nullptr,
                                     nullptr, b4);
            ASSERT_NE(segs[i], nullptr);
            EXPECT_EQ(segs[i]->bs[0], b0);
            EXPECT_EQ(segs[i]->bs[4], b4);
            EXPECT_EQ(segs[i]->srf, nullptr);
            EXPECT_EQ(segs[i]->lhsA, i);
        }
        segs[1]->srf = srftest::unit_grid(1, 1).release();
        EXPECT_EQ(ring(segs[0]), std::vector<ks_xoo_seg *>({segs[0], segs[1], segs[2]}));
        ks_xoo_seg *mid = segs[1];
        ks_db_xoo_seg(&mid);
        EXPECT_EQ(mid, nullptr);
        EXPECT_EQ(segs[0]->next, segs[2]);
        EXPECT_EQ(segs[2]->next, segs[0]);
        EXPECT_EQ(segs[0]->prev, segs[2]);
        // A third segment again, then the whole ring.
        ks_xood *od = ks_xssd_to_xood(s.A.get(), s.B.get(), g.s->xssd0, nullptr);
        ASSERT_NE(ks_bld_xoo_seg(segs[0], od, od, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
                  nullptr);
        ks_xoo_seg *head = segs[0];
        EXPECT_EQ(ring(head).size(), 3u);
        ks_db_xoo_segl(&head);
        EXPECT_EQ(head, nullptr);
        ks_db_xoo_segl(&head);
        ks_db_xoo_segl(nullptr);
        ks_db_xoo_seg(nullptr);
        ks_db_xoo_seg(&head);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(OffsetSegments, SegmentBuilderUnderRefusedMemory)
{
    KsCountingMemory mem;
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_xoo_seg(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------- pipeline runs

// The square [-2, 2]^2 at height h as one bilinear patch on [0, 1]^2.
SurfacePtr square(double h)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-2, -2, h, 2, -2, h, -2, 2, h, 2, 2, h});
}

// A fillet of radius r between the plane z = c - r (over [-2, 2]^2) and the
// cylinder of radius 1 about the z axis: the offsets are the plane z = c
// and the cylinder of radius 1 + r, meeting in the circle of ball centres.
struct PlaneCylinderFillet {
    double r, c;
    SurfacePtr A, B, oA, oB;
    ks_fil_header fil{};
    PlaneCylinderFillet(double radius, double height)
        : r(radius), c(height), A(square(height - radius)), B(cylinder(1.0)),
          oA(square(height)),
          oB(cylinder(1.0 + radius))
    {
        fil.srf1 = A.get();
        fil.srf2 = B.get();
        fil.off1 = oA.get();
        fil.off2 = oB.get();
        fil.eps = KS_tol_dist;
        fil.ftol = 1e-3;
    }
    ~PlaneCylinderFillet() { ks_db_xoo_segl(&fil.segs); }
};

// The caller's work records, freed at the end whatever happened.
struct WorkRecords {
    ks_Hspsp spsp;
    KS_XSS_HEADER segs;
    WorkRecords()
    {
        // Garbage in the records: the run must initialise them.
        std::memset(&spsp, 0x5a, sizeof spsp);
        std::memset(&segs, 0x5a, sizeof segs);
    }
    ~WorkRecords()
    {
        ks_db_Hsegs_contents(&segs);
        ks_db_Hspsp_contents(&spsp);
    }
};

TEST(OffsetSegments, BallCentresOfAPlaneCylinderFillet)
{
    for (double r : {0.1, 0.35}) {
        SCOPED_TRACE(r);
        PlaneCylinderFillet f(r, 0.55);
        WorkRecords w;
        int vcount = 1, err = 0;
        ks_xoo_segs(&f.fil, &vcount, &w.spsp, &w.segs, &err);
        ASSERT_EQ(err, 0);
        EXPECT_GT(vcount, 1);
        EXPECT_EQ(w.spsp.srfA, f.oA.get());
        EXPECT_EQ(w.segs.srfB, f.oB.get());
        EXPECT_EQ(w.segs.eps, KS_tol_dist);
        EXPECT_EQ(w.spsp.ftol, 1e-3);
        EXPECT_EQ(w.spsp.ve, nullptr) << "the cache goes as soon as its stage ends";
        ASSERT_NE(w.segs.pseg0, nullptr) << "the point segments stay with the caller";
        const std::vector<ks_xoo_seg *> segs = ring(f.fil.segs);
        ASSERT_FALSE(segs.empty());
        size_t points = 0;
        double turned = 0.0;
        for (ks_xoo_seg *s : segs) {
            EXPECT_EQ(s->xoodn, s->xood0->prev);
            for (ks_xood *od : ring(s->xood0)) {
                ++points;
                const double R = std::hypot(od->V[0], od->V[1]);
                // The ball centre: on the circle of radius 1 + r at height c,
                // r from both base surfaces.
                EXPECT_NEAR(R, 1.0 + r, 1e-5);
                EXPECT_NEAR(od->V[2], f.c, 1e-5);
                EXPECT_NEAR(od->V[2] - (f.c - r), r, 1e-5) << "r above the plane";
                EXPECT_NEAR(R - 1.0, r, 1e-5) << "r outside the cylinder";
                // Contact on the plane: below the centre, on the plane.
                EXPECT_NEAR(od->a.P[2], f.c - r, 1e-12);
                EXPECT_NEAR(od->a.P[0], od->V[0], 1e-5);
                EXPECT_NEAR(od->a.P[1], od->V[1], 1e-5);
                EXPECT_NEAR(dist3(od->V, od->a.P), r, 1e-5);
                // Contact on the cylinder: radius 1, towards the centre.
                EXPECT_NEAR(std::hypot(od->b.P[0], od->b.P[1]), 1.0, 1e-9);
                EXPECT_NEAR(od->b.P[2], f.c, 1e-5);
                EXPECT_NEAR(dist3(od->V, od->b.P), r, 1e-5);
                // Contact directions: unit, horizontal, along the circle.
                const double radial[3] = {od->V[0] / R, od->V[1] / R, 0.0};
                for (const double *T : {od->a.T, od->b.T, od->dV}) {
                    EXPECT_NEAR(dot3(T, T), 1.0, 1e-9);
                    EXPECT_NEAR(T[2], 0.0, 1e-6);
                    EXPECT_NEAR(dot3(T, radial), 0.0, 1e-6);
                }
                EXPECT_GT(dot3(od->a.T, od->dV), 0.999);
                EXPECT_GT(dot3(od->b.T, od->dV), 0.999);
                turned += std::atan2(od->V[1], od->V[0]);
            }
        }
        EXPECT_GE(points, 8u);
        (void)turned;
    }
}

// Offsets whose boxes are apart: no segment, the flag untouched, a ring
// already in the header kept as it was.
TEST(OffsetSegments, OffsetsApartGiveNoSegments)
{
    PlaneCylinderFillet f(0.1, 0.55);
    SurfacePtr far = square(5.0);
    f.fil.off1 = far.get();
    ks_xoo_seg *before = ks_bld_xoo_seg(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    f.fil.segs = before;
    WorkRecords w;
    int vcount = 1, err = 0;
    ks_xoo_segs(&f.fil, &vcount, &w.spsp, &w.segs, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(vcount, 1);
    EXPECT_EQ(f.fil.segs, before);
    EXPECT_EQ(ring(f.fil.segs).size(), 1u);
    EXPECT_EQ(w.spsp.treeA, nullptr);
    EXPECT_EQ(w.segs.pseg0, nullptr);
}

// Segments are appended after those the header holds.
TEST(OffsetSegments, NewSegmentsFollowTheHeadersRing)
{
    PlaneCylinderFillet f(0.2, 0.5);
    ks_xoo_seg *before = ks_bld_xoo_seg(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    f.fil.segs = before;
    WorkRecords w;
    int vcount = 1, err = 0;
    ks_xoo_segs(&f.fil, &vcount, &w.spsp, &w.segs, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(f.fil.segs, before);
    const std::vector<ks_xoo_seg *> segs = ring(f.fil.segs);
    EXPECT_GE(segs.size(), 2u);
    for (size_t i = 1; i < segs.size(); ++i)
        EXPECT_NE(segs[i]->xood0, nullptr);
}

// Bad arguments: the flag is set, nothing is added, and the records given
// are initialised so that freeing them is safe.
TEST(OffsetSegments, BadArgumentsAreRefused)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        PlaneCylinderFillet f(0.2, 0.5);
        if (k == 0)
            f.fil.eps = nan;
        if (k == 1)
            f.fil.ftol = inf;
        if (k == 2)
            f.fil.off2 = nullptr;
        if (k == 3)
            f.fil.srf1 = nullptr;
        WorkRecords w;
        int vcount = 1, err = 0;
        ks_xoo_segs(&f.fil, k == 4 ? nullptr : &vcount, &w.spsp, &w.segs, &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(f.fil.segs, nullptr);
        EXPECT_EQ(w.spsp.spA0, nullptr);
        EXPECT_EQ(w.segs.pseg0, nullptr);
    }
    WorkRecords w;
    int err = 0;
    ks_xoo_segs(nullptr, nullptr, &w.spsp, &w.segs, &err);
    EXPECT_EQ(err, 1);
    ks_xoo_segs(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Each allocation of a run refused in turn: the flag is set, the header's
// ring is as before, and once the caller frees the work records and the
// ring nothing stays allocated.
TEST(OffsetSegments, RunUnderRefusedMemory)
{
    PlaneCylinderFillet f(0.2, 0.5);
    long needed = 0;
    size_t made = 0, made_points = 0;
    {
        // A first run fills the caches that live across calls.
        WorkRecords w0;
        int v0 = 1, e0 = 0;
        ks_xoo_segs(&f.fil, &v0, &w0.spsp, &w0.segs, &e0);
        ASSERT_EQ(e0, 0);
        ks_db_xoo_segl(&f.fil.segs);
        WorkRecords w;
        KsCountingMemory mem;
        int vcount = 1, err = 0;
        ks_xoo_segs(&f.fil, &vcount, &w.spsp, &w.segs, &err);
        ASSERT_EQ(err, 0);
        needed = mem.allocations();
        made = ring(f.fil.segs).size();
        for (ks_xoo_seg *sg : ring(f.fil.segs))
            made_points += ring(sg->xood0).size();
        ks_db_xoo_segl(&f.fil.segs);
    }
    ASSERT_GT(made, 0u);
    bool passed = false;
    for (long k = 0; !passed && k <= needed; ++k) {
        KsCountingMemory mem;
        {
            ks_xoo_seg *before = ks_bld_xoo_seg(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(before, nullptr);
            f.fil.segs = before;
            WorkRecords w;
            mem.fail_once(k);
            int vcount = 1, err = 0;
            ks_xoo_segs(&f.fil, &vcount, &w.spsp, &w.segs, &err);
            if (mem.refusals() == 0 || err == 0) {
                // Without a refusal, or with one a stage could do without
                // (a cache), the whole answer.
                EXPECT_EQ(err, 0);
                const std::vector<ks_xoo_seg *> segs = ring(f.fil.segs);
                EXPECT_EQ(segs.size(), made + 1) << k;
                size_t pts = 0;
                for (size_t i = 1; i < segs.size(); ++i)
                    pts += ring(segs[i]->xood0).size();
                EXPECT_EQ(pts, made_points) << k;
                passed = mem.refusals() == 0;
            } else {
                EXPECT_NE(err, 0) << k;
                EXPECT_EQ(f.fil.segs, before) << k;
                EXPECT_EQ(ring(f.fil.segs).size(), 1u) << k;
            }
            ks_db_xoo_segl(&f.fil.segs);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    EXPECT_TRUE(passed);
}

} // namespace
