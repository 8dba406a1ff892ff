#include "query/curve_closest/curve_closest_point.h"

#include "numerics/sorting.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "query/curve_closest/closest_point_internal.h"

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
    for (; k < n && bs; ++k, bs = bs->next) {
        splines[k] = bs;
        // Without a box (memory refused) the spline cannot be pruned.
        ks_mmbox *box = ks_box(bs);
        bound[k] = box ? ks_box_Vld2(box, P, bs->dim) : 0.0;
    }
    ks_heap_sort_dk(bound, idx, k);
    ks_spline *winner = nullptr;
    int failed = 0;
    for (int i = 0; i < k; ++i) {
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
