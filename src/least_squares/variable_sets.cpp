// Variable sets of the least-squares system: building, copying, addressing
// and evaluating.
#include "least_squares/variable_sets.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "eval/power_basis.h"
#include "eval/spline_knots.h"
#include "least_squares/variable_sets_internal.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "surface/control_net/surface_nodes.h"

namespace {

// Bounds the fixed arrays of the evaluators, including the index arrays written out with four
// zeros.
constexpr int kMaxEvalPar = 4;
// One direction has degree + 1 basis values, so the tables hold up to 20 per direction.
constexpr int kMaxEvalDegree = 19;

using ks::mvs::alloc_zeroed;
using ks::mvs::release;

// The stored knots run from index 1 - degree to spans + degree - 1: for degree 3 and 4 spans that
// is -2 to 6, nine values.
long long knot_count(int degree, int spans) { return static_cast<long long>(spans) + 2LL * degree - 1; }

// Product of the npw entries, or -1 when it leaves the int range.
long long point_count(int npar, const int *npw)
{
    long long c = 1;
    for (int d = 0; d < npar; ++d) {
        if (npw[d] <= 0)
            return -1;
        c *= npw[d];
        // Testing after each factor keeps c within int before the next multiplication, so the
        // 64-bit product cannot overflow.
        if (c > INT_MAX)
            return -1;
    }
    return c;
}

// Allocates the count arrays, the pointer arrays and the knot arrays of a
// set of the given shape (npw computed, periodic zero); false when memory
// runs out, leaving what was made for ks_mvs_clean.
bool alloc_shape(ks_mvs *s, int npar, const int *degree, const int *spans)
{
    // Zeroing first lets ks_mvs_clean tell by null pointers which pieces were made when an
    // allocation fails halfway.
    std::memset(s, 0, sizeof(*s));
    s->npar = npar;
    // One block holds the four int arrays one after another; only degree owns it, and spans, npw
    // and periodic point into it.
    s->degree = static_cast<int *>(alloc_zeroed(4LL * npar, sizeof(int)));
    if (!s->degree)
        return false;
    s->spans = s->degree + npar;
    s->npw = s->spans + npar;
    s->periodic = s->npw + npar;
    for (int d = 0; d < npar; ++d) {
        s->degree[d] = degree[d];
        s->spans[d] = spans[d];
        s->npw[d] = degree[d] + spans[d];
    }
    long long count = point_count(npar, s->npw);
    if (count < 0)
        return false;
    s->knots = static_cast<double **>(alloc_zeroed(npar, sizeof(double *)));
    if (!s->knots)
        return false;
    for (int d = 0; d < npar; ++d) {
        auto *k = static_cast<double *>(alloc_zeroed(knot_count(degree[d], spans[d]), sizeof(double)));
        if (!k)
            return false;
        // The pointer is shifted so that index 0 is the domain start and the knots before it have
        // negative indices. Releasing the array must undo this shift.
        s->knots[d] = k + (degree[d] - 1);
    }
    s->Pw = static_cast<double **>(alloc_zeroed(count, sizeof(double *)));
    return s->Pw != nullptr;
}

bool valid_shape(int npar, const int *degree, const int *spans)
{
    if (npar < 1 || !degree || !spans)
        return false;
    for (int d = 0; d < npar; ++d) {
        // The degree is limited first so that 2 * degree is computable; together the limits keep
        // degree + spans and spans + 2 * degree within int.
        if (degree[d] < 1 || spans[d] < 1 || degree[d] > INT_MAX / 4 ||
            spans[d] > INT_MAX / 2 - 2 * degree[d])
            return false;
    }
    return true;
}

} // namespace

