// Surface deformation through iso-line curves at the task level.
#include "task_api/surface_build/iso_line_deformation.h"

#include <cmath>

#include "eval/spline_knots.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "least_squares/least_squares_modifier.h"
#include "numerics/sparse_matrix.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

// The simplified interface's result-check switch, which also decides here
// whether inputs are validated; declared rather than included so that this
// layer does not include the one above it.
extern "C" int Ks_get_check_status(void);

namespace {

constexpr ks_class_id kListId = 6;
constexpr ks_class_id kSplineId = 11;
constexpr ks_class_id kSurfaceId = 20;
constexpr double kSoftWeight = 100.0;

// One condition on a curve: its knot and, for tangents, the side of the
// one-sided derivative (1 from the right, -1 from the left).
struct Site {
    double t;
    int side;
};

// Whether the list's first length links all hold splines.
bool all_splines(const ks_list *list)
{
    const ks_list_link *l = list->link0;
    for (int i = 0; i < list->length; ++i, l = l->next)
        if (!l || !l->ob || ks_id_object(l->ob) != kSplineId)
            return false;
    return true;
}

// Answer of each_site when a knot of the spline is missing.
constexpr int kNoKnots = 1;

// Walks the position sites (tangents false) or the tangent sites of bs in
// their order and hands each to visit, which answers 0 to go on.
// Position sites: start, end (unless closed), every distinct interior knot.
// Tangent sites: start (right), interior knots of multiplicity 2 (right),
// of 3 or more (right then left), end (left).  Set-up and update both walk
// the knots through this one function, so their numbering agrees.  0 when
// all were visited, the first non-zero answer of visit, or kNoKnots (no
// site visited) when a knot is missing.
template <class Visit> int each_site(ks_spline *bs, bool closed, bool tangents, Visit visit)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return kNoKnots;
    for (ks_cnode *c = bs->node0->next; c && c != bs->noden; c = c->next)
        if (!c->t)
            return kNoKnots;
    const double a = *bs->node0->t, b = *bs->noden->t;
    int rc = visit(Site{a, 1});
    if (rc)
        return rc;
    if (!closed && !tangents && (rc = visit(Site{b, -1})) != 0)
        return rc;
    const double *last = bs->node0->t;
    for (ks_cnode *c = bs->node0->next; c && c != bs->noden; c = c->next) {
        if (c->t == last || *c->t == *last)
            continue;
        last = c->t;
        if (!(*c->t > a && *c->t < b))
            continue;
        if (!tangents) {
            if ((rc = visit(Site{*c->t, 1})) != 0)
                return rc;
            continue;
        }
        const int mult = ks_mlt_kn_bs(c);
        if (mult >= 2 && (rc = visit(Site{*c->t, 1})) != 0)
            return rc;
        if (mult >= 3 && (rc = visit(Site{*c->t, -1})) != 0)
            return rc;
    }
    return tangents ? visit(Site{b, -1}) : 0;
}

// Adds x times symbolic parameter k to the present condition: the term
// goes into the condition's symbolic row, from which the symbolic solve
// reads every parameter column used.
bool add_symbolic(ks_mvls *sys, double x, int k)
{
    if (!sys->coll || !sys->coll->R || k < 0)
        return false;
    double *p = ks_smat_dp(sys->coll->R, 0, k);
    if (!p)
        return false;
    *p -= x;
    return true;
}

} // namespace

