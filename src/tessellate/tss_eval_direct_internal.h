// Surface points and partials as ks_eval2_0, ks_eval2_1 and ks_eval2_2 give them
// (the same bits, the same answer), taken straight from the patch table
// where it holds them: a kernel B-spline surface and a point strictly
// inside one of its kept patches (ks_eval_srf_0_inside); on a patch's edge
// the patch scheme is run directly (ks_eval_srf_n_edge).  Elsewhere the
// generic evaluators answer.
#ifndef KS_TESSELLATE_TSS_EVAL_DIRECT_INTERNAL_H
#define KS_TESSELLATE_TSS_EVAL_DIRECT_INTERNAL_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "eval/curve_eval_internal.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_internal.h"
#include "object/curve/curve_walk_internal.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/model/generic.h"
#include "numerics/scalar.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"

namespace tss_eval {

// ks_id_object in place: the class id every object starts with, 0 for
// null.
inline ks_class_id id_of(const ks_ob *ob) { return ob ? static_cast<const ks_ob_header *>(ob)->id : 0; }

// The surface when ob is a kernel B-spline surface (whose class evaluator
// the patch table serves), else null.
inline ks_surface *direct(ks_ob *ob)
{
    return id_of(ob) == KS_SURFACE_ID ? reinterpret_cast<ks_surface *>(ob) : nullptr;
}

// ks_domain of a surface: for a kernel B-spline surface its class's
// answer read in place (the knots of its first and last nodes), without
// the class look-up.
inline int surface_domain(ks_surface *srf, double *d)
{
    if (ks_surface *s = direct(reinterpret_cast<ks_ob *>(srf))) {
        if (!s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u || !s->noden->v) {
            d[0] = d[1] = d[2] = d[3] = 0.0;
            return -1;
        }
        d[0] = *s->node0->u;
        d[1] = *s->node0->v;
        d[2] = *s->noden->u;
        d[3] = *s->noden->v;
        return 0;
    }
    return ks_domain(reinterpret_cast<ks_ob *>(srf), d);
}

inline int point(double u, double v, ks_ob *ob, double *P)
{
    if (ks_surface *srf = direct(ob)) {
        int r = ks_eval_srf_0_inside(u, v, srf, P);
        if (r != 2)
            return r;
        double *out[1] = {P};
        if ((r = ks_eval_srf_n_edge(u, v, srf, 0, out)) != 2)
            return r;
    }
    return ks_eval2_0(u, v, ob, P);
}

inline int partials(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv)
{
    if (ks_surface *srf = direct(ob)) {
        int r = ks_eval_srf_1_inside(u, v, srf, P, Su, Sv);
        if (r != 2)
            return r;
        double *out[3] = {P, Su, Sv};
        if ((r = ks_eval_srf_n_edge(u, v, srf, 1, out)) != 2)
            return r;
    }
    return ks_eval2_1(u, v, ob, P, Su, Sv);
}

inline int second(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv, double *Suu, double *Suv,
                  double *Svv)
{
    if (ks_surface *srf = direct(ob)) {
        int r = ks_eval_srf_2_inside(u, v, srf, P, Su, Sv, Suu, Suv, Svv);
        if (r != 2)
            return r;
        double *out[6] = {P, Su, Sv, Suu, Suv, Svv};
        if ((r = ks_eval_srf_n_edge(u, v, srf, 2, out)) != 2)
            return r;
    }
    return ks_eval2_2(u, v, ob, P, Su, Sv, Suu, Suv, Svv);
}

// ks_domain of a spline: its class's answer read in place (the unit
// interval of a Bezier or power form, else its first and last knots).
inline int spline_domain(ks_spline *bs, double *d)
{
    if (id_of(reinterpret_cast<ks_ob *>(bs)) != KS_SPLINE_ID)
        return ks_domain(reinterpret_cast<ks_ob *>(bs), d);
    if (bs->ctype == KS_BEZIER01 || bs->ctype == KS_POWER01) {
        d[0] = 0.0;
        d[1] = 1.0;
        return 0;
    }
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) {
        d[0] = d[1] = 0.0;
        return -1;
    }
    d[0] = *bs->node0->t;
    d[1] = *bs->noden->t;
    return 0;
}