void ks_mvs_find_span(const double *knots, int spans, int periodic, double t, int *span,
                      double *t_out, int order)
{
    // With knots 0, 1, 2 and t = 1 the search just below 1 finds span 0 instead of 1, and adding c
    // back returns t to 1 up to rounding. In the periodic case t = 0 wraps to just below 2, giving
    // span 1 and a parameter of about 2. The inner call has order 0, so it recurses once.
    if (order < 0) {
        // The left-hand limit: search a little before t.
        const double c = std::fabs(t) * 1e-10 + 10.0 * KS_tol_knot;
        double r = 0.0;
        ks_mvs_find_span(knots, spans, periodic, t - c, span, &r, 0);
        *t_out = r + c;
        return;
    }
    if (periodic) {
        const double lo = knots[0], hi = knots[spans], P = hi - lo;
        if (P > 0.0 && std::isfinite(t) && (t < lo || t > hi)) {
            // Removes whole periods: on the domain 0 to 4, t = -1 becomes 3 and t = 9 becomes 1.
            // The two tests after it absorb rounding. A t equal to the upper end is not wrapped.
            t -= std::floor((t - lo) / P) * P;
            if (t < lo)
                t = lo;
            if (t > hi)
                t = hi;
        }
    }
    int s;
    // Parameters before the domain fall into the first span, and those at or beyond its end into
    // the last. Testing the span count first avoids comparing against a knot that is no inner
    // knot.
    if (spans <= 1 || t < knots[1]) {
        s = 0;
    } else if (t >= knots[spans - 1]) {
        s = spans - 1;
    } else {
        int lo = 1, hi = spans - 1; // knots[lo] <= t < knots[hi]
        while (hi - lo > 1) {
            int mid = lo + (hi - lo) / 2;
            // Accepting equality moves lo to the last of several equal knots, so the span found
            // starts at the final copy and not in an empty span.
            if (knots[mid] <= t)
                lo = mid;
            else
                hi = mid;
        }
        s = lo;
    }
    *span = s;
    *t_out = t;
}

void ks_mvs_clean(ks_mvs *set, int *err)
{
    if (err)
        *err = 0;
    if (!set)
        return;
    const int npar = set->npar;
    if (set->degree) {
        // The count has to be taken before anything is released, because npw lies in the block
        // that starts at degree; that block therefore goes last.
        long long count = point_count(npar, set->npw);
        // Only a set with its own coordinates has this block. In a set built from a spline or
        // surface, Pw points into that object, whose points are left alone.
        if (set->own)
            release(set->own, count * set->dim, sizeof(double));
        release(set->Pw, count, sizeof(double *));
        if (set->knots) {
            for (int d = 0; d < npar; ++d)
                if (set->knots[d])
                    release(set->knots[d] - (set->degree[d] - 1),
                            knot_count(set->degree[d], set->spans[d]), sizeof(double));
            release(set->knots, npar, sizeof(double *));
        }
        release(set->degree, 4LL * npar, sizeof(int));
    }
    // A zeroed set has a null degree, so cleaning it a second time does nothing.
    std::memset(set, 0, sizeof(*set));
}

void ks_mvs_db(ks_mvs **set, int *err)
{
    if (err)
        *err = 0;
    if (!set || !*set)
        return;
    ks_mvs_clean(*set, err);
    release(*set, 1, sizeof(ks_mvs));
    *set = nullptr;
}

void ks_mvs_of_bs(ks_mvs *set, ks_spline *bs, int *err)
{
    int e = 1;
    if (set && bs && bs->id == KS_SPLINE_ID && bs->m >= 1 && bs->n >= 1 && bs->node0 &&
        bs->dim >= 1) {
        // The set is built in a local record and copied out only on success. On failure *set is
        // unchanged; on success its previous content is overwritten without being released.
        ks_mvs s;
        e = 0;
        if (!alloc_shape(&s, 1, &bs->m, &bs->n))
            e = 1;
        if (!e) {
            s.dim = bs->dim;
            s.rat = bs->rat;
            s.object = bs;
            s.periodic[0] = ks_get_form_bs(bs) == 2 ? 1 : 0;
            ks_cnode *c = bs->node0;
            for (int k = 0; k < s.npw[0]; ++k, c = c->next) {
                if (!c || !c->Pw || !c->t) {
                    e = 1;
                    break;
                }
                // Stores the node's own pointer, so writing through the set changes the spline,
                // and the set must not be used after the spline's nodes are gone.
                s.Pw[k] = c->Pw;
            }
            // The knots left of the domain are reached through prev; each must exist before the
            // knots are copied into the array.
            for (ks_cnode *p = bs->node0; !e && p; p = p->prev)
                if (!p->t)
                    e = 1;
        }
        if (!e)
            ks_kn_bs_to_ary(bs, s.knots[0]);
        if (e) {
            int ignored;
            ks_mvs_clean(&s, &ignored);
        } else {
            *set = s;
        }
    }
    if (err)
        *err = e;
}

