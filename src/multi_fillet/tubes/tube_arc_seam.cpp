// The seam of a tube's full-circle arc: cut off before the contact search,
// restored after it.
#include "multi_fillet/tubes/tube_arc_seam.h"

#include <cmath>
#include <cstring>

#include "curve/forms/degree_elevation.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"

namespace msf {

namespace {

constexpr double kSeamCut = 0.01;

// Gives every node holding the start knot old (equal knots may or may not
// share their stored double) the value t.
void set_start_knot(ks_spline *bs, double old, double t)
{
    for (ks_cnode *c = bs->node0; c; c = c->prev)
        if (c->t && *c->t == old)
            *c->t = t;
}

} // namespace

ArcSeamCut cut_full_circle_seam(const as_msf_tube_data *tube, ks_curve *arc)
{
    ArcSeamCut saved;
    if (!tube || !arc || !arc->bs0 || arc->nbs != 1)
        return saved;
    ks_spline *bs = arc->bs0;
    if (bs->n != 1 || bs->rat || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t ||
        !(std::fabs(tube->ang_end - tube->ang_start - 360.0) <= KS_tol_mach10))
        return saved;
    const double a = *bs->node0->t, b = *bs->noden->t;
    if (!(a < kSeamCut && kSeamCut < b))
        return saved;
    saved.cut = true;
    saved.t_start = a;
    saved.form = bs->form;
    saved.crv_form = arc->form;
    ks_Bez01_spl_r(bs, (kSeamCut - a) / (b - a));
    set_start_knot(bs, a, kSeamCut);
    ks_set_form_bs_invalid(bs);
    arc->form = -2;
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    ks_boxdel(reinterpret_cast<ks_ob *>(arc));
    return saved;
}

void restore_arc_seam(ks_curve *arc, const ArcSeamCut &saved, const double *ctrl)
{
    if (!saved.cut || !arc || !arc->bs0)
        return;
    ks_spline *bs = arc->bs0;
    set_start_knot(bs, kSeamCut, saved.t_start);
    if (ctrl) {
        int i = 0;
        for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++i)
            std::memcpy(c->Pw, ctrl + 3 * i, 3 * sizeof(double));
    }
    bs->form = saved.form;
    arc->form = saved.crv_form;
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    ks_boxdel(reinterpret_cast<ks_ob *>(arc));
}

} // namespace msf
