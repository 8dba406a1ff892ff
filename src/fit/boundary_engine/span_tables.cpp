/*
 * Builds, frees and searches the tables that divide the domain of the fitted surface into knot
 * spans. ks_ffb_tables counts the distinct knots per direction, allocates breakpoints and per-span
 * grids, then walks the knots again to fill the breakpoints. ks_ffb_span_find looks a parameter up
 * in them, starting from the span found last. The tables describe ffb->srf as it was when they
 * were built, so they must be rebuilt when its knots change.
 */
#include <cstdint>
#include <cstring>

#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/engine_memory_internal.h"

using ks_ffb_mem::alloc;
using ks_ffb_mem::release;

namespace {

// Walks steps links from node (u links when along_u) and writes the
// distinct knot values met into out (when given); answers their count.
int distinct_knots(ks_snode *node, int steps, bool along_u, double *out)
{
    int k = 0;
    double last = 0.0;
    for (int i = 0; i <= steps && node; ++i) {
        const double *kp = along_u ? node->u : node->v;
        if (!kp)
            return -1;
        // Repeats are found by comparing with the previous knot only, so 0, 0, 1, 2, 2 gives 3.
        // The k == 0 test keeps a first knot of 0, which equals the initial last.
        if (k == 0 || *kp != last) {
            if (out)
                out[k] = *kp;
            last = *kp;
            ++k;
        }
        node = along_u ? node->unext : node->vnext;
    }
    return k;
}

template <class T> T **grid(int nu, int nv)
{
    T **rows = alloc<T *>(nu);
    if (!rows)
        return nullptr;
    T *block = alloc<T>(static_cast<long long>(nu) * nv);
    if (!block) {
        release(rows, nu);
        return nullptr;
    }
    std::memset(block, 0, static_cast<size_t>(nu) * static_cast<size_t>(nv) * sizeof(T));
    // The rows share one block, so rows[0] is also the pointer to free; with nv = 3, row 1 starts
    // at element 3.
    for (int i = 0; i < nu; ++i)
        rows[i] = block + static_cast<long long>(i) * nv;
    return rows;
}

template <class T> void grid_free(T **&rows, int nu, int nv)
{
    if (!rows)
        return;
    T *block = rows[0];
    release(block, static_cast<long long>(nu) * nv);
    release(rows, nu);
}

} // namespace

int ks_ffb_tables_free(ks_ffb *ffb)
{
    if (!ffb)
        return 0;
    const int nu = ffb->nu, nv = ffb->nv;
    release(ffb->ubrk, static_cast<long long>(nu) + 1);
    release(ffb->vbrk, static_cast<long long>(nv) + 1);
    grid_free(ffb->nbad, nu, nv);
    grid_free(ffb->nbad_n, nu, nv);
    grid_free(ffb->nsamp, nu, nv);
    grid_free(ffb->marks, nu, nv);
    ffb->nu = ffb->nv = 0;
    ffb->cur_u = ffb->cur_v = 0;
    return 0;
}

int ks_ffb_tables(ks_ffb *ffb)
{
    if (!ffb)
        return 1;
    ks_ffb_tables_free(ffb);
    ks_surface *srf = ffb->srf;
    if (!srf || !srf->node0 || srf->nu < 1 || srf->nv < 1)
        return 1;
    const int ku = distinct_knots(srf->node0, srf->nu, true, nullptr);
    const int kv = distinct_knots(srf->node0, srf->nv, false, nullptr);
    // One span needs two distinct knots; this also catches the -1 for a missing knot.
    if (ku < 2 || kv < 2)
        return 1;
    const int nu = ku - 1, nv = kv - 1;
    ffb->ubrk = alloc<double>(ku);
    ffb->vbrk = ffb->ubrk ? alloc<double>(kv) : nullptr;
    ffb->nbad = ffb->vbrk ? grid<int>(nu, nv) : nullptr;
    ffb->nbad_n = ffb->nbad ? grid<int>(nu, nv) : nullptr;
    ffb->nsamp = ffb->nbad_n ? grid<int>(nu, nv) : nullptr;
    ffb->marks = ffb->nsamp ? grid<uint32_t>(nu, nv) : nullptr;
    // The sizes are stored before the check because ks_ffb_tables_free needs them to release a
    // partly built set. Each allocation depends on the one before, so testing marks covers them
    // all.
    ffb->nu = nu;
    ffb->nv = nv;
    if (!ffb->marks) {
        ks_ffb_tables_free(ffb);
        return 1;
    }
    distinct_knots(srf->node0, srf->nu, true, ffb->ubrk);
    distinct_knots(srf->node0, srf->nv, false, ffb->vbrk);
    return 0;
}

int ks_ffb_span_find(ks_ffb *ffb, int dir, double x)
{
    if (!ffb || (dir != 1 && dir != 2))
        return -1;
    const double *brk = dir == 1 ? ffb->ubrk : ffb->vbrk;
    const int n = dir == 1 ? ffb->nu : ffb->nv;
    int &cur = dir == 1 ? ffb->cur_u : ffb->cur_v;
    if (!brk || n < 1)
        return -1;
    // Spans include their lower end only, and values outside go to the end spans: with breakpoints
    // 0, 1, 2, 4, x = 1 gives 1, x = 4 gives 2 and x = -3 gives 0.
    int i = cur < 0 ? 0 : (cur >= n ? n - 1 : cur);
    while (i < n - 1 && x >= brk[i + 1])
        ++i;
    while (i > 0 && x < brk[i])
        --i;
    cur = i;
    return i;
}
