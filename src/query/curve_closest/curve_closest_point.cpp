#include "query/curve_closest/curve_closest_point.h"

#include "numerics/sorting.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/spline/spline_class_internal.h"
#include "query/curve_closest/closest_point_internal.h"

namespace {

// True when ks_box on a KS_SPLINE object dispatches to the spline class's
// own box operation, which hands back the kept box untouched while it is
// present and current.  The registry is writable, so this is asked once per
// query rather than assumed.
bool spline_box_is_own()
{
    const ks_class_record *rec = ks_get_class_record(KS_SPLINE_ID);
    return rec && rec->box == ks::bs_box && ks_child(KS_SPLINE_ID, KS_GOB_ID);
}

// ks_box(bs), reading the kept box in place when own is set and the spline
// holds a current one: the same box the class operation returns then.
inline ks_mmbox *spline_box(ks_spline *bs, bool own)
{
    if (own && bs->id == KS_SPLINE_ID && bs->dim >= 1 && bs->box && !ks::box_stale(bs->box))
        return bs->box;
    return ks_box(bs);
}

// ks_box_Vld2, the same sums in the same order.
inline double box_gap2(const ks_mmbox *box, const double *P, int d)
{
    double sum = 0.0;
    for (int i = 0; i < d; ++i) {
        const double x = P[i], lo = box->min[i], hi = box->max[i];
        if (x < lo)
            sum += (lo - x) * (lo - x);
        else if (x > hi)
            sum += (x - hi) * (x - hi);
        else
            sum += 0.0;
    }
    return sum;
}

} // namespace

extern "C" {

int ks_cls_crv(ks_curve *crv, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
               double *t, int *err)
{
    if (err)
        *err = 0;
    if (!crv || !P || !d2 || !t || crv->nbs < 1 || !crv->bs0)
        return 0;
    const int n = crv->nbs;
    ks_spline *stack_bs[10];
    double stack_bound[10];
    int stack_idx[10];
    ks_spline **splines = stack_bs;
    double *bound = stack_bound;
    int *idx = stack_idx;
    void *block = nullptr;
    const size_t bytes =
        static_cast<size_t>(n) * (sizeof(ks_spline *) + sizeof(double) + sizeof(int));
    if (n > 10) {
        if (static_cast<unsigned long long>(n) > (~static_cast<size_t>(0)) / 32) {
            if (err)
                *err = 1;
            return 0;
        }
        block = ks_al_mem(bytes);
        if (!block) {
            if (err)
                *err = 1;
            return 0;
        }
        bound = static_cast<double *>(block);
        splines = reinterpret_cast<ks_spline **>(bound + n);
        idx = reinterpret_cast<int *>(splines + n);
    }
    int k = 0;
    ks_spline *bs = crv->bs0;
    const bool own = spline_box_is_own();
    // The splines are searched in ascending bound order and the walk stops at
    // the first bound beyond the distance reached.  Mostly the least bound is
    // alone and the one after it already stops the walk: then the order of
    // the others is never needed.  Exact ties and NaN bounds take the full
    // sort, so that equal bounds are searched in its order.  The least bound
    // (first) and the least of the others (second) are kept on the way.
    int first = 0;
    double second = 0.0;
    bool have_second = false, nan = false;
    for (; k < n && bs; ++k, bs = bs->next) {
        splines[k] = bs;
        // Without a box (memory refused) the spline cannot be pruned.
        ks_mmbox *box = spline_box(bs, own);
        const double b = box ? box_gap2(box, P, bs->dim) : 0.0;
        bound[k] = b;
        if (b != b) {
            nan = true;
        } else if (k > 0) {
            if (b < bound[first]) {
                second = bound[first];
                first = k;
            } else if (!have_second || b < second) {
                second = b;
            }
            have_second = true;
        }
    }
    ks_spline *winner = nullptr;
    int failed = 0;
    const bool alone = k > 0 && !nan && (k == 1 || bound[first] < second);
    int start = 0;
    bool sorted = false;
    if (alone) {
        bool stop = *d2 > -1.0 && bound[first] > *d2;
        if (!stop) {
            int e = 0;
            if (ks_cls_bs(splines[first], cand, data, P, d2, t, &e))
                winner = splines[first];
            if (e)
                failed = 1;
            stop = k == 1 || (*d2 > -1.0 && second > *d2);
        }
        if (!stop) {
            ks_heap_sort_dk(bound, idx, k);
            start = 1;
            sorted = true;
        }
    } else if (k > 0) {
        ks_heap_sort_dk(bound, idx, k);
        sorted = true;
    }
    for (int i = start; sorted && i < k; ++i) {
        const int j = idx[i];
        if (*d2 > -1.0 && bound[j] > *d2)
            break;
        int e = 0;
        if (ks_cls_bs(splines[j], cand, data, P, d2, t, &e))
            winner = splines[j];
        if (e)
            failed = 1;
    }
    if (block)
        ks_dal_mem(&block, bytes);
    if (err)
        *err = failed;
    if (!winner)
        return 0;
    crv->bs = winner;
    return 1;
}

int ks_cls_pt_crv(ks_curve *crv, const double *P, double *t, int *err)
{
    double d2 = -2.0;
    return ks_cls_crv(crv, ks__cls_point_cand, nullptr, P, &d2, t, err);
}

int ks_cls_nrm_crv(ks_curve *crv, const double *Q, const double *P, double *t, int *err)
{
    if (err)
        *err = 0;
    if (!crv || !Q)
        return 0;
    ks__cls_foot_data fd;
    fd.Q = Q;
    fd.dim = crv->dim;
    double d2 = -2.0;
    return ks_cls_crv(crv, ks__cls_foot_cand, &fd, P, &d2, t, err);
}

} // extern "C"
