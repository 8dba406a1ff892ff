// The cross-section spline fit of a fillet piece with knot refinement.
#include "multi_fillet/fitting/section_spline_fit.h"
#include "multi_fillet/fitting/section_spline_fit_internal.h"

#include <cmath>
#include <cstring>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "eval/span_conversion.h"
#include "curve/forms/spline_reparam.h"
#include "eval/curve_eval_internal.h"
#include "eval/knot_insertion.h"
#include "eval/power_basis.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "least_squares/allocation_watch_internal.h"
#include "least_squares/spline_fit.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/fit_deviation_internal.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/sample_spreading.h"
#include "least_squares/variable_sets_internal.h"
#include "numerics/vector.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::cross;

constexpr int kMaxDim = 24; // eight 3-D points
constexpr int kMaxBasis = 20; // degrees the least-squares rows take

double vdot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += a[k] * b[k];
    return s;
}

// Bezier of the 3-D polygon P (degree f) at t, and its t-derivative.
void bez3(const double *P, int f, double t, double *V, double *Vt)
{
    double W[3 * 8];
    std::memcpy(W, P, static_cast<size_t>(3 * (f + 1)) * sizeof(double));
    for (int r = f; r > 0; --r)
        for (int j = 0; j < r; ++j)
            for (int k = 0; k < 3; ++k)
                W[3 * j + k] = t * W[3 * (j + 1) + k] + (1.0 - t) * W[3 * j + k];
    std::memcpy(V, W, 3 * sizeof(double));
    if (!Vt)
        return;
    if (f < 1) {
        Vt[0] = Vt[1] = Vt[2] = 0.0;
        return;
    }
    for (int i = 0; i < f; ++i)
        for (int k = 0; k < 3; ++k)
            W[3 * i + k] = f * (P[3 * (i + 1) + k] - P[3 * i + k]);
    for (int r = f - 1; r > 0; --r)
        for (int j = 0; j < r; ++j)
            for (int k = 0; k < 3; ++k)
                W[3 * j + k] = t * W[3 * (j + 1) + k] + (1.0 - t) * W[3 * j + k];
    std::memcpy(Vt, W, 3 * sizeof(double));
}

ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *c = bs->noden;
    while (c->next)
        c = c->next;
    return c;
}

struct Run {
    int n, start, end, count;
    double **X;
    double *u;
    const int *c;
    const double *N0, *N1;
};

// The tangent at section i0 of the cubic through i0 and three more
// sections dir * step apart, made unit, dropped (false) when parameters
// coincide, it vanishes or it points against the section order; the
// side blocks lose their normal components.
bool end_tangent(const Run &r, int i0, int dir, int step, double *T)
{
    const int i1 = i0 + dir * step, i2 = i0 + 2 * dir * step, i3 = i0 + 3 * dir * step;
    if (i3 < 0 || i3 > r.count - 1 || i1 < 0 || i1 > r.count - 1)
        return false;
    double c1, c2, c3;
    if (as_msf_cubic_deriv_coeffs(r.u[i0], r.u[i1], r.u[i2], r.u[i3], &c1, &c2, &c3) != 0)
        return false;
    double D[kMaxDim];
    as_msf_cubic_deriv_estimate(r.n, c1, c2, c3, r.X[i0], r.X[i1], r.X[i2], r.X[i3], D);
    if (!ks_V_unit_eps(D, T, r.n, KS_tol_mach10))
        return false;
    double L[kMaxDim];
    for (int k = 0; k < r.n; ++k)
        L[k] = r.X[i1][k] - r.X[i0][k];
    const double s = vdot(L, T, r.n);
    if (dir > 0 ? s < 0.0 : s > 0.0)
        return false;
    const int code = r.c ? r.c[i0] : -1;
    bool changed = false;
    if ((code == 0 || code == 2) && r.N0) {
        const double *N = r.N0 + 3 * i0;
        const double h = vdot(T, N, 3);
        for (int k = 0; k < 3; ++k)
            T[k] -= h * N[k];
        changed = true;
    }
    if ((code == 1 || code == 2) && r.N1) {
        const double *N = r.N1 + 3 * i0;
        double *b = T + r.n - 3;
        const double h = vdot(b, N, 3);
        for (int k = 0; k < 3; ++k)
            b[k] -= h * N[k];
        changed = true;
    }
    if (changed && !ks_V_unit_eps(T, T, r.n, KS_tol_mach10))
        return false;
    return true;
}

// Seam matching of a start tangent T with the previous piece's end
// tangent E (both n-vectors) over the first section X: when the normals
// they imply differ by 0.01 to 1 degree, T's blocks are corrected towards
// E's normals through a degree-d Bezier fitted to the corrections.
void match_seam(int n, const double *X, const double *E, double *T)
{
    const int d = n / 3 - 1;
    if (d < 1 || d > 7)
        return;
    double nE[8][3], BT[8][3];
    double worst = 0.0;
    for (int i = 0; i <= d; ++i) {
        const double v = static_cast<double>(i) / d;
        double bx[3], dx[3], be[3], bt[3], ce[3], ct[3], nt[3];
        bez3(X, d, v, bx, dx);
        bez3(E, d, v, be, nullptr);
        bez3(T, d, v, bt, nullptr);
        cross(be, dx, ce);
        cross(bt, dx, ct);
        if (!ks_V_unit_eps(ce, nE[i], 3, KS_tol_mach10) || !ks_V_unit_eps(ct, nt, 3, KS_tol_mach10))
            return;
        const double cs = vdot(nE[i], nt, 3);
        const double a = 180.0 / M_PI * std::sqrt(std::fabs(1.0 - cs * cs));
        if (a > worst)
            worst = a;
        std::memcpy(BT[i], bt, sizeof(bt));
    }
    if (worst < 0.01 || worst > 1.0)
        return;
    double corr[8][3], params[8];
    double *pts[8];
    for (int i = 0; i <= d; ++i) {
        const double h = vdot(BT[i], nE[i], 3);
        for (int k = 0; k < 3; ++k)
            corr[i][k] = -h * nE[i][k];
        pts[i] = corr[i];
        params[i] = static_cast<double>(i) / d;
    }
    ks_spline *bez = ks_bld_bs_Bez(3, 0, d, 0, 0);
    if (!bez)
        return;
    if (ks_bs_lsq_fit_1(bez, d + 1, pts, params, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0) ==
        0) {
        int i = 0;
        for (ks_cnode *c = bez->node0; c && c->Pw && i <= d; c = c->next, ++i)
            for (int k = 0; k < 3; ++k)
                T[3 * i + k] += c->Pw[k];
    }
    ks_db_bs(&bez);
}

