/*
 * Releases a spline's evaluator record and answers box and evaluation queries through the
 * callbacks in its table. The queries first find the record in the spline's derived-data list and
 * report failure when the callback they need is null.
 */
#include "curve/procedural_spline.h"

#include "object/derived_data.h"
#include "object/hooks.h"
#include "object/spline_record.h"

extern "C" {

int ks_bs_db_prc(ks_prc_bs **record, int x, int y)
{
    if (!record || !*record)
        return 0;
    ks_prc_bs *r = *record;
    // Only a record that is its own owner releases the user data; one naming another owner leaves
    // it alone. The callback must run first, since the table holding it is freed next.
    if (r->owner == r && r->ops && r->ops->free_fn)
        r->ops->free_fn(r, x, y);
    void *ops = r->ops;
    ks_dal_mem(&ops, sizeof(ks_prc_bs_ops));
    void *mem = r;
    ks_dal_mem(&mem, sizeof(ks_prc_bs));
    *record = nullptr;
    return 0;
}

int ks_bs_box_prc(ks_spline *bs, int flag, ks_mmbox *box)
{
    ks_sub_str *list = bs ? bs->sub : nullptr;
    auto *prc = static_cast<ks_prc_bs *>(ks_sub_str_get(&list, KS_SUB_PRC_SPLINE));
    if (!prc || !box)
        return 1;
    if (prc->ops && prc->ops->box_fn)
        return prc->ops->box_fn(bs, flag, box) == 0 ? 0 : 1;
    // Boxing by sampling the evaluator comes with the procedural curves.
    return 1;
}

int ks_q_bs_prc(const ks_spline *bs)
{
    if (!bs)
        return 0;
    ks_sub_str *list = bs->sub;
    return ks_sub_str_get(&list, KS_SUB_PRC_SPLINE) ? 1 : 0;
}

int ks_eval_bs_prc(double t, int n, ks_spline *bs, double **out)
{
    if (!bs)
        return 2;
    ks_sub_str *list = bs->sub;
    auto *record = static_cast<ks_prc_bs *>(ks_sub_str_get(&list, KS_SUB_PRC_SPLINE));
    // A record without an evaluator cannot stand in for the control net.
    if (!record || !record->ops || !record->ops->eval_fn)
        return 2;
    return record->ops->eval_fn(t, n, bs, out);
}

} // extern "C"
