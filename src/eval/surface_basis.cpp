// Products of B-spline basis functions in u and v and their rational form,
// on process-wide workspaces that are kept between calls.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "eval/power_basis.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "numerics/scalar.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/startup.h"

namespace {

inline int imax(int a, int b) { return a > b ? a : b; }

// Largest count of doubles or pointers a basis workspace may hold; beyond
// it the sizes would not be countable.
constexpr long long kMaxEntries = 1LL << 28;

// Null stands for a refused count as well as for refused memory, so callers test one thing.
void *take(long long count, size_t each)
{
    if (count <= 0 || count > kMaxEntries)
        return nullptr;
    return ks_al_mem(static_cast<size_t>(count) * each);
}

// count and each must be those given to take, because the release is told the size. Null is
// skipped, which lets a half-made set be handed back whole. The caller's own pointer is not reset.
void give(void *p, long long count, size_t each)
{
    if (p)
        ks_dal_mem(&p, static_cast<size_t>(count) * each);
}

// The sizes released are worked out again from degree and order, so these fields must describe the
// held arrays until this call. The -1 left behind marks a workspace without arrays, ready to be
// sized again.
void basis_arrays_free(ks_basis_ws *ws)
{
    if (ws->degree >= 0 && ws->order >= 0) {
        const long long rows = ws->order + 1LL;
        give(ws->block, rows * (ws->degree + 1LL), sizeof(double));
        give(ws->rows, rows, sizeof(double *));
    }
    ws->block = nullptr;
    ws->rows = nullptr;
    ws->degree = -1;
    ws->order = -1;
}

struct RbasisCounts {
    long long blocks, rows, doubles;
};

// Entries of each level of a four-level table. For mu 3, ou 1, mv 2, ov 1 there are 2 * 2 = 4
// blocks, 4 * 4 = 16 rows and 16 * 3 = 48 doubles.
RbasisCounts rbasis_counts(int mu, int ou, int mv, int ov)
{
    RbasisCounts c;
    c.blocks = (ou + 1LL) * (ov + 1LL);
    c.rows = c.blocks * (mu + 1LL);
    c.doubles = c.rows * (mv + 1LL);
    return c;
}

void rbasis_arrays_free(ks_rbasis_ws *ws)
{
    if (ws->mu >= 0 && ws->mv >= 0 && ws->ou >= 0 && ws->ov >= 0) {
        const RbasisCounts c = rbasis_counts(ws->mu, ws->ou, ws->mv, ws->ov);
        give(ws->block, c.doubles, sizeof(double));
        give(ws->rows, c.rows, sizeof(double *));
        give(ws->blocks, c.blocks, sizeof(double **));
        give(ws->table, ws->ou + 1LL, sizeof(double ***));
    }
    ws->block = nullptr;
    ws->rows = nullptr;
    ws->blocks = nullptr;
    ws->table = nullptr;
    ws->mu = ws->mv = ws->ou = ws->ov = -1;
}

// The process-wide workspaces.  A busy flag makes a second caller (from a
// callback or another thread) fail instead of sharing them.  The release
// functions are registered once per life of the workspaces: ks_cleanup calls
// them and thereby asks for a new registration at the next creation.
ks_basis_ws *g_uws = nullptr;
ks_basis_ws *g_vws = nullptr;
std::atomic<int> g_basis_busy{0};
bool g_basis_logged = false;

ks_rbasis_ws *g_rws = nullptr;
std::atomic<int> g_rbasis_busy{0};
bool g_rbasis_logged = false;

// Takes the flag for the duration of a call; a caller that finds it taken
// (re-entry, or another thread) does not get it.
class BusyGuard {
public:
    // exchange returns the earlier value, so of several callers only the one that reads 0 owns the
    // flag.
    explicit BusyGuard(std::atomic<int> &f) : flag_(f), owned_(f.exchange(1) == 0) {}
    ~BusyGuard()
    {
        // A caller that was turned away must not clear the flag, which still belongs to the one
        // inside.
        if (owned_)
            flag_.store(0);
    }
    bool owned() const { return owned_; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    std::atomic<int> &flag_;
    bool owned_;
};

} // namespace

extern "C" {

/* ------------------------------------------------------------ workspaces */

ks_basis_ws *ks_basis_ws_new(void)
{
    auto *ws = static_cast<ks_basis_ws *>(ks_al_mem(sizeof(ks_basis_ws)));
    if (!ws)
        return nullptr;
    ws->degree = -1;
    ws->order = -1;
    ws->block = nullptr;
    ws->rows = nullptr;
    return ws;
}

ks_rbasis_ws *ks_rbasis_ws_new(void)
{
    auto *ws = static_cast<ks_rbasis_ws *>(ks_al_mem(sizeof(ks_rbasis_ws)));
    if (!ws)
        return nullptr;
    ws->mu = ws->mv = ws->ou = ws->ov = -1;
    ws->block = nullptr;
    ws->table = nullptr;
    ws->blocks = nullptr;
    ws->rows = nullptr;
    return ws;
}

// Makes room for derivative orders 0 .. order of degree + 1 functions. Answers 0 when the room is
// there, -1 for bad arguments or refused memory, and -2 after freeing the arrays on degree 0.
int ks_basis_ws_size(ks_basis_ws *ws, int degree, int order)
{
    if (!ws)
        return -1;
    if (degree == 0) {
        basis_arrays_free(ws);
        return -2;
    }
    if (degree < 0 || order < 0)
        return -1;
    if (ws->degree >= degree && ws->order >= order)
        return 0;
    // Never shrink: a later call with the older, larger size stays free.
    const int d = imax(degree, ws->degree);
    // Both sizes grow separately: holding degree 3, order 1 and asked for degree 2, order 2, the
    // workspace becomes degree 3, order 2.
    const int o = imax(order, ws->order);
    // The old arrays go before the new ones are taken, so their contents are lost, and a refusal
    // below leaves an empty but usable workspace.
    basis_arrays_free(ws);
    const long long rows = o + 1LL;
    auto *block = static_cast<double *>(take(rows * (d + 1LL), sizeof(double)));
    auto *ptrs = static_cast<double **>(take(rows, sizeof(double *)));
    if (!block || !ptrs) {
        give(block, rows * (d + 1LL), sizeof(double));
        give(ptrs, rows, sizeof(double *));
        return -1;
    }
    // The stride follows the kept degree, which may exceed the one asked for; reach values through
    // rows, not by computing offsets from the requested degree.
    for (long long r = 0; r < rows; ++r)
        ptrs[r] = block + r * (d + 1LL);
    ws->block = block;
    ws->rows = ptrs;
    ws->degree = d;
    ws->order = o;
    return 0;
}

// The four-level counterpart of ks_basis_ws_size, with the same answers: growth is per direction,
// mu 0 frees, and failure after the release leaves the workspace empty.
int ks_rbasis_ws_size(ks_rbasis_ws *ws, int mu, int ou, int mv, int ov)
{
    if (!ws)
        return -1;
    if (mu == 0) {
        rbasis_arrays_free(ws);
        return -2;
    }
    if (mu < 0 || ou < 0 || mv < 1 || ov < 0)
        return -1;
    if (ws->mu >= mu && ws->ou >= ou && ws->mv >= mv && ws->ov >= ov)
        return 0;
    const int a = imax(mu, ws->mu), b = imax(mv, ws->mv);
    const int p = imax(ou, ws->ou), q = imax(ov, ws->ov);
    rbasis_arrays_free(ws);
    const RbasisCounts c = rbasis_counts(a, p, b, q);
    auto *block = static_cast<double *>(take(c.doubles, sizeof(double)));
    auto *rows = static_cast<double **>(take(c.rows, sizeof(double *)));
    auto *blocks = static_cast<double ***>(take(c.blocks, sizeof(double **)));
    auto *table = static_cast<double ****>(take(p + 1LL, sizeof(double ***)));
    if (!block || !rows || !blocks || !table) {
        give(block, c.doubles, sizeof(double));
        give(rows, c.rows, sizeof(double *));
        give(blocks, c.blocks, sizeof(double **));
        give(table, p + 1LL, sizeof(double ***));
        return -1;
    }
    // Three pointer levels are laid over one block, so that table[i][j][a][b] works. With kept
    // degrees 3 and 2 and orders 1 and 1, table[1][0][2][1] is block 2, row 2 * 4 + 2 = 10, double
    // 10 * 3 + 1 = 31.
    for (long long r = 0; r < c.rows; ++r)
        rows[r] = block + r * (b + 1LL);
    for (long long k = 0; k < c.blocks; ++k)
        blocks[k] = rows + k * (a + 1LL);
    for (long long i = 0; i <= p; ++i)
        table[i] = blocks + i * (q + 1LL);
    ws->block = block;
    ws->rows = rows;
    ws->blocks = blocks;
    ws->table = table;
    // Sizes are stored only together with their arrays, since rbasis_arrays_free derives the
    // released sizes from them.
    ws->mu = a;
    ws->mv = b;
    ws->ou = p;
    ws->ov = q;
    return 0;
}

void ks_basis_ws_free(ks_basis_ws **ws)
{
    if (!ws || !*ws)
        return;
    // The arrays go first, while the structure that holds their sizes still exists.
    basis_arrays_free(*ws);
    void *mem = *ws;
    ks_dal_mem(&mem, sizeof(ks_basis_ws));
    *ws = nullptr;
}

void ks_rbasis_ws_free(ks_rbasis_ws **ws)
{
    if (!ws || !*ws)
        return;
    rbasis_arrays_free(*ws);
    void *mem = *ws;
    ks_dal_mem(&mem, sizeof(ks_rbasis_ws));
    *ws = nullptr;
}

void ks_basis_eval2_release(void)
{
    // The freeing is done by the evaluator's own mu 0 branch, so it too runs under the busy flag.
    // That branch reads none of the null arguments.
    g_basis_logged = false;
    (void)ks_basis_eval2(nullptr, nullptr, 0, 0, 0.0, 0.0, nullptr, 0, 0);
}

void ks_rbasis_eval2_release(void)
{
    // Frees only the rational table; the two workspaces of ks_basis_eval2 have their own release
    // function.
    g_rbasis_logged = false;
    (void)ks_rbasis_eval2_mnth(nullptr, nullptr, nullptr, 0, 0, 0.0, 0.0, nullptr, 0, 0);
}

/* ------------------------------------------------------- basis products */

int ks_basis_eval2(double *uknot, double *vknot, int mu, int mv, double u, double v,
                   double ****out, int ou, int ov)
{
    BusyGuard busy(g_basis_busy);
    if (!busy.owned())
        return -1;
    // Tested ahead of the argument check because a release call passes null pointers. Degree 0 in
    // u therefore cannot be evaluated here.
    if (mu == 0) {
        ks_basis_ws_free(&g_uws);
        ks_basis_ws_free(&g_vws);
        return -2;
    }
    if (mu < 0 || mv < 1 || ou < 0 || ov < 0 || !uknot || !vknot || !out)
        return -1;
    if (!g_uws)
        g_uws = ks_basis_ws_new();
    if (!g_vws)
        g_vws = ks_basis_ws_new();
    if (!g_uws || !g_vws)
        return -1;
    // Registered before the arrays are sized, so that cleanup reaches them even when this call
    // fails further on.
    if (!g_basis_logged) {
        ks_ws_log(ks_basis_eval2_release);
        g_basis_logged = true;
    }
    if (ks_basis_ws_size(g_uws, mu, ou) != 0 || ks_basis_ws_size(g_vws, mv, ov) != 0)
        return -1;

    // Fetched only after sizing, which may have replaced the arrays.
    double **N = g_uws->rows;
    double **M = g_vws->rows;
    ks_basis_eval_1(uknot, mu, u, N, ou);
    ks_basis_eval_1(vknot, mv, v, M, ov);
    for (int i = 0; i <= ou; ++i) {
        // A null row or block is passed over, so a caller can leave out derivatives it does not
        // want.
        if (!out[i])
            continue;
        for (int j = 0; j <= ov; ++j) {
            double **blk = out[i][j];
            if (!blk)
                continue;
            // Entry (a, b) is a plain product: N[1][2] = 3 and M[0][1] = 0.5 give out[1][0][2][1]
            // = 1.5.
            for (int a = 0; a <= mu; ++a) {
                double *row = blk[a];
                const double na = N[i][a];
                for (int b = 0; b <= mv; ++b)
                    row[b] = na * M[j][b];
            }
        }
    }
    return 0;
}

// Turns basis products into rational ones with weights w: first w N / W, then the lower-order
// terms are subtracted. R may be the same table as N, because W is summed before anything is
// written, the first pass overwrites a cell only after reading it, and the second pass reads R
// alone. Answers 0 when done, 1 when the weight sum W is 0, and -1 when refused.
int ks_basis_to_rat2(double ****N, double **w, double ****R, int mu, int mv, int ou, int ov)
{
    if (!N || !w || !R || mu < 0 || mv < 0 || ou < 0 || ov < 0)
        return -1;
    // This bound also keeps cells + ou + 1 within int, as ou + 1 never exceeds cells.
    const long long cells = (ou + 1LL) * (ov + 1LL);
    if (cells > kMaxEntries)
        return -1;
    // len[i]: the blocks of row i up to its first missing one; S[i][j]: the
    // sums W^(i,j) / W.
    ks::scratch<128> work(static_cast<int>(cells + ou + 1));
    if (!work)
        return -1;
    double *S = work.get();
    // The lengths share the scratch array as doubles, which hold such small integers exactly.
    double *len = S + cells;
    // A gap ends the row: with blocks 0, 1 and 3 present and 2 missing, len[i] is 2 and block 3 is
    // not touched.
    for (int i = 0; i <= ou; ++i) {
        int n = 0;
        if (N[i] && R[i])
            while (n <= ov && N[i][n] && R[i][n])
                ++n;
        len[i] = n;
    }
    // Block (0, 0) supplies W, so nothing can be done without it.
    if (len[0] < 1)
        return -1;

    double W = 0.0;
    for (int a = 0; a <= mu; ++a)
        for (int b = 0; b <= mv; ++b)
            W += w[a][b] * N[0][0][a][b];
    // With W zero the divisor becomes 1: R then holds the undivided products w N, and the function
    // answers 1 without correcting them.
    const bool zero = W == 0.0;
    const double div = zero ? 1.0 : W;
    for (int i = 0; i <= ou; ++i)
        for (int j = 0; j < len[i]; ++j) {
            double sum = 0.0;
            for (int a = 0; a <= mu; ++a)
                for (int b = 0; b <= mv; ++b) {
                    const double r = w[a][b] * N[i][j][a][b] / div;
                    R[i][j][a][b] = r;
                    sum += r;
                }
            S[i * (ov + 1) + j] = sum;
        }
    if (zero)
        return 1;

    // Leibniz: w N^(i,j) = sum C(i,k) C(j,l) W^(i-k,j-l) R^(k,l); the terms
    // with (k, l) before (i, j) are already final.
    for (int i = 0; i <= ou; ++i)
        for (int j = 0; j < len[i]; ++j)
            for (int k = 0; k <= i; ++k)
                for (int l = 0; l <= j && l < len[k]; ++l) {
                    // This term is the derivative being computed; the others are moved to its side
                    // of the equation.
                    if (k == i && l == j)
                        continue;
                    // The sum for this order was never formed because its block is missing, so the
                    // term is left out. ks_rbasis_eval2_mnth supplies the full table and never
                    // meets this.
                    if (j - l >= len[i - k])
                        continue;
                    // For (i, j) = (2, 0) and (k, l) = (1, 0) the factor is 2 * 1 * S[ov + 1],
                    // that is twice W^(1,0) / W.
                    const double f =
                        ks_binom(i, k) * ks_binom(j, l) * S[(i - k) * (ov + 1) + j - l];
                    if (f == 0.0)
                        continue;
                    for (int a = 0; a <= mu; ++a)
                        for (int b = 0; b <= mv; ++b)
                            R[i][j][a][b] -= f * R[k][l][a][b];
                }
    return 0;
}

// Delivers only the (m, n) derivative of the rational functions, although the lower orders must be
// computed on the way. out is written only on success.
int ks_rbasis_eval2_mnth(double *uknot, double *vknot, double **w, int mu, int mv, double u,
                         double v, double **out, int m, int n)
{
    BusyGuard busy(g_rbasis_busy);
    if (!busy.owned())
        return -1;
    // The release answer is 1 here, where ks_basis_eval2 gives -2.
    if (mu == 0) {
        ks_rbasis_ws_free(&g_rws);
        return 1;
    }
    if (mu < 0 || mv < 1 || m < 0 || n < 0 || !uknot || !vknot || !w || !out)
        return -1;
    if (!g_rws && !(g_rws = ks_rbasis_ws_new()))
        return -1;
    if (!g_rbasis_logged) {
        ks_ws_log(ks_rbasis_eval2_release);
        g_rbasis_logged = true;
    }
    if (ks_rbasis_ws_size(g_rws, mu, m, mv, n) != 0)
        return -1;
    double ****T = g_rws->table;
    // The nested call takes g_basis_busy, a different flag from the one held here, so it does not
    // turn itself away.
    if (ks_basis_eval2(uknot, vknot, mu, mv, u, v, T, m, n) != 0)
        return -1;
    // A zero weight sum, answered with 1 by the conversion, is a failure here too.
    if (ks_basis_to_rat2(T, w, T, mu, mv, m, n) != 0)
        return -1;
    // Copied out because the next call reuses the table.
    for (int a = 0; a <= mu; ++a)
        for (int b = 0; b <= mv; ++b)
            out[a][b] = T[m][n][a][b];
    return 0;
}

} // extern "C"
