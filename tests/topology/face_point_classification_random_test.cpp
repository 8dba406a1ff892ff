// Point in face on a face with 20 spline holes (the benchmark's face):
// seeded random points against winding numbers on densely sampled loop
// polygons, with and without slots in the loops; and no allocation in a
// query once the lazily made boxes exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "face_point_classification_bench_set.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/crossings/point_face_classification.h"

namespace {

// A loop as a closed polygon through points of its pcurves, with its box
// and the boxes of runs of kRun sides (so that a probe looks only at the
// runs near it).
constexpr size_t kRun = 64;
struct LoopPolygon {
    std::vector<double> x, y; // closed: the last point repeats the first
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    std::vector<double> run_box; // per run: xlo, xhi, ylo, yhi
    void make_runs()
    {
        for (size_t r = 0; r + 1 < x.size(); r += kRun) {
            const size_t e = std::min(r + kRun, x.size() - 1);
            const auto [xl, xh] = std::minmax_element(x.begin() + static_cast<long>(r), x.begin() + static_cast<long>(e) + 1);
            const auto [yl, yh] = std::minmax_element(y.begin() + static_cast<long>(r), y.begin() + static_cast<long>(e) + 1);
            run_box.insert(run_box.end(), {*xl, *xh, *yl, *yh});
        }
    }
};

// Samples every pcurve of every loop: straight ones at their ends, curved
// ones at 20000 even parameter steps.  *sag receives the largest distance
// found between a curve point half way along a step and the chord's middle,
// a measure of how far the polygon may stray from the loop.
std::vector<LoopPolygon> sample_loops(ks_face *face, double *sag)
{
    std::vector<LoopPolygon> out;
    *sag = 0.0;
    ks_boundary *b = face->ob;
    do {
        LoopPolygon poly;
        ks_tedge *te = b->te0;
        do {
            ks_ob *pc = reinterpret_cast<ks_ob *>(te->pedge);
            double dom[2];
            EXPECT_EQ(ks_domain(pc, dom), 0);
            const bool straight = te->pedge->nbs == 1 && te->pedge->bs0->m == 1;
            const int steps = straight ? 1 : 20000;
            double prev[2] = {0, 0};
            for (int i = 0; i <= steps; ++i) {
                const double t = dom[0] + (dom[1] - dom[0]) * i / steps;
                double P[2];
                EXPECT_GE(ks_eval1_0(t, pc, P), 0);
                if (i > 0 && !straight) {
                    double M[2];
                    ks_eval1_0(t - 0.5 * (dom[1] - dom[0]) / steps, pc, M);
                    *sag = std::max(*sag, std::hypot(M[0] - 0.5 * (P[0] + prev[0]), M[1] - 0.5 * (P[1] + prev[1])));
                }
                prev[0] = P[0];
                prev[1] = P[1];
                if (i == 0 && !poly.x.empty())
                    continue; // the previous edge's end
                poly.x.push_back(P[0]);
                poly.y.push_back(P[1]);
                for (int k = 0; k < 2; ++k) {
                    poly.lo[k] = std::min(poly.lo[k], P[k]);
                    poly.hi[k] = std::max(poly.hi[k], P[k]);
                }
            }
            te = te->next;
        } while (te != b->te0);
        poly.make_runs();
        out.push_back(poly);
        b = b->next;
    } while (b != face->ob);
    return out;
}

bool near_box(const LoopPolygon &p, double u, double v, double margin)
{
    return u >= p.lo[0] - margin && u <= p.hi[0] + margin && v >= p.lo[1] - margin && v <= p.hi[1] + margin;
}

// Winding number of the closed polygon about (u, v): signed crossings of
// the ray from it towards +u.  A run wholly left of the point or not
// reaching its height crosses nothing.
int winding(const LoopPolygon &p, double u, double v)
{
    int w = 0;
    for (size_t r = 0, k = 0; r + 1 < p.x.size(); r += kRun, k += 4) {
        const double *B = &p.run_box[k];
        if (B[1] < u || v < B[2] || v > B[3])
            continue;
        for (size_t i = r; i < std::min(r + kRun, p.x.size() - 1); ++i) {
            const double x0 = p.x[i], y0 = p.y[i], x1 = p.x[i + 1], y1 = p.y[i + 1];
            const double side = (x1 - x0) * (v - y0) - (u - x0) * (y1 - y0);
            if (y0 <= v) {
                if (y1 > v && side > 0)
                    ++w;
            } else if (y1 <= v && side < 0) {
                --w;
            }
        }
    }
    return w;
}

// Whether the point lies within d of the polygon.
bool within(const LoopPolygon &p, double u, double v, double d)
{
    for (size_t r = 0, k = 0; r + 1 < p.x.size(); r += kRun, k += 4) {
        const double *B = &p.run_box[k];
        if (u < B[0] - d || u > B[1] + d || v < B[2] - d || v > B[3] + d)
            continue;
        for (size_t i = r; i < std::min(r + kRun, p.x.size() - 1); ++i) {
            const double dx = p.x[i + 1] - p.x[i], dy = p.y[i + 1] - p.y[i];
            const double l2 = dx * dx + dy * dy;
            double s = l2 > 0 ? ((u - p.x[i]) * dx + (v - p.y[i]) * dy) / l2 : 0.0;
            s = std::min(1.0, std::max(0.0, s));
            if (std::hypot(u - p.x[i] - s * dx, v - p.y[i] - s * dy) <= d)
                return true;
        }
    }
    return false;
}

// Points over the whole square and points just off the loops: a sample
// point moved across its polygon side by 10^-5.5 .. 10^-2 either way.
std::vector<double> probe_points(std::mt19937 &rng, const std::vector<LoopPolygon> &loops, int n)
{
    std::vector<double> P = fpc_bench::queries(rng, n);
    std::uniform_int_distribution<size_t> which(0, loops.size() - 1);
    std::uniform_real_distribution<double> expo(-5.5, -2.0), unit(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const LoopPolygon &p = loops[which(rng)];
        const size_t k = std::uniform_int_distribution<size_t>(0, p.x.size() - 2)(rng);
        const double s = unit(rng), off = std::pow(10.0, expo(rng)) * (unit(rng) < 0.5 ? -1 : 1);
        const double dx = p.x[k + 1] - p.x[k], dy = p.y[k + 1] - p.y[k], l = std::hypot(dx, dy);
        P.push_back(p.x[k] + s * dx - off * dy / l);
        P.push_back(p.y[k] + s * dy + off * dx / l);
    }
    return P;
}

struct Faces {
    ks_face *face = nullptr;
    explicit Faces(bool slots)
    {
        std::mt19937 rng(fpc_bench::kSeed);
        face = fpc_bench::holed_face(fpc_bench::holes(rng), slots);
    }
    ~Faces()
    {
        ks_ob *ob = face;
        if (ob)
            ks_delete(&ob);
    }
    Faces(const Faces &) = delete;
    Faces &operator=(const Faces &) = delete;
};

TEST(PointInFace, SplineHolesAgainstWindingNumbers)
{
    for (bool slots : {false, true}) {
        Faces f(slots);
        ASSERT_NE(f.face, nullptr) << slots;
        double sag = 0.0;
        const std::vector<LoopPolygon> loops = sample_loops(f.face, &sag);
        ASSERT_EQ(loops.size(), 21u);
        ASSERT_LT(sag, 1e-7) << "the polygons must follow the loops closely";
        const double clear = 1e-6 + sag;
        for (unsigned seed : {101u, 202u}) {
            std::mt19937 rng(seed);
            const std::vector<double> P = probe_points(rng, loops, 3000);
            int tested = 0, inside = 0, flagged = 0;
            for (size_t i = 0; i < P.size(); i += 2) {
                const double u = P[i], v = P[i + 1];
                int w = 0;
                bool near = false;
                for (const LoopPolygon &p : loops) {
                    if (!near_box(p, u, v, clear))
                        continue;
                    if (within(p, u, v, clear)) {
                        near = true;
                        break;
                    }
                    w += winding(p, u, v);
                }
                if (near)
                    continue;
                ASSERT_TRUE(w == 0 || w == 1) << u << " " << v;
                ++tested;
                inside += w;
                int flag = 0;
                const int q = ks_q_f_uv_act(f.face, u, v, &flag);
                EXPECT_EQ(q, w) << "slots " << slots << " seed " << seed << " at " << u << " " << v;
                flagged += flag != 0;
            }
            EXPECT_GT(tested, 5500) << slots;
            EXPECT_GT(inside, 1000) << slots;
            EXPECT_GT(tested - inside, 500) << slots;
            EXPECT_EQ(flagged, 0) << slots;
        }
    }
}

// The loops' and pcurves' boxes are made on first need; after one query in
// every loop's box no query takes memory from either hook.
long g_scratch_blocks = 0;
ks_alloca_fn g_scratch = nullptr;
void *counting_scratch(void **list, size_t bytes)
{
    ++g_scratch_blocks;
    return g_scratch(list, bytes);
}

TEST(PointInFace, QueriesTakeNoMemoryOnceWarm)
{
    for (bool slots : {false, true}) {
        KsCountingMemory mem;
        Faces f(slots);
        ASSERT_NE(f.face, nullptr);
        std::mt19937 rng(fpc_bench::kSeed);
        const std::vector<fpc_bench::Hole> hs = fpc_bench::holes(rng);
        int flag = 0;
        for (const fpc_bench::Hole &h : hs)
            ks_q_f_uv_act(f.face, h.cx, h.cy, &flag);
        ks_q_f_uv_act(f.face, 5.0, 5.0, &flag);
        const std::vector<double> P = fpc_bench::queries(rng, 100000);
        g_scratch = ks_alloca;
        g_scratch_blocks = 0;
        ks_alloca = counting_scratch;
        const long before = mem.allocations();
        const long refused_before = mem.refusals();
        long inside = 0;
        for (size_t i = 0; i < P.size(); i += 2)
            inside += ks_q_f_uv_act(f.face, P[i], P[i + 1], &flag) > 0;
        ks_alloca = g_scratch;
        EXPECT_EQ(mem.allocations() - before, 0) << slots;
        EXPECT_EQ(mem.refusals() - refused_before, 0) << slots;
        EXPECT_EQ(g_scratch_blocks, 0) << slots;
        EXPECT_GT(inside, 50000) << slots;
    }
}

} // namespace