// The point and first derivative of the spline at t, as ks_eval1_1 gives
// them: a parameter strictly inside a span, away from its knots, is read
// from that span directly (where the evaluator settles with no one-sided
// limit to take); elsewhere ks_eval1_1 answers.  Negative on failure.
int eval_at(ks_spline *bs, double t, int n, double *Y, double *D)
{
    ks_cnode *const node0 = bs->node0;
    const bool chain = ks_id_object(as_ob(bs)) == KS_SPLINE_ID && bs->ctype != KS_BEZIER01 &&
                       bs->ctype != KS_POWER01 && node0 && bs->noden && node0->t &&
                       bs->noden->t && node0->next && node0->next->t && bs->noden->prev &&
                       bs->noden->prev->t && n <= kMaxDim;
    if (chain) {
        const double a = *node0->t, b = *bs->noden->t;
        ks_cnode *const last = bs->noden->prev;
        ks_cnode *node = node0;
        if (a <= t && t <= b) {
            // The span [t(i), t(i+1)) holding t, as the evaluator finds it.
            if (bs->n == 1 || t < *node0->next->t) {
                node = node0;
            } else if (t >= *last->t) {
                node = last;
            } else {
                while (node->next && node->next->t && *node->next->t <= t)
                    node = node->next;
                while (node->next && node->next->t == node->t)
                    node = node->next;
            }
            const double e = (b - a) * KS_tol_mach;
            if (node->next && node->next->t && std::fabs(t - *node->t) > e &&
                std::fabs(t - *node->next->t) > e) {
                bs->node = node;
                int sel[kMaxDim];
                for (int k = 0; k < n; ++k)
                    sel[k] = k;
                double *out[2] = {Y, D};
                const int r = ks_eval_span_sel(t, 1, bs, sel, n, out);
                if (r <= 0)
                    return r < 0 ? -1 : 0;
            }
        }
    }
    return ks_eval1_1(t, as_ob(bs), Y, D);
}

// Writes the parameters corrected towards the spline's foot points into u
// when they keep their order and stay below the end; else leaves u.
void correct_parameters(ks_spline *bs, const Run &r, double *scratch)
{
    const int n = r.n;
    const double ue = r.u[r.end];
    double prev = r.u[r.start];
    bool ok = true;
    for (int i = r.start + 1; i < r.end; ++i) {
        double Y[kMaxDim], D[kMaxDim];
        double ui = r.u[i];
        if (eval_at(bs, ui, n, Y, D) >= 0) {
            const double dd = vdot(D, D, n);
            if (dd > KS_tol_mach10) {
                double s = 0.0;
                for (int k = 0; k < n; ++k)
                    s += (r.X[i][k] - Y[k]) * D[k];
                ui += s / dd;
            }
        }
        if (!std::isfinite(ui) || ui < prev) {
            ok = false;
            break;
        }
        scratch[i - r.start] = ui;
        prev = ui;
    }
    if (!ok || (r.end - 1 > r.start && !(prev < ue)))
        return;
    for (int i = r.start + 1; i < r.end; ++i)
        r.u[i] = scratch[i - r.start];
}

// The set of a system over one non-rational spline whose rows take the
// basis path below; null for any other system.
const ks_mvs *basis_set(const ks_mvls *sys)
{
    const ks_mvs *s = sys->coll && sys->nobj == 1 ? sys->sets[0] : nullptr;
    if (!s || s->npar != 1 || s->rat || s->degree[0] < 1 || s->degree[0] >= kMaxBasis)
        return nullptr;
    return s;
}

// The soft condition that derivative k (0 or 1) of the spline of set 0 at
// t equals Q (zero when Q is null) with weight w, as ks_mvls_sc_dp forms it
// row by row, with the basis evaluated once for all the rows of the
// condition instead of once per coordinate.  Sets other than one
// non-rational spline take the general path.
void spline_rows(ks_mvls *sys, int k, const double *Q, double t, double w)
{
    const ks_mvs *s = basis_set(sys);
    if (!s || !std::isfinite(t) || !std::isfinite(w)) {
        int e = 0;
        ks_mvls_sc_dp(sys, 1.0, Q, 0, &t, &k, w, &e);
        return;
    }
    // A point that is not finite makes no rows.
    for (int j = 0; Q && j < s->dim; ++j)
        if (!std::isfinite(Q[j]))
            return;
    const int m = s->degree[0];
    int span = 0;
    double tl = 0.0;
    ks_mvs_find_span(s->knots[0], s->spans[0], s->periodic[0], t, &span, &tl, k);
    double N[kMaxBasis];
    ks_basis_eval_nth(s->knots[0] + span, m, tl, N, k);
    const bool vector = sys->model == 1;
    const int rows = vector ? 1 : s->dim, stride = vector ? 1 : s->dim;
    for (int c = 0; c < rows; ++c) {
        if (!vector)
            ks_mvls_peq_c0(sys, Q ? Q[c] : 0.0);
        else if (Q)
            ks_mvls_peq_c1(sys, Q);
        int e = 0;
        for (int i = 0; i <= m && e == 0; ++i)
            if (N[i] != 0.0)
                ks_mvls_peq_var(sys, N[i], sys->first[0] + (span + i) * stride + (vector ? 0 : c),
                                &e);
        if (e != 0)
            ks_lseq_clear_cond(sys->coll, nullptr);
        else
            ks_mvls_submit_sc(sys, w, &e);
    }
}

double norm1(const double *a, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += std::fabs(a[k]);
    return s;
}

