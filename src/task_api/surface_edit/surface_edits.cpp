// Small in-place edits of surfaces and faces at the task level.
#include "task_api/surface_edit/surface_edits.h"

#include <cmath>

#include "boolean/records/orientation_edits.h"
#include "curve/editing/curve_merge.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_predicates.h"
#include "surface/editing/surface_orientation.h"

namespace {

// Edits surfaces, splines and faces in place: it resets weights, swaps or reverses parameter
// directions, collapses edges to poles, and tests or changes the periodic and closed forms. The
// work on forms is written once for a direction held in Dir, which walks the linked node grid.
// Setting a form first asks the periodicity test and then, where needed, the comparison of the end
// lines, and changes the surface only on their answers. Edits that move control points or trim
// curves also drop the boxes computed from them.
int srf_dimh(const ks_surface *s) { return KS_SRF_DIMH(s); }

// One parameter direction of the node grid: along it the knots change,
// across it they stay.
struct Dir {
    bool v;
    ks_snode *next(ks_snode *n) const { return v ? n->vnext : n->unext; }
    ks_snode *prev(ks_snode *n) const { return v ? n->vprev : n->uprev; }
    ks_snode *across(ks_snode *n) const { return v ? n->unext : n->vnext; }
    double *knot(ks_snode *n) const { return v ? n->v : n->u; }
    int m(const ks_surface *s) const { return v ? s->mv : s->mu; }
    int n(const ks_surface *s) const { return v ? s->nv : s->nu; }
    // The weights along an end line vary in the other direction, so that direction's flag decides
    // whether they need comparing.
    int rat_other(const ks_surface *s) const { return v ? s->ratu : s->ratv; }
    // Returns a reference so that force_form can assign the flag through it.
    int &form(ks_surface *s) const { return v ? s->formv : s->formu; }
    int mek(const ks_surface *s) const { return v ? ks_q_srf_mek_v(s) : ks_q_srf_mek_u(s); }
    // A negative k walks backwards. The result is null when the walk leaves the grid, which the
    // periodicity test takes as not periodic.
    ks_snode *step(ks_snode *n, int k) const
    {
        for (; n && k > 0; --k)
            n = next(n);
        for (; n && k < 0; ++k)
            n = prev(n);
        return n;
    }
};

double dist2(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int e = 0; e < n; ++e)
        s += (a[e] - b[e]) * (a[e] - b[e]);
    return s;
}

// How one difference is judged: within the kernel tolerance it is no
// difference; within tol it is accepted (and noted); else it ends the test.
enum class Verdict { same, accepted, refused };

Verdict judge(double diff, double kernel_tol, double tol)
{
    // A NaN difference lands here as well, and the self-comparison refuses it. With a kernel
    // tolerance of 0.001 and tol 0.01, a difference of 0.0005 is the same, 0.005 is accepted and
    // 0.01 itself is refused.
    if (!(diff > kernel_tol))
        return diff == diff ? Verdict::same : Verdict::refused;
    return diff < tol ? Verdict::accepted : Verdict::refused;
}