void ks_mvs_of_srf(ks_mvs *set, ks_surface *srf, int *err)
{
    int e = 1;
    if (set && srf && srf->id == KS_SURFACE_ID && srf->mu >= 1 && srf->mv >= 1 && srf->nu >= 1 &&
        srf->nv >= 1 && srf->dim >= 1) {
        const int degree[2] = {srf->mu, srf->mv};
        const int spans[2] = {srf->nu, srf->nv};
        ks_mvs s;
        e = alloc_shape(&s, 2, degree, spans) ? 0 : 1;
        // The grid node with the lowest indices, from which the knot rows start, whereas the
        // control points are read from node0 further down.
        ks_snode *first = ks_snd_ij(srf, 1 - srf->mu, 1 - srf->mv);
        if (!first)
            e = 1;
        if (!e) {
            s.dim = srf->dim;
            s.rat = (srf->ratu || srf->ratv) ? 1 : 0;
            s.object = srf;
            s.periodic[0] = srf->formu == 2 ? 1 : 0;
            s.periodic[1] = srf->formv == 2 ? 1 : 0;
            // Knots from the grid's first node: along u, then along v.
            ks_snode *p = first;
            // Undoes the shift of the knot pointer, so ku[0] is the first stored knot.
            double *ku = s.knots[0] + (1 - srf->mu);
            for (long long k = 0; k < knot_count(srf->mu, srf->nu); ++k, p = p->unext) {
                if (!p || !p->u) {
                    e = 1;
                    break;
                }
                ku[k] = *p->u;
            }
            p = first;
            double *kv = s.knots[1] + (1 - srf->mv);
            for (long long k = 0; !e && k < knot_count(srf->mv, srf->nv); ++k, p = p->vnext) {
                if (!p || !p->v) {
                    e = 1;
                    break;
                }
                kv[k] = *p->v;
            }
        }
        if (!e) {
            const int nu = s.npw[0], nv = s.npw[1];
            ks_snode *row = srf->node0;
            for (int j = 0; !e && j < nv; ++j, row = row->vnext) {
                ks_snode *n = row;
                for (int i = 0; i < nu; ++i, n = n ? n->unext : nullptr) {
                    if (!n || !n->Pw) {
                        e = 1;
                        break;
                    }
                    // The v index runs fastest, the same order that ks_mvs_mx_pos computes: with
                    // nv = 5, point (2, 3) lies at 2 * 5 + 3 = 13.
                    s.Pw[static_cast<long long>(i) * nv + j] = n->Pw;
                }
                // The loop step follows vnext and the next pass reads from that row, so a missing
                // row has to be caught here; only the last row may have no successor.
                if (!row->vnext && j + 1 < nv)
                    e = 1;
            }
        }
        if (e) {
            int ignored;
            ks_mvs_clean(&s, &ignored);
        } else {
            *set = s;
        }
    }
    if (err)
        *err = e;
}

ks_mvs *ks_mvs_of_npar_spline(int npar, const int *degrees, const int *spans, int dim, int *err)
{
    // Failure is reported in advance, so every early return below leaves err at 1.
    if (err)
        *err = 1;
    if (!valid_shape(npar, degrees, spans) || dim < 1)
        return nullptr;
    auto *set = static_cast<ks_mvs *>(alloc_zeroed(1, sizeof(ks_mvs)));
    if (!set)
        return nullptr;
    bool ok = alloc_shape(set, npar, degrees, spans);
    set->dim = dim;
    long long count = ok ? point_count(npar, set->npw) : 0;
    // Dividing instead of multiplying keeps the number of coordinates within int.
    if (ok && count > INT_MAX / dim)
        ok = false;
    if (ok) {
        set->own = static_cast<double *>(alloc_zeroed(count * dim, sizeof(double)));
        ok = set->own != nullptr;
    }
    if (!ok) {
        int ignored;
        ks_mvs_db(&set, &ignored);
        return nullptr;
    }
    for (long long p = 0; p < count; ++p)
        set->Pw[p] = set->own + p * dim;
    for (int d = 0; d < npar; ++d) {
        const int m = degrees[d], n = spans[d];
        double *k = set->knots[d];
        // The first and last knot are each stored m times, with unit steps between: m = 3 and n =
        // 2 give 0, 0, 0, 1, 2, 2, 2 at indices -2 to 4.
        for (int i = 1 - m; i <= 0; ++i)
            k[i] = 0.0;
        for (int i = 1; i < n; ++i)
            k[i] = i;
        for (int i = n; i <= n + m - 1; ++i)
            k[i] = n;
    }
    if (err)
        *err = 0;
    return set;
}

