// Polygon/polygon intersection of two 64-gons: crossing each other (the
// piercing analysis) and coplanar overlapping (the contact rings).
#include <benchmark/benchmark.h>

#include <cmath>

#include "polygon/polygon_intersection.h"
#include "polygon/polygon_records.h"

namespace {

// A regular n-gon of radius r about C in the plane spanned by e1, e2.
aa_pgon *regular(int n, const double C[3], const double e1[3], const double e2[3], double r)
{
    aa_pgon *g = aa_pgn_bld(n, 3, 1);
    for (int i = 0; i < n; ++i) {
        // The angle steps by a full turn over n, 5.625 degrees for n = 64, so the last vertex
        // stands at 354.375 degrees and the first is not repeated.
        const double a = 6.283185307179586 * i / n;
        for (int k = 0; k < 3; ++k)
            g->vertices[i][k] = C[k] + r * (std::cos(a) * e1[k] + std::sin(a) * e2[k]);
    }
    aa_pgn_set_fields(g);
    return g;
}

void free_ring(aa_sAxpB **head)
{
    if (!*head)
        return;
    aa_sAxpB *r = *head;
    // Cutting the link from the last node back to the head makes the walk end at null; left
    // closed, it would come round to the head already deleted.
    r->prev->next = nullptr;
    while (r) {
        aa_sAxpB *next = r->next;
        aa_db_sAxpB(&r);
        r = next;
    }
    *head = nullptr;
}

// Takes over A and B and deletes both after the loop; freeing the rings is part of the timed work.
void run(benchmark::State &state, aa_pgon *A, aa_pgon *B)
{
    double P1[3], P2[3];
    int a1, b1, a2, b2, rc = 0;
    for (auto _ : state) {
        aa_sAxpB *ra = nullptr, *rb = nullptr;
        rc = aa_pgn_x_pgn(A, B, P1, &a1, &b1, P2, &a2, &b2, &ra, &rb, 1e-9);
        benchmark::DoNotOptimize(P1);
        free_ring(&ra);
        free_ring(&rb);
    }
    state.counters["result"] = rc;
    aa_db_pgon(&A, 1);
    aa_db_pgon(&B, 1);
}

void BM_PolygonCrossing64(benchmark::State &state)
{
    const double C[3] = {0, 0, 0}, D[3] = {0.1, 0.2, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0},
                 z[3] = {0, 0, 1};
    // The second polygon lies in the plane x = 0.1 and meets z = 0 from y = -0.6 to 1.0, so its
    // cut runs through the first one's interior.
    run(state, regular(64, C, x, y, 1.0), regular(64, D, y, z, 0.8));
}
BENCHMARK(BM_PolygonCrossing64)->Unit(benchmark::kMicrosecond);

void BM_PolygonCoplanarOverlap64(benchmark::State &state)
{
    const double C[3] = {0, 0, 0}, D[3] = {0.7, 0.3, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    // The centres are about 0.76 apart, between the radii's difference 0.1 and sum 1.9, so the
    // outlines cross and neither polygon contains the other.
    run(state, regular(64, C, x, y, 1.0), regular(64, D, x, y, 0.9));
}
BENCHMARK(BM_PolygonCoplanarOverlap64)->Unit(benchmark::kMicrosecond);

} // namespace