// The soft rows of one pass summed straight into the normal equations.
// Submitting a row to the collector costs a tree look-up per product of
// its coefficients, and the rows of one condition (one per coordinate in
// the scalar model) repeat the same products.  Here the products of a
// condition are formed once and added to a band held per free control
// point: for each distance j (0 .. degree) back to the column's point, the
// K rows of the point's unknowns side by side (K = dim in the scalar
// model, 1 in the vector one).  The band enters the collector once at the
// end, entry by entry.  Every entry and right-hand side receives the same
// products in the same order as row by row submission gives it (a spline
// condition's entries come sorted already, and each row keeps the
// collector's cut of negligible coefficients), and the entries the
// collector would hold are the ones marked, so the solve sees the same
// system bit for bit.  It serves systems over one non-rational spline
// whose control points are wholly free or wholly constant, without ties;
// begin() says when it does not.  The buffers stay for later passes.
// r[c] += x (y null) or r[c] += x * y[c] for c < n.
inline void add_to(double *r, int n, double x, const double *y)
{
    if (y) {
        for (int c = 0; c < n; ++c)
            r[c] += x * y[c];
    } else {
        for (int c = 0; c < n; ++c)
            r[c] += x;
    }
}

class NormalBand {
public:
    NormalBand() = default;
    NormalBand(const NormalBand &) = delete;
    NormalBand &operator=(const NormalBand &) = delete;
    ~NormalBand()
    {
        msf::free_array(&acc_, cap_);
        msf::free_array(&used_, cap_);
        msf::free_array(&whole_, cap_);
        msf::free_array(&pidx_, pcap_);
        msf::free_array(&pt_, pcap_);
    }

    // Ready for the soft rows of sys (fixed, no soft row yet); false when
    // the system is of another kind or memory is refused.
    bool begin(ks_mvls *sys)
    {
        sys_ = nullptr;
        bad_ = false;
        set_ = basis_set(sys);
        if (!set_ || sys->coll->S || sys->coll->nunk < 1 || !sys->coll->M || !sys->state ||
            !sys->coll->rhs || !sys->coll->rhs_block || (sys->model != 0 && sys->model != 1) ||
            sys->coll->width > kMaxDim || set_->dim > kMaxDim)
            return false;
        const ks_lseq *col = sys->coll;
        k_ = sys->model == 1 ? 1 : set_->dim;
        width_ = col->width;
        if (k_ * width_ != set_->dim || k_ * width_ > kMaxDim || sys->first[0] != 0)
            return false;
        const int npts = set_->npw[0];
        if (static_cast<long>(npts) * k_ != sys->nvar)
            return false;
        if (!reserve_points(npts))
            return false;
        // Unknowns numbered in variable order, point by point.
        int next = 0, nfree = 0;
        for (int p = 0; p < npts; ++p) {
            const int *st = sys->state + static_cast<long>(p) * k_;
            if (st[0] == KS_MVLS_CONST) {
                for (int c = 1; c < k_; ++c)
                    if (st[c] != KS_MVLS_CONST)
                        return false;
                pidx_[p] = -1;
                continue;
            }
            for (int c = 0; c < k_; ++c)
                if (st[c] != next++)
                    return false;
            pidx_[p] = nfree;
            pt_[nfree++] = p;
        }
        if (next != col->nunk)
            return false;
        // The right-hand sides as the collector laid them out.
        for (int r = 0; r < col->nunk; ++r)
            if (col->rhs[r] != col->rhs_block + static_cast<long>(r) * width_)
                return false;
        m_ = set_->degree[0];
        const long need = static_cast<long>(next) * (m_ + 1);
        if (need > cap_) {
            msf::free_array(&acc_, cap_);
            msf::free_array(&used_, cap_);
            msf::free_array(&whole_, cap_);
            cap_ = 0;
            acc_ = msf::new_array<double>(need);
            used_ = msf::new_array<unsigned char>(need);
            whole_ = msf::new_array<unsigned char>(need);
            if (!acc_ || !used_ || !whole_) {
                msf::free_array(&acc_, need);
                msf::free_array(&used_, need);
                msf::free_array(&whole_, need);
                return false;
            }
            cap_ = need;
        }
        std::memset(acc_, 0, static_cast<size_t>(need) * sizeof(double));
        std::memset(used_, 0, static_cast<size_t>(need));
        std::memset(whole_, 0, static_cast<size_t>(nfree) * static_cast<size_t>(m_ + 1));
        npts_ = npts;
        nfree_ = nfree;
        sys_ = sys;
        return true;
    }

    // spline_rows(sys, k, Q, t, w) into the band.
    void add(int k, const double *Q, double t, double w)
    {
        // The row shapes of the common section sizes fixed at compile time.
        if (k_ == 12 && width_ == 1)
            add_rows<12, 1>(k, Q, t, w);
        else if (k_ == 1 && width_ == 12)
            add_rows<1, 12>(k, Q, t, w);
        else if (k_ == 6 && width_ == 1)
            add_rows<6, 1>(k, Q, t, w);
        else if (k_ == 1 && width_ == 6)
            add_rows<1, 6>(k, Q, t, w);
        else
            add_rows<0, 0>(k, Q, t, w);
    }

