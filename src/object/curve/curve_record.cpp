// The curve record: builder and destructor, refinement at given parameters,
// and making several curves compatible.
#include "object/curve/curve_record.h"

#include <climits>
#include <cmath>

#include "curve/curve_edit.h"
#include "curve/spline_compat.h"
#include "curve/spline_split.h"
#include "numerics/scalar.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/curve/curve_internal.h"
#include "object/model/generic.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"

namespace {

double start_of(const ks_spline *bs) { return *bs->node0->t; }
double end_of(const ks_spline *bs) { return *bs->noden->t; }
bool has_knot_ends(const ks_spline *bs)
{
    return bs && bs->node0 && bs->node0->t && bs->noden && bs->noden->t;
}

// KS_tol_knot scaled by a parameter length above 1.
double knot_tol_for(double length) { return length > 1.0 ? length * KS_tol_knot : KS_tol_knot; }

// A work array of doubles: on the stack up to 64 values, else allocated.
class break_buffer {
public:
    explicit break_buffer(int n) : n_(n)
    {
        data_ = n_ <= kStack ? stack_ : ks_al_dbl(n_);
    }
    ~break_buffer()
    {
        if (data_ && data_ != stack_)
            ks_dal_dbl(&data_, n_);
    }
    break_buffer(const break_buffer &) = delete;
    break_buffer &operator=(const break_buffer &) = delete;
    double *get() { return data_; }

private:
    static constexpr int kStack = 64;
    int n_;
    double stack_[kStack];
    double *data_;
};

// The start knots of the second to last splines of the curve, ascending:
// its interior breaks.  Stops at a missing spline or knot.
int interior_breaks(const ks_curve *c, double *out)
{
    int k = 0;
    const ks_spline *s = c->bs0 ? c->bs0->next : nullptr;
    for (int i = 1; i < c->nbs && s && s != c->bs0; ++i, s = s->next) {
        if (!s->node0 || !s->node0->t)
            break;
        out[k++] = *s->node0->t;
    }
    return k;
}

} // namespace

extern "C" {

ks_curve *ks_bld_crv(int dim)
{
    auto *c = static_cast<ks_curve *>(ks_create(KS_CURVE_ID));
    if (c)
        c->dim = dim;
    return c;
}

int ks_db_crv(ks_curve **crv)
{
    if (!crv)
        return 0;
    ks_ob *ob = *crv;
    const int r = ks_delete(&ob);
    *crv = static_cast<ks_curve *>(ob);
    return r;
}

int ks_set_box_crv(ks_curve *crv) { return ks_boxdel(crv); }

int ks_crv_refine(ks_curve *crv, double eps, int count, const double *values)
{
    if (count <= 0 || !values)
        return 0;
    if (!crv)
        return -1;
    if (!crv->bs0 || crv->nbs <= 0)
        return 0;
    if (eps < 0.0) {
        double dom[2];
        const double length = ks__crv_domain(crv, dom) == 0 ? dom[1] - dom[0] : 0.0;
        eps = knot_tol_for(length);
    }

    ks_spline *s = crv->bs0;
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        ks_spline *last = crv->bs0->prev;
        if (!has_knot_ends(s) || !last)
            return -(i + 1);
        while (s != crv->bs0 && start_of(s) >= v - eps) {
            s = s->prev;
            if (!has_knot_ends(s))
                return -(i + 1);
        }
        while (s != last && end_of(s) <= v + eps) {
            s = s->next;
            if (!has_knot_ends(s))
                return -(i + 1);
        }
        if (!(v - eps > start_of(s) && v + eps < end_of(s)))
            continue; // at an existing break, or outside the domain
        ks_spline *left = ks_bs_div(s, v);
        if (!left || left == s)
            return -(i + 1);
        ++crv->nbs;
        if (s == crv->bs0)
            crv->bs0 = left;
    }
    return 0;
}