extern "C" int KSI_InitSurfaceToInterpolateIsoLines(ks_surface *surface, ks_list *curves, const double *values,
                                                    int n, int direction, ks_mvls_mod **modifier)
{
    if (modifier)
        *modifier = nullptr;
    if (!surface || !curves || !values || !modifier)
        return -1;
    if (direction != 0 && direction != 1)
        return -4;
    if (ks_id_object(surface) != kSurfaceId)
        return -2;
    if (ks_id_object(curves) != kListId)
        return -3;
    if (curves->length < 1)
        return -5;
    if (n != curves->length)
        return -6;
    const bool checking = Ks_get_check_status() != 0;
    if (checking && ks_check(surface) < 0)
        return -8;
    if (!all_splines(curves))
        return -7;
    if (checking) {
        const ks_list_link *l = curves->link0;
        for (int i = 0; i < n; ++i, l = l->next)
            if (ks_check(l->ob) < 0)
                return -9;
    }
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return -1;

    const int interior = direction == 0 ? surface->nu + surface->mu - 2 : surface->nv + surface->mv - 2;
    const bool soft = n > interior;
    const int along_form = direction == 0 ? surface->formv : surface->formu;
    const bool closed = along_form == 1 || along_form == 2;

    int err = 0;
    ks_mvls *sys = ks_mvls_ob(surface, 1, &err);
    if (!sys || err) {
        if (sys)
            ks_mvls_db(&sys, nullptr);
        return -10;
    }
    auto fail = [&](int code) {
        ks_mvls_db(&sys, nullptr);
        return code;
    };
    const int o = ks_mvls_aob_index(sys, surface);
    if (o < 0)
        return fail(-11);
    err = 0;
    if (direction == 0)
        ks_mvls_con_srf_bnd_1(sys, o, 0, 1, 0, 1, &err);
    else
        ks_mvls_con_srf_bnd_1(sys, o, 1, 0, 1, 0, &err);
    if (err)
        return fail(-12);
    if (closed) {
        // Every layer across but the boundary ones keeps its first control
        // point on its last, so that the surface stays closed.
        const int layers = direction == 0 ? surface->nu + surface->mu : surface->nv + surface->mv;
        const int along = direction == 0 ? surface->nv + surface->mv : surface->nu + surface->mu;
        for (int l = 1; l < layers - 1; ++l) {
            int first[3] = {direction == 0 ? l : 0, direction == 0 ? 0 : l, 0};
            int last[3] = {direction == 0 ? l : along - 1, direction == 0 ? along - 1 : l, 0};
            err = 0;
            ks_mvls_eq_mxi(sys, o, last, o, first, &err);
            if (err)
                return fail(-23);
        }
    }
    err = 0;
    ks_mvls_fix(sys, &err);
    if (err)
        return fail(-13);
    err = 0;
    ks_mvls_sym(sys, &err);
    if (err)
        return fail(-14);

    int k = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const ks_list_link *l = curves->link0;
        for (int i = 0; i < n; ++i, l = l->next) {
            auto condition = [&](const Site &s) {
                const double params[2] = {direction == 0 ? values[i] : s.t, direction == 0 ? s.t : values[i]};
                int orders[2] = {0, 0};
                if (pass == 1)
                    orders[direction == 0 ? 1 : 0] = s.side;
                if (!add_symbolic(sys, -1.0, k++))
                    return -15;
                err = 0;
                ks_mvls_peq_dPi(sys, 1.0, o, params, orders, 0, &err);
                if (err)
                    return -16;
                err = 0;
                if (soft)
                    ks_mvls_submit_sc(sys, kSoftWeight, &err);
                else
                    ks_mvls_submit_hc(sys, &err);
                return err ? -17 : 0;
            };
            const int rc = each_site(static_cast<ks_spline *>(l->ob), closed, pass == 1, condition);
            if (rc)
                return fail(rc == kNoKnots ? -16 : rc);
        }
    }
    err = 0;
    ks_mvls_haze_same(sys, o, 1.0, &err);
    if (err)
        return fail(-18);
    ks_mvls_mod *mod = nullptr;
    err = 0;
    ks_mvls_solve_sym(sys, &mod, &err);
    if (err || !mod) {
        if (mod)
            ks_mvls_mod_delete(&mod, nullptr);
        return fail(-19);
    }
    err = 0;
    ks_mvls_db(&sys, &err);
    if (err) {
        ks_mvls_mod_delete(&mod, nullptr);
        return -20;
    }
    *modifier = mod;
    err = 0;
    ks_mvls_mod_init(mod, 0, &err);
    if (err)
        return -21;
    return 0;
}

extern "C" int KSI_UpdateSurfaceToInterpolateIsoLines(ks_mvls_mod *modifier, ks_list *curves)
{
    if (!modifier || !curves)
        return -1;
    if (ks_id_object(curves) != kListId)
        return -2;
    if (!all_splines(curves))
        return -3;
    int k = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const ks_list_link *l = curves->link0;
        for (int i = 0; i < curves->length; ++i, l = l->next) {
            ks_spline *bs = static_cast<ks_spline *>(l->ob);
            const int form = ks_get_form_bs(bs);
            auto feed = [&](const Site &s) {
                double V[4] = {0, 0, 0, 0};
                double *out[2] = {pass == 0 ? V : nullptr, pass == 0 ? nullptr : V};
                if (ks_eval1_n(s.t, bs, s.side, pass, out) < 0)
                    return -3;
                int err = 0;
                ks_mvls_mod_set(modifier, k++, V, &err);
                return err ? -4 : 0;
            };
            const int rc = each_site(bs, form == 1 || form == 2, pass == 1, feed);
            if (rc)
                return rc == kNoKnots ? -3 : rc;
        }
    }
    return 0;
}

extern "C" int KSI_DeleteModifier(ks_mvls_mod *modifier)
{
    if (!modifier)
        return 0;
    int err = 0;
    ks_mvls_mod_delete(&modifier, &err);
    return err ? -1 : 0;
}
