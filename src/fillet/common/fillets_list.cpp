// The fillets list: appending, merging continuing fillets, freeing.
#include "fillet/common/fillets_list.h"

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/editing/surface_join.h"
#include "fillet/common/fillet_records_internal.h"

namespace {

using ks_filr::give;
using ks_filr::take;

// Keeps fillets in a null-terminated, doubly linked chain of cells, with a count that must change
// together with the links because both the append walk and the freeing loop stop by it. Appending
// takes over the caller's geometry only once every record has been allocated. Merging folds a cell
// into the one before it, building the joined splines from copies first, so the originals are
// deleted only after the surfaces have joined too. Freeing walks the same chain and deletes the
// geometry unless told to leave it.
void delete_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    // Null is accepted, so cleanup can pass joined splines that were never built.
    if (o)
        ks_delete(&o);
}

// One spline made of copies of a and b, b's copy shifted to start where a's
// ends; null when either is missing, memory runs out or the two do not
// merge into a single spline.  a and b stay as they were.
ks_spline *joined_copy(ks_spline *a, ks_spline *b)
{
    if (!a || !b)
        return nullptr;
    ks_spline *ca = reinterpret_cast<ks_spline *>(ks_copy(reinterpret_cast<ks_ob *>(a)));
    ks_spline *cb = reinterpret_cast<ks_spline *>(ks_copy(reinterpret_cast<ks_ob *>(b)));
    ks_curve *crv = (ca && cb) ? ks_crv_bs(ca) : nullptr;
    if (!crv) {
        delete_ob(ca);
        delete_ob(cb);
        return nullptr;
    }
    ks_crv_app_bs(crv, cb);
    ks_spline *one = ks_bs_crv(crv);
    ks_db_crv(&crv);
    // The spline records form a ring: a single spline is its own next, so any other next means
    // several pieces remain.
    if (one && one->next != one) {
        // Pieces that would not merge: not one contact curve.
        ks_db_bs_loop(&one);
        return nullptr;
    }
    return one;
}

} // namespace

extern "C" void *as_fillets_list_add_fillet(as_fillets_list **list, ks_surface *srf,
                                            ks_spline *crvA, ks_spline *crvB, ks_spline *pcrvA,
                                            ks_spline *pcrvB, int key)
{
    if (!list)
        return nullptr;
    as_fillet *f = take<as_fillet>();
    // Each allocation is tried only if the one before it succeeded, so testing c also covers f.
    as_fillets_cell *c = f ? take<as_fillets_cell>() : nullptr;
    as_fillets_list *made = (c && !*list) ? take<as_fillets_list>() : nullptr;
    if (!c || (!*list && !made)) {
        if (c)
            give(&c);
        if (f)
            give(&f);
        return nullptr;
    }
    f->key = key;
    f->srf = srf;
    f->crvA = crvA;
    f->crvB = crvB;
    f->pcrvA = pcrvA;
    f->pcrvB = pcrvB;
    c->fillet = f;
    c->next = nullptr;
    c->prev = nullptr;
    // The first fillet hands back the list itself, not its cell.
    if (made) {
        made->count = 1;
        made->first = c;
        *list = made;
        return made;
    }
    as_fillets_list *l = *list;
    if (!l->first || l->count < 1) {
        l->first = c;
        l->count = 1;
        return c;
    }
    as_fillets_cell *last = l->first;
    // Starts at 1 because first is already in hand: with count 3 it takes two steps and ends on
    // the third cell.
    for (int i = 1; i < l->count && last->next; ++i)
        last = last->next;
    last->next = c;
    c->prev = last;
    ++l->count;
    return c;
}

extern "C" void as_fillets_list_merge(as_fillets_list *list)
{
    if (!list || list->count < 2 || !list->first)
        return;
    as_fillets_cell *c = list->first;
    while (c && c->next) {
        as_fillets_cell *d = c->next;
        as_fillet *fc = c->fillet, *fd = d->fillet;
        if (!fc || !fd || fc->key != fd->key || !ks_srf_srf_chku(fc->srf, fd->srf)) {
            // Only direct neighbours are compared, so equal keys separated by another fillet stay
            // apart.
            c = d;
            continue;
        }
        // The four joined splines first, from copies, so that a refusal
        // anywhere leaves both fillets whole.
        ks_spline **mine[4] = {&fc->crvA, &fc->crvB, &fc->pcrvA, &fc->pcrvB};
        ks_spline *theirs[4] = {fd->crvA, fd->crvB, fd->pcrvA, fd->pcrvB};
        ks_spline *joined[4] = {nullptr, nullptr, nullptr, nullptr};
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k)
            ok = (joined[k] = joined_copy(*mine[k], theirs[k])) != nullptr;
        if (ok) {
            ks_srf_mrg_u(fc->srf, &fd->srf);
            // A nulled fd->srf is the sign that the surface was absorbed into fc's.
            ok = fd->srf == nullptr;
        }
        if (!ok) {
            for (ks_spline *&j : joined)
                delete_ob(j);
            c = d;
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            delete_ob(*mine[k]);
            *mine[k] = joined[k];
            delete_ob(theirs[k]);
        }
        c->next = d->next;
        if (d->next)
            d->next->prev = c;
        // c does not advance, so the grown fillet is tried against its new neighbour: keys 5, 5, 5
        // can shrink to one cell in two passes.
        --list->count;
        // Frees just the record; its surface and splines are already gone.
        give(&fd);
        give(&d);
    }
}

extern "C" void as_db_fillets_list(as_fillets_list **list, int flag)
{
    if (!list || !*list)
        return;
    as_fillets_list *l = *list;
    as_fillets_cell *c = l->first;
    for (int i = 0; c && i < l->count; ++i) {
        // Read before the cell is freed below.
        as_fillets_cell *next = c->next;
        if (as_fillet *f = c->fillet) {
            if (!flag) {
                delete_ob(f->srf);
                delete_ob(f->crvA);
                delete_ob(f->crvB);
                delete_ob(f->pcrvA);
                delete_ob(f->pcrvB);
            }
            give(&f);
        }
        give(&c);
        c = next;
    }
    give(&l);
    *list = nullptr;
}