    // add() with K rows of W right-hand sides (KC, WC when not 0).
    template <int KC, int WC> void add_rows(int k, const double *Q, double t, double w)
    {
        if (!std::isfinite(t) || !std::isfinite(w)) {
            bad_ = true; // the general path's rows: the pass starts again row by row
            return;
        }
        const ks_mvs *s = set_;
        const int K = KC > 0 ? KC : k_, W = WC > 0 ? WC : width_;
        // Right-hand sides, K rows of W: row c is coordinate c of Q in the
        // scalar model, all of Q in the vector one (K W = dim).  A point
        // that is not finite makes no rows.
        double crhs[kMaxDim];
        for (int c = 0; c < K * W; ++c) {
            if (Q && !std::isfinite(Q[c]))
                return;
            crhs[c] = Q ? 0.0 + Q[c] : 0.0;
        }
        int span = 0;
        double tl = 0.0;
        ks_mvs_find_span(s->knots[0], s->spans[0], s->periodic[0], t, &span, &tl, k);
        double N[kMaxBasis];
        ks_basis_eval_nth(s->knots[0] + span, m_, tl, N, k);
        // The free points of the condition (ascending, as the collector
        // sorts them) and the constant ones, whose terms go to the right;
        // a basis value that is not finite, or a point outside the set,
        // fails every row of the condition, as its first use would.
        int nf = 0, fi[kMaxBasis], fp[kMaxBasis];
        int ncst = 0, ci[kMaxBasis];
        for (int i = 0; i <= m_; ++i) {
            if (N[i] == 0.0)
                continue;
            const int p = span + i;
            if (!std::isfinite(N[i]) || p < 0 || p >= npts_)
                return;
            if (pidx_[p] >= 0) {
                fi[nf] = i;
                fp[nf++] = pidx_[p];
            } else {
                ci[ncst++] = i;
            }
        }
        for (int e = 0; e < ncst; ++e) {
            const double x = N[ci[e]];
            const double *P = s->Pw[span + ci[e]];
            for (int c = 0; c < K * W; ++c)
                crhs[c] -= x * P[c];
        }
        if (nf == 0)
            return;
        double sc = 0.0, least = HUGE_VAL;
        for (int e = 0; e < nf; ++e) {
            const double a = std::fabs(N[fi[e]]);
            sc += a;
            least = a < least ? a : least;
        }
        // Each row's cut of negligible coefficients grows with the size of
        // its right-hand side: when the largest row keeps every entry, so
        // does every row (the common case).
        double big = 0.0;
        for (int c = 0; c < K; ++c) {
            const double r = norm1(crhs + c * W, W);
            big = r > big ? r : big;
        }
        const auto cut_of = [&](double r) {
            return (sc + r / (100.0 * W) + KS_tol_mach) * 100.0 * KS_tol_mach;
        };
        const bool whole = least > cut_of(big);
        double f[kMaxBasis], prod[kMaxBasis][kMaxBasis];
        for (int a = 0; a < nf; ++a) {
            f[a] = 2.0 * w * N[fi[a]];
            for (int b = 0; b <= a; ++b)
                prod[a][b] = f[a] * N[fi[b]];
        }
        const long stride = static_cast<long>(m_ + 1) * K;
        if (whole) {
            for (int a = 0; a < nf; ++a) {
                double *row = acc_ + fp[a] * stride;
                unsigned char *mark = whole_ + fp[a] * (m_ + 1);
                for (int b = 0; b <= a; ++b) {
                    const int j = fi[a] - fi[b];
                    double *r = row + static_cast<long>(j) * K;
                    const double x = prod[a][b];
                    add_to(r, K, x, nullptr);
                    mark[j] = 1;
                }
                double *R = sys_->coll->rhs_block + static_cast<long>(fp[a]) * K * W;
                add_to(R, K * W, f[a], crhs);
            }
            return;
        }
        double cut[kMaxDim];
        for (int c = 0; c < K; ++c)
            cut[c] = cut_of(norm1(crhs + c * W, W));
        for (int c = 0; c < K; ++c) {
            int kept = 0, ent[kMaxBasis];
            for (int e = 0; e < nf; ++e)
                if (std::fabs(N[fi[e]]) > cut[c])
                    ent[kept++] = e;
            for (int a = 0; a < kept; ++a) {
                const int ea = ent[a];
                double *row = acc_ + fp[ea] * stride + c;
                unsigned char *mark = used_ + fp[ea] * stride + c;
                for (int b = 0; b <= a; ++b) {
                    const int eb = ent[b];
                    const long o = static_cast<long>(fi[ea] - fi[eb]) * K;
                    row[o] += prod[ea][eb];
                    mark[o] = 1;
                }
                double *R = sys_->coll->rhs_block + (static_cast<long>(fp[ea]) * K + c) * W;
                for (int q = 0; q < W; ++q)
                    R[q] += f[ea] * crhs[c * W + q];
            }
        }
    }

    // The band into the collector.  False when memory is refused, or, with
    // *redo set, when a row needs the general path: the pass must then be
    // formed again row by row on a new system.
    bool finish(bool *redo)
    {
        *redo = bad_;
        if (bad_)
            return false;
        ks_smat *M = sys_->coll->M;
        const int K = k_;
        const long stride = static_cast<long>(m_ + 1) * K;
        for (int pi = 0; pi < nfree_; ++pi) {
            const int p = pt_[pi];
            const double *row = acc_ + pi * stride;
            const unsigned char *mark = used_ + pi * stride;
            const unsigned char *all = whole_ + pi * (m_ + 1);
            for (int c = 0; c < K; ++c)
                for (int j = m_; j >= 0; --j) {
                    const long o = static_cast<long>(j) * K + c;
                    if (!(all[j] || mark[o]) || p - j < 0 || pidx_[p - j] < 0)
                        continue;
                    double *e = ks_smat_dp(M, pi * K + c, pidx_[p - j] * K + c);
                    if (!e)
                        return false;
                    *e += row[o];
                }
        }
        return true;
    }

private:
    bool reserve_points(int n)
    {
        if (n <= pcap_)
            return true;
        msf::free_array(&pidx_, pcap_);
        msf::free_array(&pt_, pcap_);
        pcap_ = 0;
        pidx_ = msf::new_array<int>(n);
        pt_ = msf::new_array<int>(n);
        if (!pidx_ || !pt_) {
            msf::free_array(&pidx_, n);
            msf::free_array(&pt_, n);
            return false;
        }
        pcap_ = n;
        return true;
    }

    ks_mvls *sys_ = nullptr;
    const ks_mvs *set_ = nullptr;
    int m_ = 0, k_ = 1, width_ = 1, npts_ = 0, nfree_ = 0;
    bool bad_ = false;
    double *acc_ = nullptr;
    unsigned char *used_ = nullptr;  // entries of single rows (a cut row)
    unsigned char *whole_ = nullptr; // per point and distance: all K rows
    long cap_ = 0;
    int *pidx_ = nullptr, *pt_ = nullptr; // free index of each point; point of each free index
    long pcap_ = 0;
};

