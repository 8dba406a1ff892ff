// Class KS_COMPACT_SURFACE: a compact surface as a kernel object.  Most
// operations ask the compact surface; display, closest point, the point-on
// test and the file body run on a temporary KS_SURFACE made from it.
#include <cstdint>

#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "object_layer/compact/compact_class_ops_internal.h"
#include "eval/compact/compact_surface.h"

namespace {

using zmKS::ksCompactSurface;
using Rec = ks_compact_surface_record;
namespace cc = ks::compact_class;

// The box of this class always has three coordinates.
constexpr int kBoxDim = 3;

Rec *as_rec(ks_ob *ob) { return static_cast<Rec *>(ob); }

int box_dim(const Rec *) { return kBoxDim; }

// The record, the compact object and its box, and the knots and control
// point doubles the compact object holds.
int srf_size(ks_ob *ob)
{
    const Rec *r = as_rec(ob);
    long long bytes = static_cast<long long>(sizeof(Rec));
    if (const ksCompactSurface *c = r->compact) {
        bytes += static_cast<long long>(sizeof(ksCompactSurface));
        bytes += ks_box_size(r->box, kBoxDim);
        if (!c->block)
            return ks__size_answer(bytes);
        const long long knots = (std::int64_t(c->nu) + 2 * std::int64_t(c->mu) - 1) +
                                (std::int64_t(c->nv) + 2 * std::int64_t(c->mv) - 1);
        const long long points = (std::int64_t(c->nu) + c->mu) * (std::int64_t(c->nv) + c->mv) *
                                 std::int64_t(c->dimh);
        bytes += 8 * (knots + points);
    }
    return ks__size_answer(bytes);
}

int srf_display(ks_ob *ob)
{
    return cc::on_conversion<Rec, ks_surface>(ob, 0, [](ks_surface *s) { return ks_display_srf(s); });
}

// The box of the control points, refilled from the compact surface on every
// request.  A compact surface of four coordinates has no box here: the box
// holds three.
ks_mmbox *srf_box(ks_ob *ob)
{
    Rec *r = as_rec(ob);
    const ksCompactSurface *c = r->compact;
    if (!c || !c->block || c->dim != kBoxDim)
        return nullptr;
    if (!r->box) {
        r->box = ks_bld_mmbox(kBoxDim);
        if (!r->box)
            return nullptr;
    }
    c->getBoundingBox(r->box->min, r->box->max);
    return r->box;
}

int srf_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, ks_dim(ob), min, max);
}

int srf_close_point(ks_ob *ob, const double *P, double *uv)
{
    // Without a compact surface there is no point to find.
    return cc::on_conversion<Rec, ks_surface>(ob, -1,
                                              [&](ks_surface *s) { return ks_close_point(s, P, uv); });
}

int srf_point_on(ks_ob *ob, const double *P, double tol, double *uv)
{
    return cc::on_conversion<Rec, ks_surface>(
        ob, 0, [&](ks_surface *s) { return ks_point_on(s, P, tol, uv); });
}

int srf_domain(ks_ob *ob, double *out)
{
    const ksCompactSurface *c = as_rec(ob)->compact;
    if (!c || !c->block) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return 0;
    }
    c->getUDomain(out[0], out[2]);
    c->getVDomain(out[1], out[3]);
    return 0;
}

// Side types 1 to 4 pick the one-sided limits (1 from above in u and v, 2
// from below in u, 3 from below in both, 4 from below in v); any other type
// evaluates nothing and answers 0.  -1 when there is no compact surface or
// its evaluation writes nothing (non-finite parameters, an order it does
// not cover).
int srf_eval_n(double u, double v, ks_ob *ob, int type, int n, double **out)
{
    bool uSide, vSide;
    switch (type) {
    case 1: uSide = true, vSide = true; break;
    case 2: uSide = false, vSide = true; break;
    case 3: uSide = false, vSide = false; break;
    case 4: uSide = true, vSide = false; break;
    default: return 0;
    }
    const ksCompactSurface *c = as_rec(ob)->compact;
    if (!c)
        return -1;
    return c->eval_n(u, v, uSide, vSide, out, n) ? 0 : -1;
}

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_COMPACT_SURFACE_ID(ks_class_record **registry)
{
    // Span counts and break values keep the two-parameter defaults (no
    // spans): the compact form has no iso-curves either.
    ks_class_record r =
        cc::common_record<Rec, ksCompactSurface, ks_surface, KS_COMPACT_SURFACE_ID, KS_SURFACE_ID,
                          box_dim>(KS_POB2_ID, "KS_COMPACT_SURFACE");
    r.size_of = srf_size;
    r.display = srf_display;
    r.box = srf_box;
    r.box_get = srf_box_get;
    r.close_point = srf_close_point;
    r.domain = srf_domain;
    r.nparams = 2;
    r.point_on = srf_point_on;
    r.eval_n.two = srf_eval_n;
    r.onetwo = [](ks_ob *, double, int) -> ks_ob * { return nullptr; };
    g_record = r;
    if (registry)
        registry[KS_COMPACT_SURFACE_ID] = &g_record;
    return &g_record;
}