ks_mvs *ks_mvs_copy(const ks_mvs *A, ks_mvs *B)
{
    if (!A || A->npar < 1)
        return nullptr;
    if (B == A)
        return B;
    if (!B) {
        int e;
        // A set made here owns its points and starts with rat, periodic and object at zero. Only
        // knots and coordinates are copied below, so those three fields keep their values in a
        // given B too.
        B = ks_mvs_of_npar_spline(A->npar, A->degree, A->spans, A->dim, &e);
        if (!B)
            return nullptr;
    }
    // Shapes are compared before anything is written, so a mismatch returns null and leaves B
    // unchanged.
    if (B->npar != A->npar || B->dim != A->dim)
        return nullptr;
    for (int d = 0; d < A->npar; ++d)
        if (B->degree[d] != A->degree[d] || B->spans[d] != A->spans[d])
            return nullptr;
    for (int d = 0; d < A->npar; ++d) {
        const int m = A->degree[d];
        std::memcpy(B->knots[d] + (1 - m), A->knots[d] + (1 - m),
                    static_cast<size_t>(knot_count(m, A->spans[d])) * sizeof(double));
    }
    const long long count = point_count(A->npar, A->npw);
    for (long long p = 0; p < count; ++p)
        if (B->Pw[p] != A->Pw[p])
            std::memmove(B->Pw[p], A->Pw[p], static_cast<size_t>(A->dim) * sizeof(double));
    return B;
}

int ks_mvs_num_Pw(const ks_mvs *set)
{
    // A missing set or one without parameters counts as a single point, the empty product; a
    // product too large for int gives 0.
    if (!set || set->npar <= 0)
        return 1;
    long long c = point_count(set->npar, set->npw);
    return c < 0 ? 0 : static_cast<int>(c);
}

long long ks_mvs_mx_pos(const ks_mvs *set, const int *mx)
{
    // The last index runs fastest: with npw 4, 5, 3 the index (2, 3, 1) gives 2, then 2 * 5 + 3 =
    // 13, then 13 * 3 + 1 = 40. The indices are not checked against npw.
    long long pos = 0;
    for (int d = 0; d < set->npar; ++d)
        pos = pos * set->npw[d] + mx[d];
    return pos;
}

double *ks_mvs_Pw(const ks_mvs *set, const int *mx)
{
    if (!set || !mx || !set->Pw)
        return nullptr;
    return set->Pw[ks_mvs_mx_pos(set, mx)];
}

void ks_mvls_eval_mvs(const ks_mvs *set, const double *params, const int *orders, double *out,
                      int *status)
{
    if (!set || set->npar < 1 || set->npar > kMaxEvalPar || !params || !orders || !out) {
        if (status)
            *status = -1;
        return;
    }
    const int npar = set->npar;
    for (int d = 0; d < npar; ++d)
        if (set->degree[d] > kMaxEvalDegree) {
            if (status)
                *status = -1;
            return;
        }
    double N[kMaxEvalPar][kMaxEvalDegree + 1];
    int span[kMaxEvalPar];
    long long stride[kMaxEvalPar];
    for (int d = 0; d < npar; ++d) {
        double t = 0.0;
        // The sign of the order goes along: a negative one selects the span left of the parameter,
        // and its magnitude is the derivative order used below.
        ks_mvs_find_span(set->knots[d], set->spans[d], set->periodic[d], params[d], &span[d], &t,
                         orders[d]);
        const int k = orders[d] < 0 ? -orders[d] : orders[d];
        // The knot pointer is moved to the start of the span; the degree + 1 values belong to the
        // control points span to span + degree.
        ks_basis_eval_nth(set->knots[d] + span[d], set->degree[d], t, N[d], k);
    }
    stride[npar - 1] = 1;
    for (int d = npar - 2; d >= 0; --d)
        stride[d] = stride[d + 1] * set->npw[d + 1];
    const int dim = set->dim;
    for (int c = 0; c < dim; ++c)
        out[c] = 0.0;
    // Tensor sum over the (degree + 1)^npar control points of the span.
    int idx[kMaxEvalPar] = {0, 0, 0, 0};
    for (;;) {
        double coef = 1.0;
        long long pos = 0;
        for (int d = 0; d < npar; ++d) {
            coef *= N[d][idx[d]];
            pos += (span[d] + idx[d]) * stride[d];
        }
        if (coef != 0.0) {
            const double *P = set->Pw[pos];
            for (int c = 0; c < dim; ++c)
                out[c] += coef * P[c];
        }
        // Counts up like an odometer from the last direction: for two directions of degree 1 the
        // order is 00, 01, 10, 11. Once the first direction overflows, d falls below 0 and the sum
        // is complete.
        int d = npar - 1;
        while (d >= 0 && ++idx[d] > set->degree[d])
            idx[d--] = 0;
        if (d < 0)
            break;
    }
    if (status)
        *status = 0;
}

