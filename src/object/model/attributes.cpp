/*
 * Works out and caches derived facts about splines and curves: spline count, end points, the
 * closure code in form, and the conic type in ctype. It also fills spline nodes one by one and
 * pulls the ends of two splines together. A form of -2 means not yet known; the getters compute it
 * on demand, and the curve's form is built from its splines' forms and the gaps between
 * neighbouring ends. Node filling starts with ks_set_cnode_1, and each ks_set_cnode_2 then moves
 * the shared cursor bs->node one node on. End evaluation moves that cursor too, so it must not run
 * in the middle of filling.
 */
#include "object/model/attributes.h"

#include <cmath>
#include <cstring>

#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

// The Euclidean coordinates of a stored control point.
void control_point(const ks_spline *bs, const double *Pw, double *P)
{
    // With rat -1 the stored coordinates are already multiplied by the weight, so they are divided
    // back; with rat 1 they are Euclidean and are copied. A zero weight also takes the copy, which
    // avoids dividing by zero.
    if (bs->rat == -1 && Pw[bs->dim] != 0.0) {
        for (int i = 0; i < bs->dim; ++i)
            P[i] = Pw[i] / Pw[bs->dim];
    } else {
        std::memcpy(P, Pw, sizeof(double) * static_cast<size_t>(bs->dim));
    }
}

const ks_cnode *last_node(const ks_spline *bs)
{
    // noden closes the domain but need not end the list: for degree above 1, further nodes holding
    // control points follow it.
    const ks_cnode *c = bs->noden;
    while (c && c->next)
        c = c->next;
    return c;
}

double end_knot(const ks_spline *bs, int end)
{
    const ks_cnode *c = end ? bs->noden : bs->node0;
    return c && c->t ? *c->t : 0.0;
}

// A spline that carries a box but was refused the box record: the
// tolerances of its form cannot be told, so the form waits for a later call.
bool box_refused(const ks_spline *bs)
{
    return bs->dim >= 1 && !bs->box && bs->node0 && bs->ctype != KS_POWER &&
           bs->ctype != KS_POWER01 && bs->ctype != KS_POWER_STD;
}

} // namespace

