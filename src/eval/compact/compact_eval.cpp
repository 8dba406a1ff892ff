// The generic evaluator of two-parameter objects and the registration of
// compact copies it consults before the class dispatch.

#include "eval/compact/compact_eval.h"
#include "eval/compact/compact_eval_internal.h"

#include <cmath>

#include "object/surface/surface_record.h"
#include "eval/compact/compact_registration.h"

namespace zmKS {

namespace {

ks_eval2_compact_surfaces g_registration;

// A context made from the copy after its weights are settled, so that the
// copy and its context agree on the width of a point.
ksCompactSurfaceEval *context_for(const ksCompactSurface *csrf)
{
    // Weights equal up to rounding evaluate as a plain surface.
    csrf->setReallyRational(1e-14);
    return getSurfaceEvalCtx(csrf);
}

// The compact evaluation of a registered surface: 0 after it, -1 when it
// could not run, 0 with nothing written for a side type outside 1 to 4.
int eval_registered(const ksCompactSurface *csrf, ksCompactSurfaceEval *ctx, double u, double v,
                    int quadrant, int n, double **out)
{
    bool uSide, vSide;
    switch (quadrant) {
    case 1: uSide = true, vSide = true; break;
    case 2: uSide = false, vSide = true; break;
    case 3: uSide = false, vSide = false; break;
    case 4: uSide = true, vSide = false; break;
    default: return 0;
    }
    if (!ctx)
        return -1;
    return csrf->eval_n(ctx, u, v, uSide, vSide, out, n) ? 0 : -1;
}

// Orders the compact evaluation covers; higher ones go to the class record.
bool compact_order(const ksCompactSurface *csrf, int n)
{
    if (n > kCompactMaxOrder)
        return false;
    const bool weighted = csrf->inputRat && csrf->reallyRat;
    return !weighted || n <= kCompactMaxRationalOrder;
}

} // namespace

bool ks_eval2_compact_srf_set(const ks_surface *srf, const ksCompactSurface *csrf)
{
    ks_eval2_compact_srf_reset();
    if (!srf || !csrf)
        return true;
    g_registration.srf1 = srf;
    g_registration.csrf1 = csrf;
    g_registration.ctx1 = context_for(csrf);
    return g_registration.ctx1 != nullptr;
}

bool ks_eval2_compact_srf_set(const ks_surface *srf1, const ksCompactSurface *csrf1,
                              const ks_surface *srf2, const ksCompactSurface *csrf2)
{
    ks_eval2_compact_srf_reset();
    bool ok = true;
    if (srf1 && csrf1) {
        g_registration.srf1 = srf1;
        g_registration.csrf1 = csrf1;
        g_registration.ctx1 = context_for(csrf1);
        ok = ok && g_registration.ctx1;
    }
    if (srf2 && csrf2) {
        g_registration.srf2 = srf2;
        g_registration.csrf2 = csrf2;
        g_registration.ctx2 = context_for(csrf2);
        ok = ok && g_registration.ctx2;
    }
    return ok;
}

void ks_eval2_compact_srf_set(ks_eval2_compact_surfaces &record)
{
    ks_eval2_compact_srf_reset();
    g_registration = record;
}

ks_eval2_compact_surfaces ks_eval2_compact_srf_get(bool clear)
{
    const ks_eval2_compact_surfaces copy = g_registration;
    if (clear)
        g_registration = ks_eval2_compact_surfaces();
    return copy;
}

void ks_eval2_compact_srf_reset()
{
    returnSurfaceEvalCtx(g_registration.ctx1);
    returnSurfaceEvalCtx(g_registration.ctx2);
    g_registration = ks_eval2_compact_surfaces();
}

} // namespace zmKS

extern "C" int ks_eval2_n_registered(const ks_ob *ob)
{
    const void *at = ob;
    return ob && (at == zmKS::g_registration.srf1 || at == zmKS::g_registration.srf2) ? 1 : 0;
}

extern "C" int ks_eval2_n(double u, double v, ks_ob *ob, int quadrant, int n, double **out)
{
    if (n < 0 || !out || !ob)
        return -1;

    // A registered surface runs on its compact copy: two address
    // comparisons before any class look-up (registered objects are kernel
    // surfaces).  A copy of a registered surface has another address and
    // goes to its class.
    const zmKS::ks_eval2_compact_surfaces &reg = zmKS::g_registration;
    const void *at = ob;
    if (at == reg.srf1 || at == reg.srf2) {
        const bool first = at == reg.srf1;
        const zmKS::ksCompactSurface *csrf = first ? reg.csrf1 : reg.csrf2;
        if (quadrant < 1 || quadrant > 4)
            return 0;
        if (zmKS::compact_order(csrf, n))
            return zmKS::eval_registered(csrf, first ? reg.ctx1 : reg.ctx2, u, v, quadrant, n,
                                         out);
    }

    const ks_class_id id = ks_id_object(ob);
    if (!ks_child(id, KS_POB2_ID))
        return -1;
    const ks_class_record *rec = ks_get_class_record(id);
    if (!rec || !rec->eval_n.two)
        return -1;
    return rec->eval_n.two(u, v, ob, quadrant, n, out);
}
