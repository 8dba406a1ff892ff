// Class KS_SURFACE: the operations the generic dispatchers reach for a
// surface.  Creation, deletion and copying are in place; the object-file
// body is not, and its slots fail cleanly.
#include "object/box.h"
#include "object/class_registration_internal.h"
#include "object/derived_data.h"
#include "object/hooks.h"
#include "object/surface_internal.h"
#include "object/surface_record.h"
#include "surface/surface_copy.h"

namespace {

ks_surface *as_srf(ks_ob *ob) { return static_cast<ks_surface *>(ob); }

ks_ob *srf_create()
{
    auto *s = static_cast<ks_surface *>(ks_al_mem(sizeof(ks_surface)));
    if (!s)
        return nullptr;
    s->id = KS_SURFACE_ID;
    s->dim = 0;
    s->stype = 0;
    s->mu = 0;
    s->mv = 0;
    s->nu = 0;
    s->nv = 0;
    s->ratu = 0;
    s->ratv = 0;
    s->formu = 0;
    s->formv = 0;
    s->poleu = 0;
    s->polev = 0;
    s->node0 = nullptr;
    s->noden = nullptr;
    s->node = nullptr;
    s->box = nullptr;
    s->sub = nullptr;
    return s;
}

void free_value(double **t)
{
    void *mem = *t;
    ks_dal_mem(&mem, sizeof(double));
    *t = nullptr;
}

int srf_destroy(ks_ob **ob)
{
    ks_surface *s = as_srf(*ob);
    ks_db_mmbox(&s->box, s->dim);
    ks_sub_str_clr(&s->sub);
    if (ks_snode *corner = ks__srf_corner(s)) {
        // Each distinct knot value once: a node whose successor holds the
        // same pointer leaves it to that successor.
        for (ks_snode *n = corner; n; n = n->unext)
            if (n->u && !(n->unext && n->unext->u == n->u))
                free_value(&n->u);
        for (ks_snode *n = corner; n; n = n->vnext)
            if (n->v && !(n->vnext && n->vnext->v == n->v))
                free_value(&n->v);
        const int dimh = KS_SRF_DIMH(s);
        ks_snode *row = corner;
        while (row) {
            ks_snode *above = row->vnext;
            ks_snode *n = row;
            while (n) {
                ks_snode *right = n->unext;
                ks__srf_free_Pw(&n->Pw, dimh);
                ks__srf_free_node(&n);
                n = right;
            }
            row = above;
        }
    }
    s->node0 = s->noden = s->node = nullptr;
    ks__srf_release_host_blocks(s);
    ks_dal_mem(ob, sizeof(ks_surface));
    return 0;
}

ks_ob *srf_copy(ks_ob *ob) { return ks_srf_copy(as_srf(ob), nullptr); }
ks_ob *srf_none(ks_ob *) { return nullptr; }
int srf_dim(ks_ob *ob) { return as_srf(ob)->dim; }

// The object-file body is not readable or writable yet: fail rather than
// produce or accept an empty body.
int srf_read_unavailable(void *, ks_ob *) { return 1; }
int srf_write_unavailable(ks_ob *, void *) { return -1; }

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_SURFACE_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_POB2_ID);
    r.parent = KS_POB2_ID;
    r.name = "KS_SURFACE";
    r.size = static_cast<int>(sizeof(ks_surface));
    r.create = srf_create;
    r.destroy = srf_destroy;
    r.copy = srf_copy;
    r.compare = nullptr;
    r.read = srf_read_unavailable;
    r.write = srf_write_unavailable;
    r.next = srf_none;
    r.prev = srf_none;
    r.owner = srf_none;
    r.dim = srf_dim;
    g_record = r;
    if (registry)
        registry[KS_SURFACE_ID] = &g_record;
    return &g_record;
}