// ks_eval1_n(t, s, 1, n, out) of a spline: a kernel spline's span asked
// directly where the span table answers at once (ks__eval_bs_promised, the
// same bits and cursor), else the class's evaluator.
inline int spline_n(double t, ks_spline *s, int n, double **out)
{
    if (id_of(reinterpret_cast<ks_ob *>(s)) == KS_SPLINE_ID) {
        const int r = ks__eval_bs_promised(t, n, s, out);
        if (r != 2)
            return r;
    }
    return ks_eval1_n(t, reinterpret_cast<ks_ob *>(s), 1, n, out);
}

// ks__crv_domain of a kernel curve read in place where its form is known:
// the domain of its one spline, else the first spline's first knot and the
// last spline's last knot.  A form still to be found is the curve's own
// business (it finds and keeps it).
inline int curve_domain(ks_curve *c, double *d)
{
    ks_spline *first = c->bs0;
    if (c->nbs <= 0 || !first || c->form == -2)
        return ks__crv_domain(c, d);
    if (c->form == -1)
        return -1;
    if (c->nbs == 1)
        return spline_domain(first, d) == 0 ? 0 : -1;
    const ks_spline *last = first->prev;
    if (!first->node0 || !first->node0->t || !last || !last->noden || !last->noden->t)
        return -1;
    d[0] = *first->node0->t;
    d[1] = *last->noden->t;
    return 0;
}

// ks_domain of a curve: a kernel curve's read in place (its class answers
// with ks__crv_domain), any other object's through its class.
inline int domain_of_curve(ks_curve *c, double *d)
{
    return id_of(reinterpret_cast<ks_ob *>(c)) == KS_CURVE_ID ? curve_domain(c, d)
                                                               : ks_domain(reinterpret_cast<ks_ob *>(c), d);
}

// The spline of a kernel curve of several splines that the curve's
// evaluator hands x (already shifted into the period of a closed curve),
// found by its own walk; lo, hi its domain.  Null where a domain cannot be
// had (the evaluator then fails).
inline ks_spline *curve_spline_at(ks_curve *c, double x, double *lo, double *hi)
{
    const auto range = [](ks_spline *s, double *a, double *b) {
        double d[2];
        if (spline_domain(s, d) != 0)
            return false;
        *a = d[0];
        *b = d[1];
        return true;
    };
    return ks::curve_walk::spline_at(c, x, range, lo, hi);
}

// ks_eval1_n(t, ob, 1, n, out) (the side ks_eval1_0 and ks_eval1_1 ask
// for; out holds n + 1 outputs) where ob is a kernel curve: the curve's
// evaluator finds the spline holding t (see curve_spline_at), makes it the
// cursor and hands t to it, with its own answer at a junction start; the
// same is done here, the spline asked through spline_n.  Within the
// junction tolerance of the spline's end (where the side picks the next
// spline) the curve's evaluator answers, as it does for other objects.
inline int curve_n(double t, ks_ob *ob, int n, double **out)
{
    const ks_class_id id = id_of(ob);
    if (id == KS_SPLINE_ID)
        return spline_n(t, reinterpret_cast<ks_spline *>(ob), n, out);
    if (id == KS_CURVE_ID) {
        ks_curve *c = reinterpret_cast<ks_curve *>(ob);
        ks_spline *first = c->bs0;
        double dom[2];
        if (first && c->nbs >= 1 && (c->nbs == 1 || first->prev) && curve_domain(c, dom) == 0) {
            const double a = dom[0], b = dom[1];
            double x = t;
            // ks_period_shift leaves a parameter of the domain as it is.
            if ((c->form == 1 || c->form == 2) && !(a <= x && x <= b))
                ks_period_shift(a, b, &x);
            if (c->nbs == 1) {
                c->bs = first;
                return spline_n(x, first, n, out);
            }
            double lo, hi;
            if (ks_spline *s = curve_spline_at(c, x, &lo, &hi)) {
                const double tol = std::fabs((b - a) * KS_tol_knot);
                const double de = std::fabs(x - hi);
                if (!(de <= tol && de < std::fabs(x - lo))) {
                    c->bs = s;
                    int r = spline_n(x, s, n, out);
                    if (r == 0 && x - lo <= tol && !(c->form == 0 && s == first))
                        r = 1;
                    return r;
                }
            }
        }
    }
    return ks_eval1_n(t, ob, 1, n, out);
}