extern "C" {

int ks_set_nbs(ks_curve *crv)
{
    if (!crv)
        return 0;
    // Counts a closed ring as well as a chain ending in null; a curve without splines gets 0.
    int count = 0;
    if (ks_spline *s = crv->bs0) {
        do {
            ++count;
            s = s->next;
        } while (s && s != crv->bs0);
    }
    crv->nbs = count;
    return count;
}

void ks_set_pt_soe_bs(ks_spline *bs, int end, double *P)
{
    if (!bs || !P || !bs->node0 || !bs->noden)
        return;
    // At a clamped end the curve passes through the outermost control point, so no evaluation is
    // needed.
    if (ks_q_bs_msek(bs, end)) {
        const ks_cnode *c = end ? last_node(bs) : bs->node0;
        if (c && c->Pw)
            control_point(bs, c->Pw, P);
        return;
    }
    // An unclamped end lies on the curve, not on a control point.
    bs->node = end ? (bs->noden->prev ? bs->noden->prev : bs->node0) : bs->node0;
    ks__layer_operations()->ks_eval_span_0(end_knot(bs, end), bs, P);
}

void ks_set_pt_soe_crv(ks_curve *crv, int end, double *P)
{
    if (!crv || !crv->bs0 || !P)
        return;
    ks_set_pt_soe_bs(end ? crv->bs0->prev : crv->bs0, end, P);
}

void ks_set_form_bs(ks_spline *bs)
{
    if (!bs)
        return;
    // This case comes before the test for -2, so it resets even a form that was already set to 0.
    if (ks_q_Bez(bs) && bs->m < 3 && !ks__layer_operations()->ks_q_bs_prc(bs)) {
        bs->form = 0;
        return;
    }
    if (bs->form != -2)
        return;

    // Tolerances shrink with small splines: a box diagonal of 0.01 makes the distance tolerance a
    // hundredth of KS_tol_dist. Sizes of 1 and above use it unscaled.
    double d = KS_tol_dist;
    double k = KS_tol_knot;
    if (ks_mmbox *box = ks_box(bs)) {
        if (box->min && box->max && bs->dim > 0) {
            const double diag = std::sqrt(ks_v_dist2(box->min, box->max, bs->dim));
            if (diag < 1.0) {
                if (diag < KS_tol_dist) {
                    bs->form = 0;
                    return;
                }
                d *= diag;
            }
        }
        if (bs->node0 && bs->noden && bs->node0->t && bs->noden->t) {
            const double r = *bs->noden->t - *bs->node0->t;
            if (r < 1.0)
                k *= r;
        }
    } else if (box_refused(bs)) {
        return;
    }
    // Scaling must not push a tolerance below machine precision, where rounding alone would make
    // equal ends look different.
    if (d < KS_tol_mach)
        d = KS_tol_mach;
    if (k < KS_tol_mach)
        k = KS_tol_mach;
    bs->form = ks_q_bsp(bs, k, d);
}

int ks_get_form_bs(ks_spline *bs)
{
    // The result can still be -2 when the box was refused, so callers must allow for an unknown
    // form.
    if (bs->form == -2)
        ks_set_form_bs(bs);
    return bs->form;
}

void ks_set_form_bs_invalid(ks_spline *bs) { bs->form = -2; }
void ks_set_form_bs_value(ks_spline *bs, int form) { bs->form = form; }

void ks_set_form_crv(ks_curve *crv)
{
    // A form of 2 is kept as it is, without looking at the splines.
    if (!crv || !crv->bs0 || crv->form == 2)
        return;
    const int dim = crv->dim;
    ks::scratch<> min(dim), max(dim), a_end(dim), b_start(dim);
    if (dim < 1 || !min || !max || !a_end || !b_start)
        return;

    // These tolerances are squared, to match squared distances. A diagonal of 0.1 gives D = 0.01,
    // and multiplying by D scales the underlying tolerance by 0.1.
    double a = KS_tol_dist2;
    double b = KS_tol_knot2;
    bool tiny = false;
    if (ks_box_get(crv, min.get(), max.get()) == 0) {
        const double D = ks_v_dist2(min.get(), max.get(), dim);
        if (D < 1.0) {
            if (D < KS_tol_dist2)
                tiny = true;
            else
                a *= D;
        }
        if (a < KS_tol_mach2)
            a = KS_tol_mach2;
        // The curve's knot range runs from the start of its first spline to the end of its last,
        // bs0->prev.
        const double range = end_knot(crv->bs0->prev, 1) - end_knot(crv->bs0, 0);
        const double R = range * range;
        if (R < 1.0)
            b *= R;
        if (b < KS_tol_mach2)
            b = KS_tol_mach2;
    } else {
        // A box refused its memory leaves the form unknown, to be worked out
        // by a later call, rather than told with unscaled tolerances. A
        // spline of another dimension keeps the curve from any box, and the
        // splines after it were never boxed: no refusal is read there.
        if (!crv->box)
            return;
        bool refused = false, foreign = false;
        ks_spline *s = crv->bs0;
        int count = 0;
        do {
            foreign = foreign || s->dim != dim;
            refused = refused || box_refused(s);
            s = s->next;
            ++count;
        } while (s && s != crv->bs0 && count <= crv->nbs + 1);
        if (refused && !foreign)
            return;
    }

    // Walks neighbouring pairs; the first gap in position or in knot value sets form -1 at once,
    // even over a known form. The count bounds the walk if the links never lead back to bs0.
    ks_spline *s = crv->bs0;
    int count = 0;
    do {
        ks_set_form_bs(s);
        ks_spline *next = s->next;
        if (next && next != crv->bs0) {
            ks_set_pt_soe_bs(s, 1, a_end.get());
            ks_set_pt_soe_bs(next, 0, b_start.get());
            const double dk = end_knot(s, 1) - end_knot(next, 0);
            if (ks_v_dist2(a_end.get(), b_start.get(), dim) > a || dk * dk > b) {
                crv->form = -1;
                return;
            }
        }
        s = next;
        ++count;
    } while (s && s != crv->bs0 && count <= crv->nbs + 1);

    int form;
    // A lone spline is its own neighbour in the ring, so its form serves for the curve.
    if (crv->bs0->next == crv->bs0) {
        form = ks_get_form_bs(crv->bs0);
    } else {
        ks_set_pt_soe_bs(crv->bs0->prev, 1, a_end.get());
        ks_set_pt_soe_bs(crv->bs0, 0, b_start.get());
        // A curve smaller than the distance tolerance has ends that coincide trivially, so it gets
        // 0 rather than 1.
        form = !tiny && ks_v_dist2(a_end.get(), b_start.get(), dim) <= a ? 1 : 0;
    }
    if (crv->form == -2)
        crv->form = form;
}

int ks_get_form_crv(ks_curve *crv)
{
    if (crv->form == -2)
        ks_set_form_crv(crv);
    return crv->form;
}

void ks_set_form_crv_invalid(ks_curve *crv) { crv->form = -2; }
void ks_set_form_crv_value(ks_curve *crv, int form) { crv->form = form; }

int ks_set_type_bs(ks_spline *bs)
{
    if (!bs)
        return 0;
    // Splines this query accepts keep their stored ctype, since the tests below judge by degree,
    // spans and weights alone.
    if (ks__layer_operations()->ks_q_bs_prc(bs))
        return bs->ctype;
    int type = 0;
    if (bs->m == 1) {
        type = bs->n == 1 ? KS_LINE : 0;
    } else if (bs->m == 2 && bs->n == 1) {
        if (!bs->rat) {
            type = KS_PARABOLA;
        } else if (bs->node0 && bs->node0->next && bs->node0->next->next &&
                   bs->node0->Pw && bs->node0->next->Pw && bs->node0->next->next->Pw) {
            const int d = bs->dim;
            const double w0 = bs->node0->Pw[d];
            const double w1 = bs->node0->next->Pw[d];
            const double w2 = bs->node0->next->next->Pw[d];
            // A vanishing middle weight is sorted out first because the ratio below divides by its
            // square.
            if (w1 * w1 <= KS_tol_mach2) {
                type = 0;
            } else {
                // The ratio does not change when all weights are scaled alike. Weights 1, 1, 1
                // give 1, a parabola; 1, 0.7071, 1 give about 2, an ellipse; 1, 2, 1 give 0.25, a
                // hyperbola.
                const double kappa = w0 * w2 / (w1 * w1);
                if (std::fabs(kappa - 1.0) < KS_tol_knot2)
                    type = KS_PARABOLA;
                else
                    type = kappa > 1.0 ? KS_ELLIPSE : KS_HYPERBOLA;
            }
        }
    }
    bs->ctype = type;
    return type;
}

void ks_set_cnode_1(ks_spline *bs, double t0, const double *P, double w)
{
    if (!bs || !bs->node0)
        return;
    ks_cnode *c = bs->node0;
    bs->node = c;
    // P is copied as stored, so for rat -1 the caller must pass coordinates already multiplied by
    // w.
    if (P && c->Pw) {
        std::memcpy(c->Pw, P, sizeof(double) * static_cast<size_t>(bs->dim));
        if (bs->rat)
            c->Pw[bs->dim] = w;
    }
    // The m - 1 nodes before node0 share this one knot value, which clamps the start: for degree
    // 3, two earlier nodes point to it.
    double *t = ks_cnode_bld_t(c, t0);
    ks_cnode *before = c->prev;
    for (int k = 1; k < bs->m && before; ++k, before = before->prev)
        before->t = t;
}

void ks_set_cnode_2(ks_spline *bs, const double *t, const double *P, double w)
{
    if (!bs || !bs->node || !bs->node->next)
        return;
    ks_cnode *prev = bs->node;
    ks_cnode *c = prev->next;
    bs->node = c;
    if (P && c->Pw) {
        std::memcpy(c->Pw, P, sizeof(double) * static_cast<size_t>(bs->dim));
        if (bs->rat)
            c->Pw[bs->dim] = w;
    }
    // A null t repeats the previous knot by sharing its pointer, so a later write through either
    // node changes both.
    if (t)
        ks_cnode_bld_t(c, *t);
    else
        c->t = prev->t;
}

} // extern "C"

