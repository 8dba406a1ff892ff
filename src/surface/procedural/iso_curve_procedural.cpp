// Exact iso-curves of procedural surfaces.
#include <new>

#include "curve/procedural/iso_curve.h"
#include "curve/procedural/procedural_spline.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_eval.h"

namespace {

// The data of an iso-curve's evaluator.  The surface is the curve's own copy:
// the caller may delete the surface the curve was taken from at any time.
struct IsoData {
    // 0 fixes u at t and lets the curve run in v; another value fixes v at t, with the curve
    // running in u.
    int dir;
    double t;
    ks_surface *srf;
};

// Accepts null and a record whose srf is still null, so a build that fails halfway can call it at
// either stage.
void free_data(IsoData *d)
{
    if (!d)
        return;
    if (d->srf)
        ks_delete(reinterpret_cast<ks_ob **>(&d->srf));
    void *p = d;
    ks_dal_mem(&p, sizeof(IsoData));
}

} // namespace

extern "C" {

// Turns bs, or a new iso-curve when bs is null, into a curve evaluated exactly through a copy of
// srf. On failure a given bs remains the caller's, though its derived data may already be cleared.
ks_spline *ks_srf_prc_bs(ks_surface *srf, ks_spline *bs, int dir, double t)
{
    if (!srf)
        return nullptr;
    auto *rec = static_cast<ks_prc_srf *>(ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE));
    if (!rec)
        return nullptr;
    // A surface with its own iso_fn decides the outcome alone: a null from it is returned as it
    // is, without trying the general way below.
    if (rec->ops && rec->ops->iso_fn)
        return rec->ops->iso_fn(srf, bs, dir, t);

    ks_spline *out = bs;
    if (!out) {
        out = dir ? ks_bs_srf_v(t, srf, nullptr) : ks_bs_srf_u(t, srf, nullptr);
        if (!out)
            return nullptr;
    } else {
        ks_sub_str_clr(&out->sub);
    }
    // Takes d only while no record owns it, and deletes out only when it was made here.
    auto fail = [&](IsoData *d) -> ks_spline * {
        free_data(d);
        if (!bs)
            ks_delete(reinterpret_cast<ks_ob **>(&out));
        return nullptr;
    };

    void *mem = ks_al_mem(sizeof(IsoData));
    if (!mem)
        return fail(nullptr);
    IsoData *d = new (mem) IsoData{dir, t, nullptr};
    d->srf = reinterpret_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(srf)));
    if (!d->srf)
        return fail(d);
    ks_prc_bs *prc = ks_prc_bs_bld(out, 0.0, 1, nullptr, d, ks_srf_prc_bs_ev, ks_srf_prc_bs_db);
    if (!prc)
        return fail(d);
    if (!ks_sub_str_add(&out->sub, prc, KS_SUB_PRC_SPLINE, sizeof(ks_prc_bs), 1)) {
        ks_bs_db_prc(&prc, 0, sizeof(ks_prc_bs)); // runs ks_srf_prc_bs_db on d
        // The record's release has already freed d, so passing d again would free it twice.
        return fail(nullptr);
    }
    // From here the record owns d: clearing the list releases it.
    if (ks_bs_prc_lin(out) != 0) {
        // fail does not delete a caller's curve, so the record has to come off the list here, or
        // it would stay attached after a failed build.
        ks_sub_str_clr(&out->sub);
        return fail(nullptr);
    }
    if (out->box)
        ks_boxdel(out);
    if (!ks_box(reinterpret_cast<ks_ob *>(out))) {
        ks_sub_str_clr(&out->sub);
        return fail(nullptr);
    }
    return out;
}

// Returns 0 on success, 1 when the surface evaluation fails and 2 when the curve or its record
// data is absent.
int ks_srf_prc_bs_ev(double t, int n, ks_spline *bs, double **out)
{
    if (!bs)
        return 2;
    auto *prc = static_cast<ks_prc_bs *>(ks_sub_str_get(&bs->sub, KS_SUB_PRC_SPLINE));
    if (!prc || !prc->data)
        return 2;
    const auto *d = static_cast<const IsoData *>(prc->data);
    // The derivative order goes to the running direction and the fixed one gets order 0: with dir
    // 0, t = 0.3 and n = 2, the surface is evaluated at (d->t, 0.3) with orders (0, 2).
    const int ok = d->dir == 0 ? ks_eval_srf_prc(d->t, t, 0, n, d->srf, out)
                               : ks_eval_srf_prc(t, d->t, n, 0, d->srf, out);
    return ok ? 0 : 1;
}

void ks_srf_prc_bs_db(ks_prc_bs *record, int, int)
{
    if (!record)
        return;
    free_data(static_cast<IsoData *>(record->data));
    // The record itself is not freed here; the null makes a later evaluation return 2 instead of
    // reading freed data.
    record->data = nullptr;
}

} // extern "C"

