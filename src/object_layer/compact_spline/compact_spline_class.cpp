// Class KS_COMPACT_SPLINE: a compact spline as a kernel object.  Most
// operations ask the compact spline; display, closest point, the point-on
// test and the file body run on a temporary KS_SPLINE made from it.
#include <cstdint>

#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_record.h"
#include "object_layer/compact/compact_class_ops_internal.h"
#include "object_layer/compact_spline/compact_spline.h"

namespace {

using zmKS::ksCompactSpline;
using Rec = ks_compact_spline_record;
namespace cc = ks::compact_class;

Rec *as_rec(ks_ob *ob) { return static_cast<Rec *>(ob); }

// The box has the spline's dimension; it is made only for a spline.
int box_dim(const Rec *r) { return r->compact ? r->compact->dim : 0; }

// The record, the compact object and its box, and the knots and control
// point doubles the compact object holds.
int bs_size(ks_ob *ob)
{
    const Rec *r = as_rec(ob);
    long long bytes = static_cast<long long>(sizeof(Rec));
    if (const ksCompactSpline *c = r->compact) {
        bytes += static_cast<long long>(sizeof(ksCompactSpline));
        bytes += ks_box_size(r->box, c->dim);
        if (!c->block)
            return ks__size_answer(bytes);
        const long long knots = std::int64_t(c->span) + 2 * std::int64_t(c->degree) - 1;
        const long long points = (std::int64_t(c->span) + c->degree) * std::int64_t(c->dimh);
        bytes += 8 * (knots + points);
    }
    return ks__size_answer(bytes);
}

int bs_display(ks_ob *ob)
{
    return cc::on_conversion<Rec, ks_spline>(ob, 0, [](ks_spline *s) { return ks_display_bs(s); });
}

// The box of the control points, refilled from the compact spline on every
// request.
ks_mmbox *bs_box(ks_ob *ob)
{
    Rec *r = as_rec(ob);
    const ksCompactSpline *c = r->compact;
    if (!c || !c->block || c->dim < 1)
        return nullptr;
    if (!r->box) {
        r->box = ks_bld_mmbox(c->dim);
        if (!r->box)
            return nullptr;
    }
    c->getBoundingBox(r->box->min, r->box->max);
    return r->box;
}

int bs_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, ks_dim(ob), min, max);
}

int bs_close_point(ks_ob *ob, const double *P, double *t)
{
    // Without a compact spline there is no point to find.
    return cc::on_conversion<Rec, ks_spline>(ob, -1,
                                             [&](ks_spline *s) { return ks_close_point(s, P, t); });
}

int bs_point_on(ks_ob *ob, const double *P, double tol, double *t)
{
    return cc::on_conversion<Rec, ks_spline>(
        ob, 0, [&](ks_spline *s) { return ks_point_on(s, P, tol, t); });
}

int bs_domain(ks_ob *ob, double *out)
{
    const ksCompactSpline *c = as_rec(ob)->compact;
    if (!c || !c->block) {
        out[0] = out[1] = 0.0;
        return 0;
    }
    c->getDomain(out[0], out[1]);
    return 0;
}

// The limit from above for side >= 0, from below for side < 0.  -1 when
// there is no compact spline or its evaluation writes nothing (a
// non-finite parameter, an order it does not cover).
int bs_eval_n(double t, ks_ob *ob, int side, int n, double **out)
{
    const ksCompactSpline *c = as_rec(ob)->compact;
    if (!c)
        return -1;
    return c->eval_n(t, side >= 0, out, n) ? 0 : -1;
}

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_COMPACT_SPLINE_ID(ks_class_record **registry)
{
    // Span counts and break values keep the one-parameter defaults (no
    // spans); a compact spline is not divided.
    ks_class_record r =
        cc::common_record<Rec, ksCompactSpline, ks_spline, KS_COMPACT_SPLINE_ID, KS_SPLINE_ID,
                          box_dim>(KS_POB1_ID, "KS_COMPACT_SPLINE");
    r.size_of = bs_size;
    r.display = bs_display;
    r.box = bs_box;
    r.box_get = bs_box_get;
    r.close_point = bs_close_point;
    r.domain = bs_domain;
    r.nparams = 1;
    r.point_on = bs_point_on;
    r.eval_n.one = bs_eval_n;
    r.divide1 = [](ks_ob *, double) -> ks_ob * { return nullptr; };
    g_record = r;
    if (registry)
        registry[KS_COMPACT_SPLINE_ID] = &g_record;
    return &g_record;
}
