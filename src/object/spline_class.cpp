// Class KS_SPLINE (interim: the operations that need evaluation land next).
#include "object/spline_class.h"

#include "object/box.h"
#include "object/class_registration_internal.h"
#include "object/derived_data.h"
#include "object/hooks.h"
#include "object/spline_internal.h"

namespace {

ks_spline *as_bs(ks_ob *ob) { return static_cast<ks_spline *>(ob); }

ks_ob *bs_create()
{
    auto *bs = static_cast<ks_spline *>(ks_al_mem(sizeof(ks_spline)));
    if (!bs)
        return nullptr;
    *bs = ks_spline{KS_SPLINE_ID, bs, bs, 0, 0, 0, 0, 0, -2, nullptr, nullptr, nullptr, nullptr, nullptr};
    return bs;
}

int bs_destroy(ks_ob **ob)
{
    ks_spline *bs = as_bs(*ob);
    ks_db_mmbox(&bs->box, bs->dim);
    ks_sub_str_clr(&bs->sub);
    if (bs->next)
        bs->next->prev = bs->prev;
    if (bs->prev)
        bs->prev->next = bs->next;
    ks_db_cnd_l(&bs->node0, KS_BS_DIMH(bs));
    ks_dal_mem(ob, sizeof(ks_spline));
    return 0;
}

ks_ob *bs_next(ks_ob *ob) { return as_bs(ob)->next; }
ks_ob *bs_prev(ks_ob *ob) { return as_bs(ob)->prev; }
int bs_count(ks_ob *ob) { return as_bs(ob)->n + as_bs(ob)->m; }
int bs_dim(ks_ob *ob) { return as_bs(ob)->dim; }
int bs_read_unavailable(void *, ks_ob *) { return 1; }
int bs_write_unavailable(ks_ob *, void *) { return -1; }

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_SPLINE_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = "KS_SPLINE";
    r.size = static_cast<int>(sizeof(ks_spline));
    r.create = bs_create;
    r.destroy = bs_destroy;
    r.copy = nullptr;
    r.compare = nullptr;
    r.read = bs_read_unavailable;
    r.write = bs_write_unavailable;
    r.next = bs_next;
    r.prev = bs_prev;
    r.count = bs_count;
    r.dim = bs_dim;
    g_record = r;
    if (registry)
        registry[KS_SPLINE_ID] = &g_record;
    return &g_record;
}