int ks_crv_compat_nbs(int count, ks_curve **curves)
{
    if (count <= 0)
        return 0;
    if (!curves)
        return -1;
    for (int i = 0; i < count; ++i)
        if (!curves[i])
            return -(i + 1);

    // Curves whose splines do not meet get a continuous parametrisation
    // first, the first curve too: its breaks set the pattern for the others.
    int most = 0;
    for (int i = 0; i < count; ++i) {
        ks_curve *c = curves[i];
        if (c->bs0 && c->bs0->node0 && c->bs0->node0->t && ks_get_form_crv(c) == -1)
            ks_crv_re_par(*c->bs0->node0->t, c);
        if (c->nbs > most)
            most = c->nbs;
    }

    // Domains are the parameter ranges of the rings, which the step above
    // made continuous.
    double first[2] = {0.0, 0.0};
    ks__crv_knot_range(curves[0], first);
    const double a = first[0], b = first[1];
    double tol = knot_tol_for(b - a);
    bool remap = false;
    for (int i = 1; i < count && !remap; ++i) {
        double d[2] = {0.0, 0.0};
        ks__crv_knot_range(curves[i], d);
        remap = std::fabs(d[0] - a) > tol || std::fabs(d[1] - b) > tol;
    }
    if (remap) {
        for (int i = 0; i < count; ++i)
            ks_crv_chv_ln(curves[i], 0.0, 1.0);
        tol = KS_tol_knot;
    }
    if (most <= 1 || count == 1)
        return 0;

    // Room for every interior break of every curve, three times over: the
    // merged list so far, one curve's breaks, and the next merged list.
    long long total = 0;
    for (int i = 0; i < count; ++i)
        total += curves[i]->nbs > 1 ? curves[i]->nbs - 1 : 0;
    if (total > INT_MAX / 3)
        return -1;
    const int room = static_cast<int>(total);
    break_buffer buffer(3 * room);
    double *merged = buffer.get();
    if (!merged)
        return -1;
    double *own = merged + room, *next = own + room;
    int n = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int k = interior_breaks(curves[i], own);
        n = ks_merge_sorted_arrays(tol, merged, n, own, k, next);
        double *swap = merged;
        merged = next;
        next = swap;
    }

    for (int i = count - 1; i >= 0; --i)
        if (ks_crv_refine(curves[i], tol, n, merged) != 0)
            return -(i + 1);
    return 0;
}

int ks_crv_compat(int count, ks_curve **curves)
{
    const int r = ks_crv_compat_nbs(count, curves);
    if (r != 0 || count < 2)
        return r;

    double dom[2] = {0.0, 0.0};
    ks__crv_knot_range(curves[0], dom);
    const double tol = 0.5 * knot_tol_for(dom[1] - dom[0]);

    // Splines are paired by position, so every curve must hold a closed
    // ring of as many splines as the last one; pairing pieces of curves
    // that differ would reparametrise unrelated pieces onto each other.
    ks_curve *ref = curves[count - 1];
    for (int i = 0; i < count; ++i)
        if (curves[i]->nbs != ref->nbs || !ks__crv_ring_ok(curves[i]))
            return 1;

    int result = 0;
    for (int pos = 0; pos < ref->nbs; ++pos) {
        ks_spline *S = ref->bs0;
        for (int j = count - 2; j >= 0; --j)
            if (ks_bs_compat_eps(S, tol, curves[j]->bs0, tol) != 0)
                result = 1;
        // S may have gained knots from the later pairs: the earlier
        // partners follow it once more.
        for (int j = count - 3; j >= 0; --j)
            if (ks_bs_compat_eps(S, tol, curves[j]->bs0, tol) != 0)
                result = 1;
        for (int i = 0; i < count; ++i)
            curves[i]->bs0 = curves[i]->bs0->next;
    }
    for (int i = 0; i < count; ++i)
        ks_boxdel(curves[i]);
    return result;
}

} // extern "C"