// Bezier edge curves and power-form iso-curves of one-patch surfaces.
namespace {

// Member pointers let one loop walk the grid either way; exchanging the two turns a u curve into a
// v curve.
struct Dir {
    ks_snode *ks_snode::*fnext; // across the curve (the fixed direction)
    ks_snode *ks_snode::*anext; // along the curve
};

bool has_domain(const ks_surface *srf)
{
    return srf && srf->node0 && srf->noden && srf->node0->u && srf->node0->v &&
           srf->noden->u && srf->noden->v && srf->dim >= 1;
}

// A one-span result: bs when it has the right shape, else a pool spline.
ks_spline *one_span(ks_spline *bs, int m, int rat, int ctype, int dim)
{
    // A given spline is never reshaped: a mismatch in dimension, degree, span count or rational
    // flag refuses the call.
    if (bs) {
        if (bs->dim != dim || bs->m != m || bs->n != 1 || bs->rat != rat || !bs->node0 ||
            !bs->node0->next)
            return nullptr;
        return bs;
    }
    return ks_Bez_get(m, rat, ctype, dim);
}

// Returns just what one_span took from the pool; the caller's own spline is left alone.
void give_back(ks_spline *out, const ks_spline *given)
{
    if (out && out != given)
        ks_Bez_ret(&out);
}

// The knots of a one-span result: a and b at node0 and the node after it.
bool set_span(ks_spline *out, double a, double b)
{
    // Both nodes need separate knot values: with a shared one, writing b would overwrite a.
    ks_cnode *n0 = out->node0, *n1 = n0 ? n0->next : nullptr;
    if (!n0 || !n1 || !n0->t || !n1->t || n0->t == n1->t)
        return false;
    *n0->t = a;
    *n1->t = b;
    if (out->box)
        ks_boxdel(out);
    out->node = out->node0;
    return true;
}

// Copies one boundary row of a single patch, m + 1 control points, into a one-span spline. Side 0
// is the edge at the start of the fixed direction, another value the one at its end.
ks_spline *bez_edge(int side, ks_surface *srf, ks_spline *out, bool along_v)
{
    if (!has_domain(srf))
        return nullptr;
    const double lo = along_v ? *srf->node0->v : *srf->node0->u;
    const double hi = along_v ? *srf->noden->v : *srf->noden->u;
    if (ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE)) {
        const double at = along_v ? (side ? *srf->noden->u : *srf->node0->u)
                                  : (side ? *srf->noden->v : *srf->node0->v);
        return ks_srf_prc_bs(srf, out, along_v ? 0 : 1, at);
    }
    const Dir d = along_v ? Dir{&ks_snode::unext, &ks_snode::vnext}
                          : Dir{&ks_snode::vnext, &ks_snode::unext};
    const int m = along_v ? srf->mv : srf->mu;
    // On one patch the far row lies as many nodes from node0 as the degree across: with mu = 3,
    // three unext steps lead from the first control point to the fourth.
    const int steps = along_v ? srf->mu : srf->mv;
    const int rat = along_v ? srf->ratv : srf->ratu;
    // The storage form of the points belongs to the whole surface, so both flags count: ratu 0
    // with ratv 1 gives 1, and a -1 in either gives -1.
    const int srat = (srf->ratu == -1 || srf->ratv == -1) ? -1 : (srf->ratu || srf->ratv ? 1 : 0);
    if (m < 1)
        return nullptr;
    const ks_snode *c = srf->node0;
    for (int i = 0; side && c && i < steps; ++i)
        c = c->*d.fnext;
    ks_spline *res = one_span(out, m, rat, 0, srf->dim);
    if (!res)
        return nullptr;
    ks_cnode *k = res->node0;
    for (int j = 0; j <= m; ++j, c = c ? c->*d.anext : nullptr, k = k ? k->next : nullptr) {
        if (!c || !c->Pw || !k || !k->Pw) {
            give_back(res, out);
            return nullptr;
        }
        ks_V_Pw_copy(c->Pw, srat, k->Pw, rat, srf->dim);
    }
    if (!set_span(res, lo, hi)) {
        give_back(res, out);
        return nullptr;
    }
    return res;
}