inline int curve_point(double t, ks_ob *ob, double *P)
{
    double *out[1] = {P};
    return P ? curve_n(t, ob, 0, out) : ks_eval1_0(t, ob, P);
}

inline int curve_tangent(double t, ks_ob *ob, double *P, double *D)
{
    double *out[2] = {P, D};
    return P && D ? curve_n(t, ob, 1, out) : ks_eval1_1(t, ob, P, D);
}

// Points of trimming curves asked for again and again while a face is
// tessellated (the middle and the ends of a border edge at every check of
// a polygon holding it, the starts of the spans it passes), kept per
// curve and parameter for the life of a CurveMemoScope.  The curves must
// not change meanwhile: the scope also promises their splines unchanged to
// the span table (ks__curve_promise_open), which then proves each span's
// kept polynomial once.  A curve's evaluation leaves its cursor on the
// spline holding the parameter and that spline's cursor on the span
// holding it, whatever they named before (see curve_n); a point taken from
// the memo sets both so, and so leaves every answer after it as the
// evaluation would.  Only plain answers (0) of kernel curves are kept.
struct CurveMemoEntry {
    const ks_ob *crv;
    unsigned long long tbits;
    unsigned long long scope;
    ks_spline *bs;
    ks_cnode *node;
    double P[3];
};

struct CurveMemo {
    static constexpr int kSlots = 256;
    unsigned long long scope; // the open scope's number, 0: none open
    unsigned long long last;  // the number of the last scope opened
    CurveMemoEntry entry[kSlots];
};

inline thread_local CurveMemo t_curve_memo{};

// Opens the memo for the calling thread (when `open`) unless a scope is
// open already (the outer one then stays the owner).
class CurveMemoScope {
  public:
    explicit CurveMemoScope(bool open = true)
    {
        CurveMemo &m = t_curve_memo;
        if (open && m.scope == 0) {
            m.scope = ++m.last;
            owner_ = true;
            promise_ = ks__curve_promise_open();
        }
    }
    ~CurveMemoScope()
    {
        if (owner_) {
            t_curve_memo.scope = 0;
            ks__curve_promise_close(promise_);
        }
    }
    CurveMemoScope(const CurveMemoScope &) = delete;
    CurveMemoScope &operator=(const CurveMemoScope &) = delete;

  private:
    bool owner_ = false;
    unsigned long long promise_ = 0;
};

// curve_point(t, ob, P) through the memo while a scope is open.
inline int curve_point_kept(double t, ks_ob *ob, double *P)
{
    CurveMemo &m = t_curve_memo;
    if (m.scope == 0 || !P || id_of(ob) != KS_CURVE_ID)
        return curve_point(t, ob, P);
    ks_curve *c = reinterpret_cast<ks_curve *>(ob);
    const int dim = c->dim;
    if (dim < 1 || dim > 3)
        return curve_point(t, ob, P);
    unsigned long long tb;
    std::memcpy(&tb, &t, sizeof tb);
    const unsigned long long key = (reinterpret_cast<uintptr_t>(ob) >> 4) ^ tb;
    CurveMemoEntry &e = m.entry[(key * 0x9E3779B97F4A7C15ull) >> 56];
    if (e.scope == m.scope && e.crv == ob && e.tbits == tb) {
        for (int k = 0; k < dim; ++k)
            P[k] = e.P[k];
        c->bs = e.bs;
        e.bs->node = e.node;
        return 0;
    }
    const int r = curve_point(t, ob, P);
    if (r == 0 && c->bs && c->bs->node) {
        e.crv = ob;
        e.tbits = tb;
        e.scope = m.scope;
        e.bs = c->bs;
        e.node = c->bs->node;
        for (int k = 0; k < dim; ++k)
            e.P[k] = P[k];
    }
    return r;
}

// For the life of the guard, srf (when not null) is promised unchanged to
// the patch table (ks__patch_trust_open): the holder must change nothing of
// it meanwhile.
class PatchTrust {
  public:
    explicit PatchTrust(const ks_surface *srf) : number_(srf ? ks__patch_trust_open(srf) : 0) {}
    ~PatchTrust() { ks__patch_trust_close(number_); }
    PatchTrust(const PatchTrust &) = delete;
    PatchTrust &operator=(const PatchTrust &) = delete;

  private:
    unsigned long long number_;
};

} // namespace tss_eval

#endif
