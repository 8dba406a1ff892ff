// Queries on any parametric object: domain, closest point, point-on test and
// tangent continuity.
#include "object/parametric/parametric.h"

#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object/parametric/parametric_internal.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"

namespace {

using ks_parametric::record_below;
using ks::scratch;

constexpr int kStackDoubles = 64;

// Tangent continuity of a one-parameter object at every inner span break.
int one_parameter_G1(ks_ob *ob, int d, double cos_tol)
{
    const int spans = ks_span_count(ob);
    if (spans < 0)
        return 0;
    scratch<kStackDoubles> breaks(spans + 1);
    scratch<kStackDoubles> tangents(2 * d);
    double *tb = breaks.get();
    double *TR = tangents.get();
    if (!tb || !TR)
        return 0;
    double *TL = TR + d;
    const int count = ks_span_vector(ob, tb);
    if (count < 0)
        return 0;
    for (int i = 1; i < count - 1; ++i) {
        if (ks_eval1_t(tb[i], ob, TR) < 0 || ks_evalb1_t(tb[i], ob, TL) < 0)
            return 0;
        if (ks_v_dot(TR, TL, d) < cos_tol)
            return 0;
    }
    return 1;
}

// The parameter values tested in one direction of a surface: the inner
// breaks, or the middle of a direction with a single span.  Answers their
// number, or -1 when the breaks cannot be had.
int tested_values(int spans, double *breaks)
{
    if (spans == 1) {
        breaks[0] = 0.5 * (breaks[0] + breaks[1]);
        return 1;
    }
    // Drop the domain start: the inner breaks move to the front.
    for (int i = 1; i < spans; ++i)
        breaks[i - 1] = breaks[i];
    return spans - 1;
}

// Normal continuity of a 3-D surface across its inner span breaks.
int two_parameter_G1(ks_ob *ob, double cos_tol)
{
    int nu = 0, nv = 0;
    if (ks_span2_count(ob, &nu, &nv) != 0 || nu < 1 || nv < 1)
        return 0;
    if (nu == 1 && nv == 1)
        return 1; // a single patch has no inner breaks
    scratch<kStackDoubles> ubreaks(nu + 1);
    scratch<kStackDoubles> vbreaks(nv + 1);
    double *ub = ubreaks.get();
    double *vb = vbreaks.get();
    if (!ub || !vb || ks_span2_vector(ob, ub, vb) != 0)
        return 0;
    const int cu = tested_values(nu, ub);
    const int cv = tested_values(nv, vb);
    for (int i = 0; i < cu; ++i) {
        for (int j = 0; j < cv; ++j) {
            double N[4][3];
            for (int q = 0; q < 4; ++q)
                if (ks_eval2_normal(ub[i], vb[j], ob, q + 1, N[q]) < 0)
                    return 0;
            for (int q = 1; q < 4; ++q)
                if (ks_v_dot(N[0], N[q], 3) < cos_tol)
                    return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

int ks_close_point(ks_ob *ob, const double *P, double *out)
{
    if (!P || !out)
        return -1;
    const ks_class_record *rec = record_below(ob, KS_POB_ID);
    if (!rec || !rec->close_point)
        return -1;
    return rec->close_point(ob, P, out);
}

int ks_domain(ks_ob *ob, double *out)
{
    if (!out)
        return -1;
    const ks_class_record *rec = record_below(ob, KS_POB_ID);
    if (!rec || !rec->domain)
        return -1;
    return rec->domain(ob, out);
}

int ks_domain_dim(ks_ob *ob)
{
    const ks_class_record *rec = record_below(ob, KS_POB_ID);
    return rec ? rec->nparams : -1;
}

int ks_point_on(ks_ob *ob, const double *P, double tol, double *out)
{
    if (!P || !out)
        return -1;
    const ks_class_record *rec = record_below(ob, KS_POB_ID);
    if (!rec || !rec->point_on)
        return -1;
    return rec->point_on(ob, P, tol, out);
}

int ks_q_G1(ks_ob *ob)
{
    const int d = ks_dim(ob);
    if (d <= 0)
        return 0;
    switch (ks_domain_dim(ob)) {
    case 1:
        return one_parameter_G1(ob, d, KS_tol_parall);
    case 2:
        return d == 3 ? two_parameter_G1(ob, KS_tol_parall) : 0;
    default:
        return 0;
    }
}

int ks_q_G1_at_t(ks_ob *ob, double t, double cos_tol)
{
    const int d = ks_dim(ob);
    scratch<kStackDoubles> tangents(2 * (d > 0 ? d : 1));
    double *TR = tangents.get();
    if (!TR)
        return 0;
    const int r = ks_eval1_t(t, ob, TR);
    if (r < 0)
        return 0;
    if (r == 0)
        return 1; // no knot where the tangent may jump
    double *TL = TR + (d > 0 ? d : 1);
    if (ks_evalb1_t(t, ob, TL) < 0)
        return 0;
    return d > 0 && ks_v_dot(TR, TL, d) >= cos_tol ? 1 : 0;
}

} // extern "C"