// Collapses the fixed direction of a power-basis patch at x, leaving m + 1 coefficients in the
// running direction. For KS_POWER01 x is already relative to the span; otherwise it is a
// knot-range parameter.
ks_spline *pow_iso(double x, ks_surface *srf, ks_spline *bs, bool at_u)
{
    if (!has_domain(srf))
        return nullptr;
    const double flo = at_u ? *srf->node0->u : *srf->node0->v;
    const double fhi = at_u ? *srf->noden->u : *srf->noden->v;
    const double alo = at_u ? *srf->node0->v : *srf->node0->u;
    const double ahi = at_u ? *srf->noden->v : *srf->noden->u;
    const int code = srf->stype == KS_POWER01 ? KS_POWER01 : KS_POWER;
    if (ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE)) {
        double at = x;
        if (code == KS_POWER01) {
            // The procedural evaluator wants the real parameter: flo = 2, fhi = 6 and x = 0.25
            // give 3. The clamp keeps the result inside the domain.
            at = (1.0 - x) * flo + x * fhi;
            at = at < flo ? flo : (at > fhi ? fhi : at);
        }
        ks_spline *res = ks_srf_prc_bs(srf, bs, at_u ? 0 : 1, at);
        if (res)
            res->ctype = code;
        return res;
    }
    // The reverse mapping: flo = 2, fhi = 6 and x = 3 give 0.25, while an empty range gives 0
    // instead of a division by zero.
    if (code == KS_POWER)
        x = fhi != flo ? (x - flo) / (fhi - flo) : 0.0;
    const Dir d = at_u ? Dir{&ks_snode::unext, &ks_snode::vnext}
                       : Dir{&ks_snode::vnext, &ks_snode::unext};
    const int pf = at_u ? srf->mu : srf->mv; // degree in the fixed direction
    const int m = at_u ? srf->mv : srf->mu;
    const int rat = at_u ? srf->ratv : srf->ratu;
    const int frat = at_u ? srf->ratu : srf->ratv;
    const int dim = srf->dim;
    const bool rational = srf->ratu || srf->ratv;
    const int width = rational ? dim + 1 : dim;
    // The acc buffers hold four doubles, enough for three coordinates and a weight.
    if (m < 1 || pf < 0 || dim > 3)
        return nullptr;
    ks_spline *res = one_span(bs, m, rat, code, dim);
    if (!res)
        return nullptr;
    // one_span does not compare the ctype of a given spline, so it is set here.
    res->ctype = code;

    // Horner along the fixed direction, for the coefficient row starting at r.
    auto horner = [&](const ks_snode *r, double *acc) -> bool {
        const ks_snode *col[64];
        if (pf + 1 > 64)
            return false;
        for (int i = 0; i <= pf; ++i, r = r ? r->*d.fnext : nullptr) {
            if (!r || !r->Pw)
                return false;
            col[i] = r;
        }
        for (int e = 0; e < width; ++e) {
            // Starts at the highest power: coefficients 1, 2, 3 at x = 2 give 3, then 8, then 17.
            double sum = col[pf]->Pw[e];
            for (int i = pf - 1; i >= 0; --i)
                sum = sum * x + col[i]->Pw[e];
            acc[e] = sum;
        }
        return true;
    };
    double wpoly = 1.0;
    // With weights in the fixed direction only, the weight at x is one number for the whole curve.
    // It is taken from the first row and divided out, as the result has no place for it.
    const bool divide = frat != 0 && rat == 0;
    if (divide) {
        double acc[4];
        if (!horner(srf->node0, acc)) {
            give_back(res, bs);
            return nullptr;
        }
        wpoly = acc[dim];
    }
    const ks_snode *row = srf->node0;
    ks_cnode *k = res->node0;
    for (int j = 0; j <= m; ++j, row = row ? row->*d.anext : nullptr, k = k ? k->next : nullptr) {
        double acc[4];
        if (!row || !k || !k->Pw || !horner(row, acc)) {
            give_back(res, bs);
            return nullptr;
        }
        if (divide) {
            // A zero weight leaves the coefficients undivided.
            for (int e = 0; e < dim; ++e)
                k->Pw[e] = wpoly != 0.0 ? acc[e] / wpoly : acc[e];
        } else {
            const int n = rat ? dim + 1 : dim;
            for (int e = 0; e < n; ++e)
                k->Pw[e] = acc[e];
        }
    }
    if (!set_span(res, alo, ahi)) {
        give_back(res, bs);
        return nullptr;
    }
    return res;
}

} // namespace

extern "C" {

ks_spline *ks_bs_Bez_ukn(int side, ks_surface *srf, ks_spline *out)
{
    return bez_edge(side, srf, out, true);
}

ks_spline *ks_bs_Bez_vkn(int side, ks_surface *srf, ks_spline *out)
{
    return bez_edge(side, srf, out, false);
}

ks_spline *ks_bs_pow_u(double x, ks_surface *srf, ks_spline *bs)
{
    return pow_iso(x, srf, bs, true);
}

ks_spline *ks_bs_pow_v(double x, ks_surface *srf, ks_spline *bs)
{
    return pow_iso(x, srf, bs, false);
}

} // extern "C"