int ks_mvs_eval_D1_dir(const ks_mvs *set, const double *params, const double *dir, double *out)
{
    if (!set || !dir || !out || set->npar < 1 || set->npar > kMaxEvalPar)
        return -1;
    const int dim = set->dim;
    // Cleared before any evaluation, so a zero direction yields a zero vector; after a later
    // failure out holds only part of the sum.
    for (int c = 0; c < dim; ++c)
        out[c] = 0.0;
    ks::scratch<64> work(dim);
    double *D = work.get();
    if (!D)
        return -1;
    for (int k = 0; k < set->npar; ++k) {
        if (dir[k] == 0.0)
            continue;
        int orders[kMaxEvalPar] = {0, 0, 0, 0};
        orders[k] = 1;
        int st = 0;
        ks_mvls_eval_mvs(set, params, orders, D, &st);
        if (st != 0)
            return -1;
        // The partial derivatives are weighted by dir as given, so the result scales with the
        // length of dir.
        for (int c = 0; c < dim; ++c)
            out[c] += dir[k] * D[c];
    }
    return 0;
}

void ks_mvs_cv_rank(const ks_mvs *set, double t, int order, int count, int *out3, int d,
                    int *status)
{
    if (!set || d < 0 || d >= set->npar || count <= 0 || !out3) {
        if (status)
            *status = -2;
        return;
    }
    const int m = set->degree[d];
    if (m > kMaxEvalDegree) {
        if (status)
            *status = -2;
        return;
    }
    int span = 0;
    double tt = t;
    ks_mvs_find_span(set->knots[d], set->spans[d], 0, t, &span, &tt, order);
    double N[kMaxEvalDegree + 1];
    ks_basis_eval_nth(set->knots[d] + span, m, tt, N, order < 0 ? -order : order);
    int g = 0, n = m;
    // Cuts off control points from both ends whose basis value is below 1e-10, which includes
    // negative derivative values. If nothing remains, out3 is not written.
    while (g <= m && !(N[g] >= 1e-10))
        ++g;
    while (n >= 0 && !(N[n] >= 1e-10))
        --n;
    if (n < g) {
        if (status)
            *status = -1;
        return;
    }
    // Drops the smaller end value until at most count remain; on a tie the last one goes. Values
    // 1/6, 4/6, 1/6 with count = 2 keep the first two.
    while (n - g >= count) {
        if (N[n] > N[g])
            ++g;
        else
            --n;
    }
    int h = g;
    for (int a = g + 1; a <= n; ++a)
        if (N[a] > N[h])
            h = a;
    // Adding the span turns local positions into control point indices: first, largest and last of
    // the range. Status 1 says that fewer than count were found.
    out3[0] = span + g;
    out3[1] = span + h;
    out3[2] = span + n;
    if (status)
        *status = n - g + 1 < count ? 1 : 0;
}

int ks_mx_face_it(int n, const int *limits, int *mx, const int *mask)
{
    for (int i = n - 1; i >= 0; --i) {
        if (!mask[i])
            continue;
        // Entries with a zero mask stay fixed: limits 2 and 3 at the outer positions take (0, k,
        // 2) to (1, k, 0). When all moving entries have wrapped, they are back at 0 and the result
        // is 0.
        if (++mx[i] < limits[i])
            return 1;
        mx[i] = 0;
    }
    return 0;
}

void ks_set_mvs_ident(ks_mvs *set)
{
    if (!set || set->npar < 1 || !set->Pw)
        return;
    const int npar = set->npar;
    // Coordinates beyond the number of parameters keep their values, as do parameters beyond dim.
    const int top = npar < set->dim ? npar : set->dim;
    const long long count = point_count(npar, set->npw);
    for (int d = 0; d < top; ++d) {
        const int m = set->degree[d];
        if (m < 1)
            continue;
        long long stride = 1;
        for (int e = npar - 1; e > d; --e)
            stride *= set->npw[e];
        const double *k = set->knots[d];
        for (long long p = 0; p < count; ++p) {
            // Recovers the index in direction d from the flat position, using the order of
            // ks_mvs_mx_pos.
            const int j = static_cast<int>((p / stride) % set->npw[d]);
            double g = 0.0;
            for (int a = j - m + 1; a <= j; ++a)
                g += k[a];
            // Each coordinate becomes the mean of m consecutive knots, which makes the spline
            // reproduce its own parameter. For m = 2 and knots 0, 0, 1, 2, 2 the means are 0, 0.5,
            // 1.5, 2. Pw is written directly, so a set that views a spline or surface changes that
            // object.
            set->Pw[p][d] = g / m;
        }
    }
}
