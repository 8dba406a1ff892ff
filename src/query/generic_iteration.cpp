// Generic damped Newton driver over spline, curve and surface parameters.
#include "query/generic_iteration.h"

#include <cmath>

#include "curve/parameter_span_rules_internal.h"

namespace {

// Adapts the record's typed callback to the untyped pointer the driver carries; the cast holds
// because ks_gen_iter sets d.rec to the record itself.
void call_step(void *rec)
{
    ks_gen_iter_rec *r = static_cast<ks_gen_iter_rec *>(rec);
    r->step_fn(r);
}

void call_merit(void *rec)
{
    ks_gen_iter_rec *r = static_cast<ks_gen_iter_rec *>(rec);
    r->merit_fn(r);
}

} // namespace

int ks_gen_iter(ks_gen_iter_rec *rec)
{
    using namespace ks_span_rules;
    // A null record has nowhere to store err, so only the return value reports it; the refusals
    // below also set err to 1.
    if (!rec)
        return -1;
    // Counts beyond the record's arrays, missing callbacks or objects are
    // refused before any callback runs.
    if (!rec->step_fn || !rec->merit_fn || rec->n_bs < 0 || rec->n_bs > KS_GEN_ITER_MAX ||
        rec->n_crv < 0 || rec->n_crv > KS_GEN_ITER_MAX || rec->n_srf < 0 ||
        rec->n_srf > KS_GEN_ITER_MAX) {
        rec->err = 1;
        return -1;
    }
    // Worst case is one slot per spline, one per curve and two per surface, each count at most
    // KS_GEN_ITER_MAX.
    slot slots[4 * KS_GEN_ITER_MAX];
    int count = 0;
    for (int i = 0; i < rec->n_bs; ++i) {
        slot &p = slots[count++];
        p = slot();
        p.kind = SLOT_SPLINE;
        p.bs = rec->bs[i];
        // Slots point into the record's own arrays, so the callbacks, which receive only the
        // record, see the same parameters as the driver.
        p.t = &rec->t_bs[i];
        p.T = &rec->t_bs_new[i];
        p.wrap = rec->bs_wrap[i];
    }
    for (int i = 0; i < rec->n_crv; ++i) {
        slot &p = slots[count++];
        p = slot();
        p.kind = SLOT_CURVE;
        p.crv = rec->crv[i];
        p.t = &rec->t_crv[i];
        p.T = &rec->t_crv_new[i];
        p.wrap = rec->crv_wrap[i];
    }
    // Surface i takes slots n_bs + n_crv + 2i and the next: with 2 splines and 1 curve, surface 1
    // gets slots 5 and 6.
    for (int i = 0; i < rec->n_srf; ++i) {
        slot &pu = slots[count++];
        pu = slot();
        pu.kind = SLOT_SURF_U;
        pu.srf = rec->srf[i];
        pu.t = &rec->u[i];
        pu.T = &rec->u_new[i];
        pu.wrap = rec->u_wrap[i];
        slot &pv = slots[count++];
        pv = slot();
        pv.kind = SLOT_SURF_V;
        pv.srf = rec->srf[i];
        pv.t = &rec->v[i];
        pv.T = &rec->v_new[i];
        pv.wrap = rec->v_wrap[i];
    }
    for (int i = 0; i < count; ++i) {
        if (!slot_usable(slots[i]) || !std::isfinite(*slots[i].t)) {
            rec->err = 1;
            return -1;
        }
    }
    driver d;
    d.step = call_step;
    d.merit = call_merit;
    d.rec = rec;
    // Passed by address, so a merit that merit_fn stores in the record can be read without a copy.
    d.merit_value = &rec->merit;
    d.err = &rec->err;
    d.max_iter = rec->max_iter;
    d.extra_iter = rec->extra_iter;
    return run(slots, count, d);
}
