// IGES import of a solid's faces, the whole road a host takes: open the
// file, read and convert it, free the result.  The file is the box [0, 2]^3
// fused with a cylinder (bench/data/fused_box_cyl.igs: ten trimmed surfaces
// in one group, 98 entries), which must come back as ten faces.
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

void BM_IgesImportFusedBoxCylinder(benchmark::State &state)
{
    const std::string path = data_file("fused_box_cyl.igs");
    for (auto _ : state) {
        std::FILE *fp = std::fopen(path.c_str(), "rb");
        if (!fp) {
            state.SkipWithError("bench/data/fused_box_cyl.igs missing");
            break;
        }
        ks_ob *ob = nullptr;
        const int n = Ks_read_iges(fp, &ob);
        std::fclose(fp);
        if (n != 10)
            state.SkipWithError("the file did not give ten faces");
        ks_delete(&ob);
        if (n != 10)
            break;
    }
}
BENCHMARK(BM_IgesImportFusedBoxCylinder)->Unit(benchmark::kMillisecond);

} // namespace
