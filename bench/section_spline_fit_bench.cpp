// The cross-section spline fit of a multi-surface fillet piece: 41 ideal
// cubic sections of the plane/cylinder fillet (radius 0.2 between the top
// face z = 2 of the box [0, 2]^3 and the cylinder of radius 0.5 about
// x = y = 1, half way round the cylinder), fitted to 1e-5 with end
// tangents, smoothing 0.2 and up to ten passes.  The rail parameters are
// restored before every fit, since the fit corrects them in place.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/multi_fillet/fillet_sections.h"
#include "multi_fillet/fitting/section_spline_fit.h"
#include "object/spline/spline_record.h"

namespace {

void BM_FilletSectionSplineFit(benchmark::State &state)
{
    msftest::IdealSections s = msftest::ideal_sections(msftest::uniform_params(41));
    const std::vector<double> u0 = s.u;
    long spans = 0, made = 0;
    for (auto _ : state) {
        s.u = u0;
        double maxima[10];
        int at_limit = 0;
        ks_spline *bs = as_msf_fit_xse_spline(
            nullptr, nullptr, 0.0, 1, 12, 3, s.count, 0, s.count - 1, 1, 0, 1, s.X.data(),
            s.N0.data(), s.N1.data(), 0, 0, nullptr, nullptr, 0, 0.0, nullptr, s.u.data(),
            s.c.data(), 1e-5, 1e-3, 1e-4, 0.2, 1, nullptr, 10, 100, 0, nullptr, maxima, nullptr,
            &at_limit);
        if (bs) {
            spans += bs->n;
            ++made;
            ks_db_bs(&bs);
        }
    }
    state.counters["spans"] = made ? static_cast<double>(spans) / static_cast<double>(made) : 0.0;
    state.counters["fits"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_FilletSectionSplineFit)->Unit(benchmark::kMillisecond);
