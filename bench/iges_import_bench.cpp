// IGES import of a solid's faces, the whole road a host takes: open the
// file, read and convert it, free the result.  The files: the box [0, 2]^3
// fused with a cylinder (bench/data/fused_box_cyl.igs: ten trimmed surfaces
// in one group, 98 entries), which must come back as ten faces; a turned
// part of surfaces of revolution of lines, arcs and splines, some trimmed
// (bench/data/surfaces_of_revolution.igs, 32 entries), which must come back
// as eight objects; two half cones as surfaces of revolution whose
// parameter-space loops sit a turn away from their angles
// (bench/data/half_cones.igs, 32 entries), which must come back as two
// faces.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "object/model/generic.h"
#include "object/list/object_list.h"
#include "simple_api/iges/iges_reader.h"

namespace {

std::string data_file(const char *name)
{
    std::string f = __FILE__; // <checkout>/bench/<this file>
    f.erase(f.rfind('/'));
    return f + "/data/" + name;
}

// Reads the file bench/data/<name> over and over; it must give `count`
// objects.
void import_loop(benchmark::State &state, const char *name, int count)
{
    const std::string path = data_file(name);
    for (auto _ : state) {
        std::FILE *fp = std::fopen(path.c_str(), "rb");
        if (!fp) {
            state.SkipWithError((std::string("bench/data/") + name + " missing").c_str());
            break;
        }
        ks_ob *ob = nullptr;
        const int n = Ks_read_iges(fp, &ob);
        std::fclose(fp);
        if (n != count)
            state.SkipWithError("the file did not give the objects it holds");
        ks_delete(&ob);
        if (n != count)
            break;
    }
}

void BM_IgesImportFusedBoxCylinder(benchmark::State &state)
{
    import_loop(state, "fused_box_cyl.igs", 10);
}
BENCHMARK(BM_IgesImportFusedBoxCylinder)->Unit(benchmark::kMillisecond);

void BM_IgesImportSurfacesOfRevolution(benchmark::State &state)
{
    import_loop(state, "surfaces_of_revolution.igs", 8);
}
BENCHMARK(BM_IgesImportSurfacesOfRevolution)->Unit(benchmark::kMillisecond);

void BM_IgesImportHalfCones(benchmark::State &state)
{
    import_loop(state, "half_cones.igs", 2);
}
BENCHMARK(BM_IgesImportHalfCones)->Unit(benchmark::kMillisecond);

} // namespace