// The periodicity test in one direction; with repair the accepted
// differences are made to agree.  0, 1 or 2.
int periodic(ks_surface *srf, const Dir &d, double tol, bool repair)
{
    if (!srf || !srf->node0 || !srf->noden)
        return 0;
    const int m = d.m(srf), n = d.n(srf);
    bool found = false;
    // Knot spacing after the ends.
    for (int i = 1; i < m; ++i) {
        // Compares the i-th knot interval beyond the start with the i-th beyond the end; for m = 4
        // that makes three intervals.
        ks_snode *a0 = d.step(srf->node0, i - 1), *a1 = d.step(srf->node0, i);
        ks_snode *b0 = d.step(srf->noden, i - 1), *b1 = d.step(srf->noden, i);
        if (!a0 || !a1 || !b0 || !b1)
            return 0;
        const double sa = *d.knot(a1) - *d.knot(a0), sb = *d.knot(b1) - *d.knot(b0);
        const Verdict v = judge(std::fabs(sa - sb), KS_tol_knot, tol);
        if (v == Verdict::refused)
            return 0;
        if (v == Verdict::accepted) {
            found = true;
            // The new knot is built on b0, which an earlier pass may have moved, so the repair
            // works outward from the end knot, which itself stays put.
            if (repair)
                *d.knot(b1) = *d.knot(b0) + sa;
        }
    }
    // Knot spacing before the ends.
    for (int i = 1; i < m; ++i) {
        ks_snode *a0 = d.step(srf->node0, -(i - 1)), *a1 = d.step(srf->node0, -i);
        ks_snode *b0 = d.step(srf->noden, -(i - 1)), *b1 = d.step(srf->noden, -i);
        if (!a0 || !a1 || !b0 || !b1)
            return 0;
        const double sa = *d.knot(a0) - *d.knot(a1), sb = *d.knot(b0) - *d.knot(b1);
        const Verdict v = judge(std::fabs(sa - sb), KS_tol_knot, tol);
        if (v == Verdict::refused)
            return 0;
        if (v == Verdict::accepted) {
            found = true;
            if (repair)
                *d.knot(b1) = *d.knot(b0) - sa;
        }
    }
    // Wrapped control points, row by row (column by column).
    const int L = srf_dimh(srf);
    for (ks_snode *row = srf->node0; row && row->Pw; row = d.across(row)) {
        // Each of the first m control points must recur n places later: with m = 4 and n = 5,
        // points 0 to 3 are held against 5 to 8.
        ks_snode *a = row, *b = d.step(row, n);
        for (int i = 0; i < m; ++i, a = d.next(a), b = d.next(b)) {
            if (!a || !b || !a->Pw || !b->Pw)
                return 0;
            const Verdict v = judge(std::sqrt(dist2(a->Pw, b->Pw, L)), KS_tol_dist, tol);
            if (v == Verdict::refused)
                return 0;
            if (v == Verdict::accepted) {
                found = true;
                // The start of the line is the master, and its wrapped copy at the end is
                // overwritten.
                if (repair)
                    for (int e = 0; e < L; ++e)
                        b->Pw[e] = a->Pw[e];
            }
        }
    }
    // A 2 means that at least one difference passed only because of tol.
    return found ? 2 : 1;
}

// Periodicity with repair: the surface is changed only when the whole test
// answers 2.
int periodic_test(ks_surface *srf, const Dir &d, double tol, int repair)
{
    const int r = periodic(srf, d, tol, false);
    if (r == 2 && repair)
        periodic(srf, d, tol, true);
    // This is the answer from before the repair, so a surface that has just been repaired still
    // reports 2.
    return r;
}

// The first control node of the last column (row) of the control net.
ks_snode *last_line(ks_surface *srf, const Dir &d)
{
    ks_snode *n = srf->node0;
    // A node without a control point marks the end of the net, although the node chain may go on.
    while (n && d.next(n) && d.next(n)->Pw)
        n = d.next(n);
    return n;
}

// End-column (end-row) test: -1 ends not clamped; -2 weights of the first
// and last line not proportional; 0 the lines differ beyond tol; 1 they
// agree; 2 they agree within tol only.
int end_lines(ks_surface *srf, const Dir &d, double tol)
{
    if (!d.mek(srf))
        return -1;
    ks_snode *first = srf->node0, *last = last_line(srf, d);
    if (!first || !last)
        return -1;
    // The weights need only agree up to a common factor, tested by cross-multiplying so that
    // nothing is divided. First-line weights 1, 0.7 and last-line weights 2, 1.4 pass, as 2 x 0.7
    // equals 1 x 1.4.
    if (d.rat_other(srf)) {
        const int w = srf->dim;
        const double a = first->Pw[w], b = last->Pw[w];
        for (ks_snode *p = first, *q = last; p && q && p->Pw && q->Pw; p = d.across(p), q = d.across(q))
            if (!(std::fabs(b * p->Pw[w] - a * q->Pw[w]) <= 2.0 * a * b * KS_tol_dist2))
                return -2;
    }
    bool found = false;
    for (ks_snode *p = first, *q = last; p && q && p->Pw && q->Pw; p = d.across(p), q = d.across(q)) {
        // Only the coordinates are compared here; the weights were dealt with above.
        const double s = dist2(p->Pw, q->Pw, srf->dim);
        if (s > KS_tol_dist2) {
            if (!(s < tol))
                return 0;
            found = true;
        }
    }
    return found ? 2 : 1;
}

