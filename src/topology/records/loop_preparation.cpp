// Preparing the trimming edges of closed shells for the ray tests of the
// parameter plane, and putting them back when the shells return unchanged.
#include "topology/records/loop_preparation_internal.h"

#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/pedge_monotony_internal.h"
#include "object/topology/topology_ring_internal.h"
#include "topology/records/face_settings.h"

namespace ks {

namespace {

// Whether the edge still has to be prepared: not flagged, or flagged with a
// p-curve that turns back.
bool unprepared(ks_tedge *te) { return te->mono != 1 || !tedge::pedge_monotone(te->pedge); }

void free_curve(ks_curve *&crv)
{
    ks_ob *ob = crv;
    if (ob)
        ks_delete(&ob);
    crv = nullptr;
}

} // namespace

loop_preparation::loop_preparation(ks_shell *A, ks_shell *B, int *err)
{
    if (!err || *err != 0)
        return;
    if (!prepare_shell(A) || (B != A && !prepare_shell(B))) {
        put_back();
        *err = 1;
    }
}

loop_preparation::~loop_preparation() { put_back(); }

bool loop_preparation::prepare_shell(ks_shell *shell)
{
    if (!shell)
        return true;
    bool ok = true;
    ring_each(shell->face0, [&](ks_face *f) {
        ring_each(f->ob, [&](ks_boundary *bnd) {
            if (ok && !prepare_loop(bnd))
                ok = false;
        });
    });
    return ok;
}

bool loop_preparation::prepare_loop(ks_boundary *bnd)
{
    bool any = false;
    ring_each(bnd->te0, [&](ks_tedge *te) { any = any || unprepared(te); });
    if (!any)
        return true;

    // The loop's box: its preparation marks it stale, and a box computed
    // again from the divided p-curves need not be the one it had.
    box_was box{bnd, bnd->box && bnd->box->min && bnd->box->max, {0, 0}, {0, 0}};
    if (box.had)
        for (int k = 0; k < 2; ++k) {
            box.min[k] = bnd->box->min[k];
            box.max[k] = bnd->box->max[k];
        }
    if (!boxes_.push_back(box))
        return false;

    const int first = edges_.size();
    bool ok = true;
    ring_each(bnd->te0, [&](ks_tedge *te) {
        if (!ok || !unprepared(te))
            return;
        ks_curve *made = nullptr;
        if (te->pedge) {
            made = static_cast<ks_curve *>(ks_copy(te->pedge));
            if (!made) {
                ok = false;
                return;
            }
        }
        if (!edges_.push_back({te, te->pedge, made, te->mono})) {
            free_curve(made);
            ok = false;
            return;
        }
        te->pedge = made;
        te->mono = 0;
    });
    if (!ok)
        return false;

    int err = 0;
    ks_set_bnd_mono(bnd, &err);
    if (err != 0)
        return false;
    // A p-curve that could not be divided into monotone pieces is left
    // unflagged: the ray tests cannot work on it.
    for (int i = first; i < edges_.size(); ++i) {
        ks_tedge *te = edges_[i].te;
        if (te->mono != 1 || !tedge::pedge_monotone(te->pedge))
            return false;
    }
    return true;
}

void loop_preparation::keep()
{
    for (int i = 0; i < edges_.size(); ++i)
        free_curve(edges_[i].pedge);
    edges_.release();
    boxes_.release();
}

void loop_preparation::put_back()
{
    for (int i = edges_.size() - 1; i >= 0; --i) {
        edge_was &w = edges_[i];
        if (w.te->pedge == w.made) {
            free_curve(w.te->pedge);
            w.te->pedge = w.pedge;
            w.te->mono = w.mono;
        } else {
            free_curve(w.pedge);
        }
    }
    for (int i = boxes_.size() - 1; i >= 0; --i) {
        box_was &b = boxes_[i];
        ks_boundary *bnd = b.bnd;
        if (!b.had) {
            if (bnd->box)
                ks_db_mmbox(&bnd->box, 2);
        } else if (bnd->box && bnd->box->min && bnd->box->max) {
            for (int k = 0; k < 2; ++k) {
                bnd->box->min[k] = b.min[k];
                bnd->box->max[k] = b.max[k];
            }
        } else {
            ks_box_set(bnd, b.min, b.max);
        }
    }
    edges_.release();
    boxes_.release();
}

} // namespace ks
