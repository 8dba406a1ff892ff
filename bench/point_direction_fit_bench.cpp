// The adaptive point fit: a cubic fitted to 10^4 points of a helix (radius
// 1, rise 0.2 per radian, four turns) disturbed by uniform noise of 1e-5,
// to a tolerance of 1e-4, from one initial span.  Each iteration makes the
// spline (several least-squares passes with span tests in between) and
// deletes it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/adaptive_point_fit.h"
#include "object/spline/spline_record.h"

namespace {

struct HelixPoints {
    std::vector<double> xyz;
    std::vector<double *> p;
    explicit HelixPoints(int n)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> noise(-1e-5, 1e-5);
        xyz.resize(static_cast<size_t>(3 * n));
        for (int i = 0; i < n; ++i) {
            const double a = 8.0 * M_PI * i / (n - 1);
            double *P = &xyz[static_cast<size_t>(3 * i)];
            P[0] = std::cos(a) + noise(rng);
            P[1] = std::sin(a) + noise(rng);
            P[2] = 0.2 * a + noise(rng);
            p.push_back(P);
        }
    }
};

void BM_FitHelixPoints(benchmark::State &state)
{
    HelixPoints pts(static_cast<int>(state.range(0)));
    int spans = 0;
    for (auto _ : state) {
        int err = 0;
        ks_spline *bs = ks_bs_fit_lsq_pts_dir(3, 3, static_cast<int>(pts.p.size()), pts.p.data(),
                                              nullptr, nullptr, 1e-4, 0.0, 1, nullptr, &err);
        if (!bs || err != 0) {
            state.SkipWithError("fit failed");
            ks_db_bs(&bs);
            break;
        }
        spans = bs->n;
        ks_db_bs(&bs);
    }
    state.counters["spans"] = spans;
}

} // namespace

BENCHMARK(BM_FitHelixPoints)->Arg(10000)->Unit(benchmark::kMillisecond);
