// In-place degree elevation of a surface direction.
//
// The new control points come from the blossom (polar form) of the surface
// in the raised direction: a control point of degree m + 1 with knot
// arguments t_1 .. t_{m+1} is the average of the degree-m blossom at the
// m + 1 ways of leaving one argument out, the blossom being that of any
// non-empty span in the point's support.  This holds for every knot
// vector, so single Bezier spans, multiple interior knots and unclamped ends
// are all handled alike.  The new grid is built completely before the old
// one is touched, so a refused allocation leaves the surface as it was.
#include "surface/knots/surface_degree_elevation.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/checking.h"
#include "object/model/derived_data.h"
#include "object/model/node_storage_internal.h"
#include "object/surface/surface_internal.h"
#include "surface/control_net/surface_copy.h"

namespace {

// A block of count items from the memory hooks, given back when it goes.
template <class T> class HookBuf {
public:
    explicit HookBuf(long long count)
        : bytes_(count > 0 ? static_cast<size_t>(count) * sizeof(T) : 0)
    {
        if (count > 0 && static_cast<unsigned long long>(count) <= (~size_t(0)) / sizeof(T))
            data_ = static_cast<T *>(ks_al_mem(bytes_));
        if (data_)
            std::memset(static_cast<void *>(data_), 0, bytes_);
    }
    ~HookBuf()
    {
        if (data_) {
            void *mem = data_;
            ks_dal_mem(&mem, bytes_);
        }
    }
    HookBuf(const HookBuf &) = delete;
    HookBuf &operator=(const HookBuf &) = delete;
    T *get() { return data_; }
    T &operator[](long long i) { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    size_t bytes_;
    T *data_ = nullptr;
};

// The degree-m blossom of the span [u(I), u(I+1)] at the m arguments x:
// P holds the control points P(I) .. P(I+m), u(k) is at knots[k + m - 1],
// work has (m + 1) dimh doubles; the result is left in work + m dimh.
void blossom(const double *P, const double *knots, int m, int I, const double *x, int dimh,
             double *work)
{
    std::memcpy(work, P, sizeof(double) * static_cast<size_t>((m + 1) * dimh));
    for (int l = 1; l <= m; ++l)
        for (int j = I + m; j >= I + l; --j) {
            const double a = knots[j - m + m - 1];
            const double b = knots[j + 1 - l + m - 1];
            const double alpha = (x[l - 1] - a) / (b - a);
            double *d = work + (j - I) * dimh;
            const double *e = d - dimh;
            for (int c = 0; c < dimh; ++c)
                d[c] = (1.0 - alpha) * e[c] + alpha * d[c];
        }
}


// Whether a control net of cu x cv points (at(i, j), i along u) has what the
// surface check calls coincident control points: consecutive points of an
// edge that is not a pole within KS_tol_dist (or a vanishing weight there),
// or an interior point equal to a neighbour.
template <class At>
bool coincident_points(const ks_surface *s, long long cu, long long cv, At at)
{
    const int dim = s->dim;
    const bool rational = KS_SRF_DIMH(s) > dim;
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    if (!ks_o_check_srf_kinks_allowed()) {
        // side 0 v start, 1 u end, 2 v end, 3 u start
        const bool pole[4] = {(s->polev & 1) != 0, (s->poleu & 2) != 0, (s->polev & 2) != 0,
                              (s->poleu & 1) != 0};
        for (int side = 0; side < 4; ++side) {
            if (pole[side])
                continue;
            const bool along_u = side == 0 || side == 2;
            const long long count = along_u ? cu : cv;
            for (long long k = 0; k < count; ++k) {
                const long long i = along_u ? k : (side == 1 ? cu - 1 : 0);
                const long long j = along_u ? (side == 2 ? cv - 1 : 0) : k;
                const double *P = at(i, j);
                const double w = rational ? P[dim] : 1.0;
                if (rational && !(std::fabs(w) > KS_tol_mach))
                    return true;
                if (k > 0) {
                    const double *R = along_u ? at(i - 1, j) : at(i, j - 1);
                    const double v = rational ? R[dim] : 1.0;
                    double d2 = 0.0;
                    for (int c = 0; c < dim; ++c) {
                        const double d = homogeneous ? P[c] / w - R[c] / v : P[c] - R[c];
                        d2 += d * d;
                    }
                    if (d2 <= KS_tol_dist * KS_tol_dist)
                        return true;
                }
            }
        }
    }
    for (long long j = 1; j + 1 < cv; ++j)
        for (long long i = 1; i + 1 < cu; ++i) {
            const double *P = at(i, j);
            if (ks_q_V_equal(P, at(i - 1, j), dim) || ks_q_V_equal(P, at(i, j - 1), dim) ||
                (j + 2 == cv && ks_q_V_equal(P, at(i, j + 1), dim)) ||
                (i + 2 == cu && ks_q_V_equal(P, at(i + 1, j), dim)))
                return true;
        }
    return false;
}

} // namespace

int ks_srf_deg_up(ks_surface *srf, int along_v)
{
    if (!srf || (along_v != 0 && along_v != 1) || !srf->node0 || !srf->noden)
        return -1;
    if (srf->stype == 101 || srf->stype == 102 || srf->stype == 105)
        return -1; // power-basis coefficients are no control net
    const bool dir_v = along_v != 0;
    const int m = dir_v ? srf->mv : srf->mu;
    const int n = dir_v ? srf->nv : srf->nu;
    const int mo = dir_v ? srf->mu : srf->mv; // the other direction
    const int no = dir_v ? srf->nu : srf->nv;
    if (m < 1 || mo < 1 || n < 1 || no < 0 || m > 1000000)
        return -1;
    const long long cols = static_cast<long long>(srf->nu) + 2LL * srf->mu - 1;
    const long long rows = static_cast<long long>(srf->nv) + 2LL * srf->mv - 1;
    if (cols <= 0 || rows <= 0 || cols * rows > 0x7fffffffLL)
        return -1;
    const int dim = srf->dim;
    const int dimh = KS_SRF_DIMH(srf);
    const bool rational = dimh > dim;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;

    // The old grid by (column, row).
    HookBuf<ks_snode *> grid(cols * rows);
    if (!grid)
        return -1;
    {
        ks_snode *r = ks__srf_corner(srf);
        for (long long j = 0; j < rows; ++j, r = r ? r->vnext : nullptr) {
            ks_snode *c = r;
            for (long long i = 0; i < cols; ++i, c = c ? c->unext : nullptr) {
                if (!c || !c->u || !c->v || !std::isfinite(*c->u) || !std::isfinite(*c->v))
                    return -1;
                grid[j * cols + i] = c;
            }
            if (c)
                return -1;
        }
        if (r)
            return -1;
    }
    auto old_at = [&](long long i, long long j) -> ks_snode * {
        // i along the raised direction, j across it
        return dir_v ? grid[i * cols + j] : grid[j * cols + i];
    };
    const long long len = 2LL * m + n - 1;     // knot nodes along the raised direction
    const long long across = 2LL * mo + no - 1; // knot nodes across it
    if (old_at(m - 1, mo - 1) != srf->node0 || old_at(n + m - 1, no + mo - 1) != srf->noden)
        return -1;

    // Runs of shared knot pointers along the raised direction.
    HookBuf<double *> run_ptr(len);
    HookBuf<int> run_cnt(len);
    if (!run_ptr || !run_cnt)
        return -1;
    int nruns = 0;
    int run0 = -1, off0 = 0, runn = -1, offn = 0;
    for (long long k = 0; k < len; ++k) {
        double *p = dir_v ? old_at(k, 0)->v : old_at(k, 0)->u;
        if (nruns == 0 || run_ptr[nruns - 1] != p) {
            if (nruns > 0 && !(*p > *run_ptr[nruns - 1]))
                return -1; // knots must rise from run to run
            run_ptr[nruns] = p;
            run_cnt[nruns] = 0;
            ++nruns;
        }
        if (k == m - 1) {
            run0 = nruns - 1;
            off0 = run_cnt[nruns - 1];
        }
        if (k == n + m - 1) {
            runn = nruns - 1;
            offn = run_cnt[nruns - 1];
        }
        ++run_cnt[nruns - 1];
    }
    if (run0 < 0 || runn <= run0)
        return -1;

    // Knot values and control lines of the old grid.
    HookBuf<double> kv(len);
    if (!kv)
        return -1;
    for (long long k = 0; k < len; ++k)
        kv[k] = dir_v ? *old_at(k, 0)->v : *old_at(k, 0)->u;
    const long long npts = static_cast<long long>(n) + m;
    const long long nlines = static_cast<long long>(no) + mo;
    // The raised sequence: every run one longer, cut to m nodes beyond
    // each domain end.  node0 stays the last node of its run and noden the
    // first of its run, so that neither end span is empty.
    long long s_len = len + nruns;
    HookBuf<double *> seq(s_len);
    if (!seq)
        return -1;
    long long node0s = -1, nodens = -1;
    {
        long long k = 0;
        for (int r = 0; r < nruns; ++r) {
            if (r == run0)
                node0s = k + off0 + 1;
            if (r == runn)
                nodens = k + offn;
            for (int c = 0; c <= run_cnt[r]; ++c)
                seq[k++] = run_ptr[r];
        }
    }
    const int m2 = m + 1;
    if (node0s - m < 0 || nodens + m >= s_len)
        return -1;
    const long long n2 = nodens - node0s;
    const long long len2 = n2 + 2LL * m2 - 1;
    const long long npts2 = n2 + m2; // control points along the raised direction
    if (n2 < 1 || (len2 + 2) * (across + 2) > 0x7fffffffLL)
        return -1;
    double **nk = seq.get() + (node0s - m); // len2 pointers
    HookBuf<double> nkv(len2);
    if (!nkv)
        return -1;
    for (long long k = 0; k < len2; ++k)
        nkv[k] = *nk[k];

    // For every new control point the old span whose blossom gives it.  Any
    // non-empty span the point acts on gives the same point, but a short
    // span would magnify rounding by the distance of the blossom arguments
    // from it over its length: the longest span between the point's knot
    // arguments is taken, else the longest it acts on.
    HookBuf<int> span_of(npts2);
    if (!span_of)
        return -1;
    for (long long j = 0; j < npts2; ++j) {
        span_of[j] = -1;
        const long long hull[2] = {j - m, j - 1}, support[2] = {j - m2, j};
        long long best = -1;
        for (const long long *range : {hull, support}) {
            double longest = 0.0;
            for (long long i = range[0] > 0 ? range[0] : 0; i <= range[1] && i < n2; ++i) {
                const double l = nkv[i + m2] - nkv[i + m2 - 1];
                if (l > longest) {
                    longest = l;
                    best = i;
                }
            }
            if (best >= 0)
                break;
        }
        if (best >= 0) {
            const double a = nkv[best + m2 - 1], b = nkv[best + m2];
            for (int I = 0; I < n; ++I)
                if (kv[I + m - 1] == a && kv[I + m] == b) {
                    span_of[j] = I;
                    break;
                }
        }
        if (span_of[j] < 0)
            return -1;
    }

    // The new control points, line by line, in homogeneous form.
    HookBuf<double> line((npts)*dimh), out(npts2 * dimh), work((m + 1) * dimh);
    HookBuf<double> args(m + 1), sub(m + 1);
    HookBuf<double *> newpts(npts2 * nlines);
    if (!line || !out || !work || !args || !sub || !newpts)
        return -1;
    bool ok = true;
    for (long long L = 0; L < nlines && ok; ++L) {
        for (long long i = 0; i < npts; ++i) {
            const double *P = old_at(i + m - 1, L + mo - 1)->Pw;
            if (!P) {
                ok = false;
                break;
            }
            const double w = rational ? P[dim] : 1.0;
            for (int c = 0; c < dimh; ++c) {
                if (!std::isfinite(P[c]))
                    ok = false;
                line[i * dimh + c] = (rational && !homogeneous && c < dim) ? P[c] * w : P[c];
            }
        }
        if (!ok)
            break;
        for (long long j = 0; j < npts2; ++j) {
            double *Q = out.get() + j * dimh;
            for (int a = 0; a <= m; ++a)
                args[a] = nkv[j + a]; // t'(j - m) .. t'(j)
            for (int c = 0; c < dimh; ++c)
                Q[c] = 0.0;
            const int I = span_of[j];
            for (int leave = 0; leave <= m; ++leave) {
                int q = 0;
                for (int a = 0; a <= m; ++a)
                    if (a != leave)
                        sub[q++] = args[a];
                blossom(line.get() + static_cast<long long>(I) * dimh, kv.get(), m, I, sub.get(),
                        dimh, work.get());
                const double *r = work.get() + m * dimh;
                for (int c = 0; c < dimh; ++c)
                    Q[c] += r[c];
            }
            for (int c = 0; c < dimh; ++c)
                Q[c] /= (m + 1);
            if (rational && !homogeneous && Q[dim] != 0.0)
                for (int c = 0; c < dim; ++c)
                    Q[c] /= Q[dim];
            double *Pw = ks::new_point(dimh, Q);
            if (!Pw) {
                ok = false;
                break;
            }
            newpts[L * npts2 + j] = Pw;
        }
    }

    // The elevated net of a sound surface holds no points the check would
    // call coincident: where the exact net would (a very short span lets
    // neighbouring points of the raised degree come within the distance
    // tolerance), the elevation is refused rather than handing back a
    // surface that fails the check.
    if (ok) {
        auto old_pt = [&](long long i, long long j) -> const double * {
            return dir_v ? old_at(j + m - 1, i + mo - 1)->Pw : old_at(i + m - 1, j + mo - 1)->Pw;
        };
        auto new_pt = [&](long long i, long long j) -> const double * {
            return dir_v ? newpts[i * npts2 + j] : newpts[j * npts2 + i];
        };
        const long long cu = dir_v ? nlines : npts, cv = dir_v ? npts : nlines;
        const long long cu2 = dir_v ? nlines : npts2, cv2 = dir_v ? npts2 : nlines;
        if (coincident_points(srf, cu2, cv2, new_pt) && !coincident_points(srf, cu, cv, old_pt))
            ok = false;
    }

    // The new grid: len2 knot nodes along the raised direction, the old
    // knots across it.
    const long long ncols = dir_v ? across : len2;
    const long long nrows = dir_v ? len2 : across;
    HookBuf<ks_snode *> ngrid(ncols * nrows);
    if (ok && !ngrid)
        ok = false;
    for (long long j = 0; j < nrows && ok; ++j)
        for (long long i = 0; i < ncols; ++i) {
            const long long a = dir_v ? j : i; // along the raised direction
            const long long b = dir_v ? i : j; // across
            double *kr = nk[a];
            ks_snode *o = old_at(0, b);
            double *ko = dir_v ? o->u : o->v;
            double *Pw = nullptr;
            if (a >= m2 - 1 && b >= mo - 1) {
                const long long pj = a - (m2 - 1), L = b - (mo - 1);
                Pw = newpts[L * npts2 + pj];
                newpts[L * npts2 + pj] = nullptr;
            }
            ks_snode *nd = ks_bld_snode(nullptr, i ? ngrid[j * ncols + i - 1] : nullptr, nullptr,
                                        j ? ngrid[(j - 1) * ncols + i] : nullptr, Pw,
                                        dir_v ? ko : kr, dir_v ? kr : ko);
            if (!nd) {
                if (Pw)
                    ks::free_point(&Pw, dimh);
                ok = false;
                break;
            }
            ngrid[j * ncols + i] = nd;
        }
    if (!ok) {
        for (long long k = 0; newpts && k < npts2 * nlines; ++k)
            if (newpts[k])
                ks::free_point(&newpts[k], dimh);
        for (long long k = 0; ngrid && k < ncols * nrows; ++k)
            if (ngrid[k]) {
                ks::free_point(&ngrid[k]->Pw, dimh);
                void *mem = ngrid[k];
                ks_dal_mem(&mem, sizeof(ks_snode));
            }
        return -1;
    }

    // Knot values of the old sequence that the cut left out.
    for (int r = 0; r < nruns; ++r) {
        bool kept = false;
        for (long long k = 0; k < len2 && !kept; ++k)
            kept = nk[k] == run_ptr[r];
        if (!kept) {
            double *p = run_ptr[r];
            ks::free_knot(&p);
        }
    }
    // The old grid goes; host-owned pieces stay with their blocks.
    for (long long k = 0; k < cols * rows; ++k) {
        ks_snode *o = grid[k];
        ks__srf_free_Pw(&o->Pw, dimh);
        ks__srf_free_node(&o);
    }
    const long long c0 = dir_v ? mo - 1 : m2 - 1, r0 = dir_v ? m2 - 1 : mo - 1;
    srf->node0 = ngrid[r0 * ncols + c0];
    srf->noden = ngrid[(r0 + (dir_v ? n2 : no)) * ncols + c0 + (dir_v ? no : n2)];
    srf->node = srf->node0;
    if (dir_v) {
        srf->mv = m2;
        srf->nv = static_cast<int>(n2);
    } else {
        srf->mu = m2;
        srf->nu = static_cast<int>(n2);
    }
    // The seam knot of a periodic direction has gained a multiplicity like
    // every other knot; a periodic layout with a multiple seam knot would
    // need an empty end span, so the direction is closed from now on.
    int &form = dir_v ? srf->formv : srf->formu;
    if (form == 2)
        form = 1;
    if (srf->stype == KS_SRF_C2_CUBIC || (n2 > 1 && (srf->stype == 103 || srf->stype == 104)))
        srf->stype = 0;
    ks__srf_box_stale(srf);
    ks_sub_str_clr(&srf->sub);
    return 0;
}

namespace {

// The general elevations keep their work per evaluation within 33 points of
// four doubles; a degree beyond that is refused rather than overrun.
constexpr int kMaxElevatedDegree = 32;

// A copy of srf with the directions asked raised by one; null when refused.
ks_surface *raised_copy(ks_surface *srf, bool in_u, bool in_v)
{
    if (!srf || (in_u && srf->mu >= kMaxElevatedDegree) ||
        (in_v && srf->mv >= kMaxElevatedDegree))
        return nullptr;
    ks_surface *copy = ks_srf_copy(srf, nullptr);
    if (!copy)
        return nullptr;
    // The copy's derived data (its procedural evaluator) describes the same
    // shape before and after, so it stays with it.
    ks_sub_str *sub = copy->sub;
    copy->sub = nullptr;
    const bool ok = (!in_u || ks_srf_deg_up(copy, 0) == 0) && (!in_v || ks_srf_deg_up(copy, 1) == 0);
    copy->sub = sub;
    if (!ok) {
        ks_db_srf(&copy);
        return nullptr;
    }
    copy->stype = 0;
    copy->node = copy->node0;
    ks__srf_box_stale(copy);
    return copy;
}

} // namespace

ks_surface *ks_srf_deg_up_u(ks_surface *srf)
{
    return raised_copy(srf, true, false);
}

ks_surface *ks_srf_deg_up_v(ks_surface *srf)
{
    return raised_copy(srf, false, true);
}

ks_surface *ks_srf_deg_up_uv(ks_surface *srf)
{
    return raised_copy(srf, true, true);
}