// One least-squares pass: fixed ends, end tangents when given, stretch
// smoothing and the sections as soft data.  False when the system fails
// or an allocation was refused.  With a band the soft rows are summed in
// it (the same system; see NormalBand).
bool lsq_pass(ks_spline *bs, const Run &r, const double *T0, const double *T1, double smooth,
              NormalBand *band)
{
    ks_fit::AllocationWatch watch;
    const int n = r.n;
    int e = 0;
    const int model = (T0 || T1) ? 0 : 1;
    ks_mvls *sys = ks_mvls_ob(as_ob(bs), model, &e);
    if (!sys)
        return false;
    std::memcpy(bs->node0->Pw, r.X[r.start], static_cast<size_t>(n) * sizeof(double));
    std::memcpy(last_node(bs)->Pw, r.X[r.end], static_cast<size_t>(n) * sizeof(double));
    const int first = 0, last = bs->n + bs->m - 1;
    ks_mvls_con_mx(sys, 0, &first, &e);
    ks_mvls_con_mx(sys, 0, &last, &e);
    e = 0;
    ks_mvls_fix(sys, &e);
    bool ok = e == 0;
    const int d1 = 1;
    const double us = r.u[r.start], ue = r.u[r.end];
    if (ok && T0) {
        ks_mvls_parallel_h(sys, 0, &us, &d1, T0, &e);
        ok = e == 0;
    }
    if (ok && T1) {
        ks_mvls_parallel_h(sys, 0, &ue, &d1, T1, &e);
        ok = e == 0;
    }
    if (band && !(ok && band->begin(sys)))
        band = nullptr;
    const auto rows = [&](int k, const double *Q, double t, double w) {
        if (band)
            band->add(k, Q, t, w);
        else
            spline_rows(sys, k, Q, t, w);
    };
    if (ok && smooth / 10.0 > 1e-20 && ue > us) {
        const int p = bs->m;
        const int N = r.end - r.start + 1;
        const double w = (smooth / 10.0) * 1e-4 * (N + 1) / (p * p * (ue - us));
        ks_haze_bs_it it;
        ks_haze_bs_init(bs, p, &it, 1);
        while (ks_haze_bs(&it) != 0) {
            const double s = it.t;
            rows(1, nullptr, s, w * it.dt);
        }
    }
    if (ok) {
        for (int i = r.start; i <= r.end; ++i) {
            if (r.c && r.c[i] == -1)
                continue;
            rows(0, r.X[i], r.u[i], 1.0);
        }
        bool redo = false;
        if (band && !band->finish(&redo)) {
            ks_mvls_db(&sys, &e);
            // Rows the band does not take: the whole pass again row by row.
            return redo && !watch.refused() && lsq_pass(bs, r, T0, T1, smooth, nullptr);
        }
        ks_mvls_solve(sys, &e);
        ok = e == 0;
    }
    ks_mvls_db(&sys, &e);
    return ok && !watch.refused();
}

// The end legs of the control polygon turned back against the tangent are
// straightened; false when the next leg points back too.
bool repair_end_legs(ks_spline *bs, int n, const double *T0, const double *T1)
{
    if (bs->m < 2 || bs->n < 2)
        return true;
    if (T0) {
        double *Q0 = bs->node0->Pw, *Q1 = bs->node0->next->Pw, *Q2 = bs->node0->next->next->Pw;
        double a = 0.0, b = 0.0;
        for (int k = 0; k < n; ++k) {
            a += (Q1[k] - Q0[k]) * T0[k];
            b += (Q2[k] - Q0[k]) * T0[k];
        }
        if (!(a > 0.0)) {
            if (b < 0.0)
                return false;
            for (int k = 0; k < n; ++k)
                Q1[k] = 0.5 * (Q0[k] + Q2[k]);
        }
    }
    if (T1) {
        ks_cnode *lm = last_node(bs);
        double *Qm = lm->Pw, *Q1 = lm->prev->Pw, *Q2 = lm->prev->prev->Pw;
        double a = 0.0, b = 0.0;
        for (int k = 0; k < n; ++k) {
            a += (Q1[k] - Qm[k]) * T1[k];
            b += (Q2[k] - Qm[k]) * T1[k];
        }
        if (!(a < 0.0)) {
            if (b > 0.0)
                return false;
            for (int k = 0; k < n; ++k)
                Q1[k] = 0.5 * (Qm[k] + Q2[k]);
        }
    }
    ks_boxdel(as_ob(bs));
    return true;
}

bool far_apart(ks_spline *bs, double t0, double t1, int n, double min_chord)
{
    double A[kMaxDim], B[kMaxDim];
    if (ks_eval1_0(t0, as_ob(bs), A) < 0 || ks_eval1_0(t1, as_ob(bs), B) < 0)
        return false;
    const auto d = [&](int o) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k)
            s += (A[o + k] - B[o + k]) * (A[o + k] - B[o + k]);
        return std::sqrt(s);
    };
    return d(0) > min_chord || d(n - 3) > min_chord;
}

struct Fail {
    double t0, t1;
    int found;
    int span; // its index among the spans checked
};

// Scratch of the fit, given back on every path.
struct Scratch {
    double *u_new = nullptr;
    long u_len = 0;
    ks_cnode **spans = nullptr;
    Fail *fails = nullptr;
    long span_cap = 0;
    double *init_knots = nullptr;
    long init_len = 0;
    ks_spline *bez[3] = {nullptr, nullptr, nullptr};
    ks_spline *work = nullptr, *work1 = nullptr; // side 0 and side 1 edges
    double **x3 = nullptr;
    long x3_len = 0;
    NormalBand band;
    ~Scratch()
    {
        msf::free_array(&x3, x3_len);
        msf::free_array(&u_new, u_len);
        msf::free_array(&spans, span_cap);
        msf::free_array(&fails, span_cap);
        msf::free_array(&init_knots, init_len);
        for (ks_spline *&b : bez)
            ks_Bez_ret(&b);
        ks_Bez_ret(&work);
        ks_Bez_ret(&work1);
    }
    bool reserve_spans(long n)
    {
        if (n <= span_cap)
            return true;
        msf::free_array(&spans, span_cap);
        msf::free_array(&fails, span_cap);
        span_cap = 0;
        spans = msf::new_array<ks_cnode *>(n);
        fails = msf::new_array<Fail>(n);
        if (!spans || !fails) {
            msf::free_array(&spans, n);
            msf::free_array(&fails, n);
            return false;
        }
        span_cap = n;
        return true;
    }
};

