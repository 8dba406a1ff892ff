// Loops of trimming edges joined into single curves.
#include "boolean/face_face/boundary_curves.h"

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/topology_ring_internal.h"
#include "object/topology/tedge_accessors.h"

namespace {

bool box_valid(const ks_mmbox *box) { return box && box->min && box->max && box->min[0] <= box->max[0]; }

// Appends a copy of piece to *chain (the copy becomes the chain when there
// is none yet), re-parametrised to continue it; false when the copy cannot
// be made.
bool append_copy(ks_curve **chain, ks_curve *piece, bool reversed)
{
    ks_curve *c = ks_crv_copy(piece, nullptr);
    if (!c)
        return false;
    if (reversed)
        ks_crv_rev_dir(c);
    if (!*chain) {
        *chain = c;
        return true;
    }
    double dom[2];
    if (ks_dom_def_crv(*chain, dom) == 0)
        ks_crv_re_par(dom[1], c);
    ks_crv_combine(*chain, c);
    ks_db_crv(&c);
    return true;
}

} // namespace

extern "C" ks_curve *ks_crv_bnd(ks_boundary *bnd)
{
    if (!bnd)
        return nullptr;
    // The copies first, each turned to run with its edge: the loop is
    // changed only once the curve exists.
    ks_curve *chain = nullptr;
    bool ok = true;
    ks::ring_each(bnd->te0, [&](ks_tedge *te) {
        ks_curve *c = ks_edge_of_te(te);
        if (!ok || te->gcon == -2 || !c)
            return;
        if (!append_copy(&chain, c, te->revedge == 1))
            ok = false;
    });
    if (!ok) {
        ks_db_crv(&chain);
        return nullptr;
    }
    if (!chain)
        return nullptr;
    // Reversed edges have their curves turned in place to match.  A twin
    // pair in this loop may turn one curve twice; each edge's flag follows.
    ks::ring_each(bnd->te0, [&](ks_tedge *te) {
        ks_curve *c = ks_edge_of_te(te);
        if (te->gcon == -2 || !c || te->revedge != 1)
            return;
        ks_crv_rev_dir(c);
        te->revedge = 0;
        if (te->twin && te->twin != te)
            te->twin->revedge = te->twin->revedge == 1 ? 0 : 1;
    });
    chain->form = -2;
    return chain;
}

extern "C" ks_curve *ks_crv_bnd_uv(ks_boundary *bnd)
{
    if (!bnd)
        return nullptr;
    ks_curve *chain = nullptr;
    bool ok = true;
    ks::ring_each(bnd->te0, [&](ks_tedge *te) {
        if (ok && te->pedge && !append_copy(&chain, te->pedge, false))
            ok = false;
    });
    if (!ok || !chain) {
        ks_db_crv(&chain);
        return nullptr;
    }
    if (box_valid(bnd->box) && chain->dim == 2) {
        if (!chain->box)
            chain->box = ks_bld_mmbox(2);
        if (!chain->box) {
            ks_db_crv(&chain);
            return nullptr;
        }
        ks_box_copy(bnd->box, chain->box, 2);
    }
    chain->form = -2;
    return chain;
}