int force_form(ks_surface *srf, const Dir &d, double tol, int form)
{
    if (!srf || srf->dim > 3)
        return -1;
    // Form 0 sets the flag without testing the geometry. A form other than 0, 1 and 2 changes
    // nothing and returns 0.
    if (form == 0) {
        d.form(srf) = 0;
    } else if (form == 1) {
        const int p = periodic_test(srf, d, tol, 0);
        // A periodic direction is refused as merely closed, even when it is periodic only within
        // tol.
        if (p == 1 || p == 2)
            return -2;
        const int e = end_lines(srf, d, tol);
        // End lines that differ beyond tolerance share -2 with the periodic case; unclamped ends
        // and weights out of proportion give -3.
        if (e == 0)
            return -2;
        if (e != 1 && e != 2)
            return -3;
        if (e == 2) {
            // The last line takes over the first line's points so that the ends meet. Pairs
            // already within the kernel tolerance are left alone, and a copied point brings all
            // its L stored values with it.
            const int L = srf_dimh(srf);
            for (ks_snode *a = srf->node0, *b = last_line(srf, d); a && b && a->Pw && b->Pw;
                 a = d.across(a), b = d.across(b))
                if (dist2(a->Pw, b->Pw, srf->dim) > KS_tol_dist * KS_tol_dist)
                    for (int k = 0; k < L; ++k)
                        b->Pw[k] = a->Pw[k];
        }
        d.form(srf) = 1;
    } else if (form == 2) {
        const int p = periodic_test(srf, d, tol, 0);
        // The geometry already repeats within the kernel tolerance, so only the flag has to
        // change.
        if (p == 1) {
            d.form(srf) = 2;
        } else if (p == 2) {
            periodic_test(srf, d, tol, 1);
        } else if (end_lines(srf, d, tol) >= 0) {
            return -4;
        }
    }
    return 0;
}

// Writes the average of the line of control points from start (along
// across-links of d, i.e. a column for a u edge) into each of them.
void collapse(ks_surface *srf, ks_snode *start, bool column)
{
    const int dim = srf->dim;
    double sum[64] = {};
    // The sum buffer holds 64 coordinates; a larger dimension returns with the points unchanged.
    if (dim > 64)
        return;
    int count = 0;
    auto next = [column](ks_snode *n) { return column ? n->vnext : n->unext; };
    for (ks_snode *n = start; n && n->Pw; n = next(n), ++count)
        for (int e = 0; e < dim; ++e)
            sum[e] += n->Pw[e];
    if (count == 0)
        return;
    // A second pass is needed because the average is known only after the whole line is summed.
    // Points at heights 0, 3 and 6 all end at 3, and weights keep their values.
    for (ks_snode *n = start; n && n->Pw; n = next(n))
        for (int e = 0; e < dim; ++e)
            n->Pw[e] = sum[e] / count;
}

int set_weights(double *Pw, int w, int all)
{
    // With all set, each weight is written and counted as set even if it was already 1; otherwise
    // only zero and negative weights are replaced.
    if (all || Pw[w] <= 0.0) {
        Pw[w] = 1.0;
        return 1;
    }
    return 0;
}

} // namespace

int KSI_fixWeights(ks_surface *srf, int all)
{
    // Without weights there is no value at index dim to read, so such a surface must not reach the
    // loop.
    if (!srf || !(srf->ratu || srf->ratv))
        return 0;
    int set = 0;
    for (ks_snode *row = srf->node0; row && row->Pw; row = row->vnext)
        for (ks_snode *n = row; n && n->Pw; n = n->unext)
            set |= set_weights(n->Pw, srf->dim, all);
    return set;
}