// The start of a run whose side-0 edge lies along the iso-curve v = iso_v
// of srf: the iso-curve between the run's first and last side-0 contacts,
// mapped onto the run's parameters, as a 6-D spline whose last three
// coordinates are zero; the interior sections take the parameters of their
// first points on it.  Null when it cannot be made or has more than L
// spans (the run then starts as any other).
ks_spline *iso_start(as_msf_header *hdr, ks_surface *srf, double iso_v, int start, int end,
                     int L, double **X, double *u)
{
    if (!hdr->xsections || end >= hdr->xsections->count)
        return nullptr;
    const as_msf_xsection *xa = hdr->xsections->first;
    for (int i = 0; i < start; ++i)
        xa = xa->next;
    const as_msf_xsection *xb = xa;
    for (int i = start; i < end; ++i)
        xb = xb->next;
    const double a = xa->uv0[0], b = xb->uv0[0];
    ks_spline *iso = ks_bs_srf_v(iso_v, srf, nullptr);
    if (!iso)
        return nullptr;
    ks_spline *tr = ks_bs_trim(a < b ? a : b, a < b ? b : a, iso);
    ks_db_bs(&iso);
    if (!tr)
        return nullptr;
    if (tr->dim != 3 || tr->rat || tr->n > L || (a > b && ks_bs_dir_rev(tr) != 0)) {
        ks_db_bs(&tr);
        return nullptr;
    }
    const double us = u[start], ue = u[end];
    ks_bs_chv_ln(tr, us, ue);
    ks_spline *sp = ks_bld_bskn(tr, 6, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    if (!sp) {
        ks_db_bs(&tr);
        return nullptr;
    }
    if (!sp->next)
        sp->next = sp->prev = sp;
    ks_cnode *c = tr->node0, *d = sp->node0;
    for (; c && c->Pw && d && d->Pw; c = c->next, d = d->next) {
        std::memcpy(d->Pw, c->Pw, 3 * sizeof(double));
        d->Pw[3] = d->Pw[4] = d->Pw[5] = 0.0;
    }
    for (int i = start + 1; i < end; ++i) {
        double t = 0.5 * (us + ue);
        if (rma_clspt_crv(as_ob(tr), X[i], 0, &t) == 0 && std::isfinite(t))
            u[i] = t;
    }
    ks_db_bs(&tr);
    return sp;
}

// One least-squares pass on coordinates 4 to 6 of an iso-started spline:
// the first three stay on the iso-curve.
bool iso_pass(ks_spline *bs, const Run &r, double **X3, const double *T0, const double *T1,
              double smooth, NormalBand *band)
{
    ks_spline *sub = ks_bld_bskn(bs, 3, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    if (!sub)
        return false;
    if (!sub->next)
        sub->next = sub->prev = sub;
    for (ks_cnode *c = bs->node0, *d = sub->node0; c && c->Pw && d && d->Pw; c = c->next, d = d->next)
        std::memcpy(d->Pw, c->Pw + 3, 3 * sizeof(double));
    for (int i = r.start; i <= r.end; ++i)
        X3[i] = r.X[i] + 3;
    const Run r3{3, r.start, r.end, r.count, X3, r.u, r.c, r.N0, r.N1};
    bool ok = true;
    if (sub->n + sub->m <= 2) {
        // Nothing free between the held ends (a straight iso-line).
        std::memcpy(sub->node0->Pw, X3[r.start], 3 * sizeof(double));
        std::memcpy(last_node(sub)->Pw, X3[r.end], 3 * sizeof(double));
    } else {
        // End tangents only bind a curved edge; on a polygon they would
        // contradict the held ends.
        const bool tangents = sub->m >= 2;
        ok = lsq_pass(sub, r3, tangents && T0 ? T0 + 3 : nullptr,
                      tangents && T1 ? T1 + 3 : nullptr, smooth, band);
    }
    if (ok)
        for (ks_cnode *c = bs->node0, *d = sub->node0; c && c->Pw && d && d->Pw;
             c = c->next, d = d->next)
            std::memcpy(c->Pw + 3, d->Pw, 3 * sizeof(double));
    ks_db_bs(&sub);
    ks_boxdel(as_ob(bs));
    return ok;
}

ks_spline *fail(ks_spline **bs)
{
    if (*bs)
        ks_db_bs(bs);
    return nullptr;
}

} // namespace

ks_spline *msf::fit_xse_spline_below(
    as_msf_header *hdr, ks_surface *iso_srf, double iso_v, int normal_dist, int n, int p, int count,
    int start, int end, int start_mode, int end_mode, int step, double **X, const double *N0,
    const double *N1, int g2_0, int g2_1, const double *k0, const double *k1, int one_sided,
    double v_edge, ks_spline *xse_crv, double *u, const int *c, double dist_tol, double angle_tol,
    double min_chord, double smooth, int n_init, const double *knots, int passes, int max_spans,
    int per_interval, int *counters, double maxima[10], as_msf_tangent_carry *carry, int *at_limit,
    int abandon_at, bool *abandoned, bool knots_only)
{
    if (abandoned)
        *abandoned = false;
    if (maxima)
        for (int k = 0; k < 10; ++k)
            maxima[k] = 0.0;
    if (at_limit)
        *at_limit = 0;
    if (n <= 0 || n > kMaxDim || count <= 1 || !X || !u || n_init <= 0 || end <= start ||
        start < 0 || end > count - 1 || !maxima)
        return nullptr;
    for (int i = start; i <= end; ++i) {
        if (!X[i] || !std::isfinite(u[i]))
            return nullptr;
        for (int k = 0; k < n; ++k)
            if (!std::isfinite(X[i][k]))
                return nullptr;
    }
    // Fewer than one pass would hand back control points never fitted.
    if (passes < 1)
        passes = 1;
    const int N = end - start + 1;
    const double us = u[start], ue = u[end];
    if (!(ue > us))
        return nullptr;
    if (p >= N) {
        if (N == 2) {
            ks_spline *bs = ks_bld_bs_kn(n, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
            if (!bs)
                return nullptr;
            *bs->node0->t = us;
            *bs->noden->t = ue;
            std::memcpy(bs->node0->Pw, X[start], static_cast<size_t>(n) * sizeof(double));
            std::memcpy(bs->noden->Pw, X[end], static_cast<size_t>(n) * sizeof(double));
            ks_set_form_bs_invalid(bs);
            return bs;
        }
        p = N - 1;
    }
    if (p < 1)
        p = 1;
    int L = N - p;
    if (max_spans > 0 && max_spans < L)
        L = max_spans;
    const bool free_rails = hdr && hdr->one_rail == 1 && hdr->freeRail;
    // Chord-length parameters for high degrees along free rails.
    if (p > 5 && free_rails && hdr->rail_kind == 0) {
        double S = 0.0;
        for (int i = start + 1; i <= end; ++i) {
            const double *a = X[i - 1], *b = X[i];
            double d0 = 0.0, d1 = 0.0;
            for (int k = 0; k < 3; ++k) {
                d0 += (b[k] - a[k]) * (b[k] - a[k]);
                d1 += (b[n - 3 + k] - a[n - 3 + k]) * (b[n - 3 + k] - a[n - 3 + k]);
            }
            S += 0.5 * (std::sqrt(d0) + std::sqrt(d1));
        }
        if (S > 0.0) {
            double acc = 0.0;
            for (int i = start + 1; i < end; ++i) {
                const double *a = X[i - 1], *b = X[i];
                double d0 = 0.0, d1 = 0.0;
                for (int k = 0; k < 3; ++k) {
                    d0 += (b[k] - a[k]) * (b[k] - a[k]);
                    d1 += (b[n - 3 + k] - a[n - 3 + k]) * (b[n - 3 + k] - a[n - 3 + k]);
                }
                acc += 0.5 * (std::sqrt(d0) + std::sqrt(d1));
                u[i] = us + acc / S * (ue - us);
            }
        }
    }
    int s0 = n_init;
    if (s0 > L && !per_interval)
        s0 = L;
    if (s0 < 1)
        s0 = 1;
    Scratch sc;
    ks_spline *bs = nullptr;
    if (iso_srf && n == 6 && hdr)
        bs = iso_start(hdr, iso_srf, iso_v, start, end, L, X, u);
    const bool iso = bs != nullptr;
    double **X3 = nullptr;
    if (iso) {
        X3 = msf::new_array<double *>(count);
        if (!X3)
            return fail(&bs);
        sc.x3 = X3;
        sc.x3_len = count;
    }
    if (!bs)
        bs = ks_bld_bs_kn(n, nullptr, nullptr, 0, p, s0, 0, 0, 1);
    if (!bs)
        return nullptr;
    if (iso)
        s0 = bs->n;
    if (!iso) {
        *bs->node0->t = us;
        ks_cnode *nd = bs->node0->next;
        for (int k = 1; k < s0 && nd; ++k, nd = nd->next)
            *nd->t = knots ? knots[k - 1] : us + (ue - us) * k / s0;
        *bs->noden->t = ue;
        for (ks_cnode *c2 = bs->node0; c2 && c2->Pw; c2 = c2->next)
            std::memset(c2->Pw, 0, static_cast<size_t>(n) * sizeof(double));
    }
    sc.u_len = N;
    sc.u_new = msf::new_array<double>(N);
    if (per_interval && counters) {
        sc.init_len = s0 + 1;
        sc.init_knots = msf::new_array<double>(s0 + 1);
        if (sc.init_knots) {
            int k = 0;
            for (ks_cnode *nd = bs->node0; nd && k <= s0; nd = nd->next, ++k)
                sc.init_knots[k] = *nd->t;
        }
    }
    if (!sc.u_new || (per_interval && counters && !sc.init_knots))
        return fail(&bs);
    const double h_min = (ue - us) * 1e-4;

    Run run{n, start, end, count, X, u, c, N0, N1};
    double T0v[kMaxDim], T1v[kMaxDim];
    const double *T0 = nullptr, *T1 = nullptr;
    if (start_mode == 1 && end_tangent(run, start, 1, step > 0 ? step : 1, T0v))
        T0 = T0v;
    if (end_mode == 0 && end_tangent(run, end, -1, step > 0 ? step : 1, T1v))
        T1 = T1v;
    if (free_rails && (hdr->rail_kind == 0 || hdr->rail_kind == 3) && start > 0 && T0 && carry &&
        carry->flag)
        match_seam(n, X[start], carry->T, T0v);
    if (carry) {
        carry->flag = T1 ? 1 : 0;
        if (T1)
            std::memcpy(carry->T, T1, static_cast<size_t>(n) * sizeof(double));
    }

    // Without contact codes or side normals there is nothing to measure:
    // the passes then run without checks.
    const as_msf_fit_data fd{n,      start,   end,  u,    X,           c,
                             N0,     N1,      k0,   k1,   normal_dist, one_sided,
                             v_edge, xse_crv, g2_0, g2_1, dist_tol,    angle_tol};
    for (int k = 1; k <= passes; ++k) {
        if (as_msf_check_abort())
            return fail(&bs);
        const bool linear_one = !iso && bs->m == 1 && bs->n == 1;
        if (iso) {
            if (!iso_pass(bs, run, X3, T0, T1, smooth, &sc.band) || !repair_end_legs(bs, n, T0, T1))
                return fail(&bs);
        } else if (linear_one) {
            std::memcpy(bs->node0->Pw, X[start], static_cast<size_t>(n) * sizeof(double));
            std::memcpy(last_node(bs)->Pw, X[end], static_cast<size_t>(n) * sizeof(double));
            ks_boxdel(as_ob(bs));
        } else if (bs->m == 2 && bs->n == 1) {
            if (!lsq_pass(bs, run, nullptr, nullptr, smooth, &sc.band))
                return fail(&bs);
        } else {
            if (!lsq_pass(bs, run, T0, T1, smooth, &sc.band) || !repair_end_legs(bs, n, T0, T1))
                return fail(&bs);
        }
        if (k >= 3 && iso) {
            if (!repair_end_legs(bs, n, T0, T1))
                return fail(&bs);
        } else if (k >= 3 && !linear_one && bs->m < 2 && !T0 && !T1) {
            // No parameters corrected and no tangent rows: the pass below
            // would solve the system just solved, to the same bits.
        } else if (k >= 3 && !linear_one) {
            if (bs->m >= 2)
                correct_parameters(bs, run, sc.u_new);
            const bool one2 = bs->m == 2 && bs->n == 1;
            if (!lsq_pass(bs, run, one2 ? nullptr : T0, one2 ? nullptr : T1, smooth, &sc.band) ||
                !repair_end_legs(bs, n, one2 ? nullptr : T0, one2 ? nullptr : T1))
                return fail(&bs);
        }
        if (k == passes || !c || !N0)
            break;

        // Check span by span on one-span copies of the span and its
        // neighbours.
        maxima[0] = maxima[1] = maxima[5] = maxima[6] = 0.0;
        if (!sc.reserve_spans(bs->n + 1))
            return fail(&bs);
        if (!sc.work) {
            sc.work = ks_Bez_get(bs->m, 0, 0, 3);
            sc.work1 = ks_Bez_get(bs->m, 0, 0, 3);
            for (ks_spline *&b : sc.bez)
                b = ks_Bez_get(bs->m, 0, 0, n);
            if (!sc.work || !sc.work1 || !sc.bez[0] || !sc.bez[1] || !sc.bez[2])
                return fail(&bs);
        }
        int ns = 0;
        for (ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next)
            if (*nd->next->t > *nd->t)
                sc.spans[ns++] = nd;
        int nfail = 0;
        const auto load = [&](int j) {
            bs->node = sc.spans[j];
            return ks_bs_sp_to_Bez(bs, sc.bez[j % 3]) != nullptr;
        };
        // Whether a failing span's measures may stop at its first failing
        // section: where only the verdicts of this check can matter (the
        // caller reads the knots alone, or gives the fit up once it reaches
        // its span limit and takes only the last check's distance and angle
        // maxima, which a failing span's full measure completes below when
        // this check is the last).
        const bool quick =
            knots_only || (abandon_at > 0 && abandoned && !g2_0 && !g2_1);
        // The failing spans measured in full, each with its neighbours, on
        // the spline as checked.
        const auto complete = [&]() {
            for (int x = 0; x < nfail; ++x) {
                const int j = sc.fails[x].span;
                if ((j > 0 && !load(j - 1)) || !load(j) || (j + 1 < ns && !load(j + 1)))
                    return false;
                int found = 0;
                msf::span_deviation_by_side(sc.bez[j % 3], j > 0 ? sc.bez[(j + 2) % 3] : nullptr,
                                            j + 1 < ns ? sc.bez[(j + 1) % 3] : nullptr, sc.work,
                                            sc.work1, &fd, maxima, &found);
            }
            return true;
        };
        if (ns > 0 && !load(0))
            return fail(&bs);
        for (int j = 0; j < ns; ++j) {
            if (j + 1 < ns && !load(j + 1))
                return fail(&bs);
            ks_spline *cur = sc.bez[j % 3];
            ks_spline *prev = j > 0 ? sc.bez[(j + 2) % 3] : nullptr;
            ks_spline *next = j + 1 < ns ? sc.bez[(j + 1) % 3] : nullptr;
            int found = 0;
            if (!msf::span_deviation_by_side(cur, prev, next, sc.work, sc.work1, &fd, maxima,
                                             &found, quick))
                sc.fails[nfail++] = Fail{*cur->node0->t, *cur->noden->t, found, j};
        }
        if (nfail == 0)
            break;
        // The next pass fits without a check: this one's maxima are the
        // fit's.
        bool short_of = quick && !knots_only;
        if (short_of && k + 1 == passes) {
            if (!complete())
                return fail(&bs);
            short_of = false;
        }
        int inserted = 0;
        for (int j = 0; j < nfail; ++j) {
            const Fail &f = sc.fails[j];
            const bool blocked = !per_interval && bs->n >= L;
            if (max_spans > 0 && bs->n >= max_spans && at_limit)
                *at_limit = 1;
            const bool qualifies = (ns == 1 && k == 1) || (ns == 2 && bs->m == 2 && k <= 2) ||
                                   far_apart(bs, f.t0, f.t1, n, min_chord);
            const double mid = 0.5 * (f.t0 + f.t1);
            if (blocked || !qualifies || f.found <= 2 || !(mid - f.t0 > h_min))
                continue;
            if (per_interval && counters && sc.init_knots) {
                int idx = 0;
                while (idx + 1 < s0 && mid >= sc.init_knots[idx + 1])
                    ++idx;
                if (counters[idx] >= L)
                    continue;
                if (max_spans > 0 && counters[idx] >= max_spans) {
                    if (at_limit)
                        *at_limit = 1;
                    continue;
                }
                ++counters[idx];
            }
            const int before = bs->n;
            ks_bs_add_knot(mid, 1, bs, KS_tol_knot);
            if (bs->n > before)
                ++inserted;
        }
        if (inserted == 0) {
            // Nothing inserted, the spline is the one checked, and this
            // check's maxima are the fit's.
            if (short_of && !complete())
                return fail(&bs);
            break;
        }
        // Knots are only ever added: from here on the fit cannot end with
        // fewer spans than the caller will take.
        if (abandon_at > 0 && abandoned) {
            int spans = 0;
            for (const ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next)
                if (*nd->next->t > *nd->t)
                    ++spans;
            if (spans >= abandon_at) {
                *abandoned = true;
                return fail(&bs);
            }
        }
    }
    ks_set_form_bs_invalid(bs);
    return bs;
}

extern "C" ks_spline *as_msf_fit_xse_spline(
    as_msf_header *hdr, ks_surface *iso_srf, double iso_v, int normal_dist, int n, int p, int count,
    int start, int end, int start_mode, int end_mode, int step, double **X, const double *N0,
    const double *N1, int g2_0, int g2_1, const double *k0, const double *k1, int one_sided,
    double v_edge, ks_spline *xse_crv, double *u, const int *c, double dist_tol, double angle_tol,
    double min_chord, double smooth, int n_init, const double *knots, int passes, int max_spans,
    int per_interval, int *counters, double maxima[10], as_msf_tangent_carry *carry, int *at_limit)
{
    return msf::fit_xse_spline_below(hdr, iso_srf, iso_v, normal_dist, n, p, count, start, end,
                                     start_mode, end_mode, step, X, N0, N1, g2_0, g2_1, k0, k1,
                                     one_sided, v_edge, xse_crv, u, c, dist_tol, angle_tol,
                                     min_chord, smooth, n_init, knots, passes, max_spans,
                                     per_interval, counters, maxima, carry, at_limit, 0, nullptr,
                                     false);
}