// ------------------------------------------------------------ joining ends

namespace {

// Writes the Euclidean point M into a stored control point, keeping its
// weight.
void set_control_point(const ks_spline *bs, ks_cnode *c, const double *M)
{
    const double w = bs->rat == -1 ? c->Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        c->Pw[i] = M[i] * w;
}

ks_cnode *last_control_node(ks_spline *bs)
{
    ks_cnode *c = bs->noden;
    while (c && c->next)
        c = c->next;
    return c;
}

} // namespace

extern "C" {

// Clamps the facing ends of A and B and moves both to a common point M. Returns -1 for different
// dimensions, 0 after extending both ends, 1 when an end derivative is too short, and 2 when data
// or memory is lacking or the extension would be too long. The last two checks still move the end
// control points to M.
int ks_bs_join_ends(ks_spline *A, ks_spline *B)
{
    if (A->dim != B->dim)
        return -1;
    const int dim = A->dim;
    if (dim < 1 || !A->node0 || !A->noden || !B->node0 || !B->noden || !A->noden->t ||
        !B->node0->t)
        return 2;
    // Kept because the extension below changes the end knots, which are then set back so both
    // parameter ranges stay as they were.
    const double tA = *A->noden->t;
    const double tB = *B->node0->t;
    if (!ks_q_bs_msek(A, 1))
        ks__layer_operations()->ks_bs_mek(A, 1);
    if (!ks_q_bs_msek(B, 0))
        ks__layer_operations()->ks_bs_mek(B, -1);

    ks::scratch<> PA(dim), DA(dim), PB(dim), DB(dim), M(dim);
    if (!PA || !DA || !PB || !DB || !M)
        return 2;
    int result = 0;
    if (ks_eval1_1(tA, A, PA.get(), DA.get()) < 0 || ks_eval1_1(tB, B, PB.get(), DB.get()) < 0) {
        // Without the end points there is nothing to join.
        return 2;
    }
    ks_V_mid(PA.get(), PB.get(), M.get(), dim);

    const double la = ks_v_len2(DA.get(), dim), lb = ks_v_len2(DB.get(), dim);
    if (la < KS_tol_dist2 || lb < KS_tol_dist2) {
        result = 1;
    } else {
        // Parameter step along A's end tangent to the projection of M. With derivative (2, 0) and
        // M 0.1 further along x, it is 0.2 / 4 = 0.05.
        const double b = ks_v_difdot(M.get(), PA.get(), DA.get(), dim) / la;
        const double e = ks_v_difdot(M.get(), PB.get(), DB.get(), dim) / lb;
        const ks_cnode *before = A->noden->prev;
        const double last_span = tA - (before && before->t ? *before->t : tA);
        const double first_span =
            (B->node0->next && B->node0->next->t ? *B->node0->next->t : tB) - tB;
        // Steps beyond a quarter of the adjoining span are refused, since they would distort the
        // spline too much; a span of 1 allows 0.25.
        if (std::fabs(b) > 0.25 * last_span || std::fabs(e) > 0.25 * first_span) {
            result = 2;
        } else {
            // Move both ends onto the projections of M, then give them their
            // old parameters back.
            ks__layer_operations()->ks_bs_xtd_right(A, tA + b);
            ks__layer_operations()->ks_bs_xtd_left(B, tB + e);
            *A->noden->t = tA;
            *B->node0->t = tB;
            if (ks_eval1_0(tA, A, PA.get()) >= 0 && ks_eval1_0(tB, B, PB.get()) >= 0) {
                // The end that landed nearer to M gets the larger share: dA = 1 and dB = 3 give
                // 0.75 PA + 0.25 PB. The plain midpoint avoids dividing by a sum near zero.
                const double dA = ks_v_dist(PA.get(), M.get(), dim);
                const double dB = ks_v_dist(PB.get(), M.get(), dim);
                if (dA + dB > KS_tol_mach10)
                    ks_V_aApbB(dB / (dA + dB), PA.get(), dA / (dA + dB), PB.get(), M.get(), dim);
                else
                    ks_V_mid(PA.get(), PB.get(), M.get(), dim);
            }
        }
    }
    // Both ends are clamped by now, so setting the outermost control points makes the two splines
    // meet exactly at M, up to rounding.
    ks_cnode *a_end = last_control_node(A);
    if (a_end && a_end->Pw)
        set_control_point(A, a_end, M.get());
    if (B->node0->Pw)
        set_control_point(B, B->node0, M.get());
    // The moved points outdate the cached boxes and forms, so both are dropped for recomputation.
    ks_boxdel(A);
    ks_boxdel(B);
    A->form = -2;
    B->form = -2;
    return result;
}

} // extern "C"