int KSI_fixCurveWeights(ks_spline *s, int all)
{
    // Unlike the surface version, a null or non-rational spline gives -1, which keeps 0 for a
    // rational spline whose weights needed no change.
    if (!s || !s->rat)
        return -1;
    int set = 0;
    for (ks_cnode *n = s->node0; n && n->Pw; n = n->next)
        set |= set_weights(n->Pw, s->dim, all);
    return set;
}

int KSI_flipSurface(ks_ob *obj)
{
    if (!obj)
        return -1;
    const ks_class_id id = ks_id_object(obj);
    if (id == KS_SURFACE_ID) {
        ks_srf_trns(static_cast<ks_surface *>(obj));
        return 0;
    }
    if (id != KS_FACE_ID)
        return -1;
    ks_face *first = static_cast<ks_face *>(obj);
    ks_face *f = first;
    // For a face the whole ring it belongs to is transposed, not just the face passed in. The walk
    // ends on returning to the first face or at a null link.
    do {
        ks_face_transpose_u_and_v(f, f == first ? 1 : 0);
        f = f->next;
    } while (f && f != first);
    return 0;
}

int KSI_reverseFaceInU(ks_face *face)
{
    if (!face)
        return 0;
    if (face->srf)
        ks_srf_rev_dir_u(face->srf);
    // Mirrors the first parameter, so a trim curve point (0.2, 0.5) moves to (-0.2, 0.5), in step
    // with the reversed u of the surface.
    double r0[3] = {-1, 0, 0}, r1[3] = {0, 1, 0}, r2[3] = {0, 0, 1};
    double *M[3] = {r0, r1, r2};
    ks_boundary *b = face->ob;
    while (b) {
        ks_tedge *te = b->te0;
        while (te) {
            // Saved before the links are swapped below, after which te->next leads backwards.
            ks_tedge *following = te->next;
            if (te->pedge) {
                ks_crv_rev_dir(te->pedge);
                ks_transform(te->pedge, M);
            }
            if (te->edge)
                ks_crv_rev_dir(te->edge);
            // Mirroring turns a loop's sense round. Reversing each curve and also the order of the
            // edges restores it and keeps the curves joined end to start.
            ks_tedge *p = te->prev;
            te->prev = te->next;
            te->next = p;
            te = (following == b->te0 || !following) ? nullptr : following;
        }
        // The box was computed from the curves before they were mirrored and would no longer
        // enclose them.
        ks_db_mmbox(&b->box, 2);
        b = (b->next == face->ob) ? nullptr : b->next;
    }
    return 0;
}

int KSI_forcePoles(ks_surface *srf, int uCode, int vCode)
{
    // Code 1 stands for the first line of a direction, 2 for the last and 3 for both. With both
    // codes 0, nothing is touched, not even the box.
    if (!srf || !srf->node0 || (uCode == 0 && vCode == 0))
        return 0;
    const Dir du{false}, dv{true};
    // An end of u is a column of control points, so the averaging runs along v; the ends of v
    // below are rows.
    if (uCode == 1 || uCode == 3)
        collapse(srf, srf->node0, true);
    if (uCode == 2 || uCode == 3)
        collapse(srf, last_line(srf, du), true);
    if (vCode == 1 || vCode == 3)
        collapse(srf, srf->node0, false);
    if (vCode == 2 || vCode == 3)
        collapse(srf, last_line(srf, dv), false);
    // The old box, forms and pole flags describe the net before the collapse, so they are
    // refreshed only after all points have moved.
    ks_db_mmbox(&srf->box, srf->dim);
    ks_set_formuv(srf);
    ks_set_poleuv(srf);
    return 1;
}

int KSI_isSurfacePeriodicU(ks_surface *srf, double tol, int repair)
{
    return periodic_test(srf, Dir{false}, tol, repair);
}

int KSI_isSurfacePeriodicV(ks_surface *srf, double tol, int repair)
{
    return periodic_test(srf, Dir{true}, tol, repair);
}

int KSI_forceSurfaceFormU(ks_surface *srf, double tol, int form) { return force_form(srf, Dir{false}, tol, form); }

int KSI_forceSurfaceFormV(ks_surface *srf, double tol, int form) { return force_form(srf, Dir{true}, tol, form); }
