// Class KS_BOUNDARY: the rules of a sound loop and the orientation of a loop
// from the signed area its pedges enclose.
#include <cmath>
#include <initializer_list>

#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/check_rules_internal.h"
#include "object/model/checking.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/topology/boundary_class.h"
#include "object/topology/boundary_internal.h"
#include "object/topology/topology_ring_internal.h"

namespace ks {

const char *const bnd_check_messages[] = {
    "0: 15 (number of valid KS_BOUNDARY ks_check() messages)",
    "1: The KS_BOUNDARY object class record is corrupt.",
    "2: The boundary contains a bad tedge.",
    "3: The boundary has a tedge with a NULL tedge->prev.",
    "4: The boundary has a tedge with a NULL tedge->next.",
    "5: The boundary has a tedge with tedge->prev->next != tedge.",
    "6: The boundary has a tedge with tedge->next->prev != tedge.",
    "7: The boundary has a tedge with tedge->owner != boundary.",
    "8: The pedge's do not form a continuous curve.",
    "9: The boundary contains a NULL tedge.",
    "10: End of last pedge not equal to the start of first pedge.",
    "11: Outer boundary does not have counter-clockwise orientation",
    "12: Inner boundary does not have clockwise orientation",
    "13: ->btype has illegal value (!=0 and !=1)",
    "14: The tedges's 3D edges do not form a continuous curve.",
    "15: End of last tedge not equal to the start of first tedge.",
};

const char *const bnd_compare_messages[] = {
    "0: 4 (number of valid KS_BOUNDARY ks_compare() messages)",
    "1: Different ->btype flags.",
    "2: Different numbers of tedges.",
    "3: Different tedges.",
    "4: Different parameter space boxes",
};

} // namespace ks

namespace {

// Coordinates kept of each end position; larger dimensions are bad
// trimming edges, which their own check reports.
constexpr int kEndDoubles = 8;

// The ends of one trimming edge: its pedge's start and end in (u, v), its
// 3-D start and end.  Positions the evaluators could not give stay zero.
struct te_ends {
    double uv_s[kEndDoubles] = {}, uv_e[kEndDoubles] = {};
    double S[kEndDoubles] = {}, E[kEndDoubles] = {};
};

bool fits(int d) { return d >= 1 && d <= kEndDoubles; }

te_ends ends_of(ks_tedge *te)
{
    te_ends e;
    double dom[2] = {0.0, 0.0};
    if (!te->pedge)
        return e;
    ks::curve_domain(te->pedge, dom);
    if (fits(ks_dim(te->pedge))) {
        ks_eval1_0(dom[0], te->pedge, e.uv_s);
        ks_evalb1_0(dom[1], te->pedge, e.uv_e);
    }
    if (fits(ks_dim(te))) {
        ks_eval1_0(dom[0], te, e.S);
        ks_evalb1_0(dom[1], te, e.E);
    }
    return e;
}

double dist3(const double *A, const double *B)
{
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return std::sqrt(s);
}

// The 3-D ends meet: within the trimming edge's e_tol for the plain check,
// equal as points for the check with messages.
bool ends_meet(const double *A, const double *B, double e_tol, bool debug)
{
    if (debug)
        return ks_q_V_equal(A, B, 3) != 0;
    return !(dist3(A, B) > e_tol);
}

// One orientation attempt at density n: 0 when the loop runs as its btype
// says, else the rule it breaks.
int orientation_rule(ks_boundary *b, int n)
{
    const int d = ks_get_bnd_dir_n(b, n);
    if (d == 0) {
        if (ks_o_check_empty_face_boundaries_allowed())
            return 0;
        return b->btype == 0 ? 11 : 12;
    }
    if (b->btype == 0)
        return d == 1 ? 0 : 11;
    if (b->btype == 1)
        return d == -1 ? 0 : 12;
    return 13;
}

int check_boundary(ks_boundary *b, bool debug, int indent)
{
    ks::rule_report r(b, debug, indent);
    const int size = static_cast<int>(sizeof(ks_boundary));
    if (ks_check_class_rec(b->id, KS_GOB_ID, "KS_BOUNDARY", size) && r.fail(1))
        return r.result();

    // The walk meets every member once; a ring that never comes back to te0
    // breaks a link rule on the way, and the walk ends there at the latest.
    bool closed = false;
    const long long members = ks::ring_members(b->te0, &closed);
    ks_tedge *te = b->te0;
    te_ends first, prev;
    for (long long i = 0;; ++i) {
        if (!te) {
            r.fail(9);
            return r.result(); // nothing further can be walked or closed
        }
        if (ks_check(te) && r.fail(2))
            return r.result();
        bool linked = true;
        if (!te->prev) {
            linked = false;
            if (r.fail(3))
                return r.result();
        }
        if (!te->next) {
            linked = false;
            if (r.fail(4))
                return r.result();
        }
        if (te->prev && te->prev->next != te) {
            linked = false;
            if (r.fail(5))
                return r.result();
        }
        if (te->next && te->next->prev != te) {
            linked = false;
            if (r.fail(6))
                return r.result();
        }
        if (te->owner != b && r.fail(7))
            return r.result();
        const te_ends cur = ends_of(te);
        if (i == 0) {
            first = cur;
        } else {
            if (!ks_q_V_equal(prev.uv_e, cur.uv_s, 2) && r.fail(8))
                return r.result();
            if (!ends_meet(prev.E, cur.S, te->e_tol, debug) && r.fail(14))
                return r.result();
        }
        prev = cur;
        if (!linked || i + 1 >= members) {
            if (!closed || !linked)
                return r.result(); // the ring is broken: no closing tests
            break;
        }
        te = te->next;
        if (te == b->te0)
            break;
    }
    if (!ks_q_V_equal(prev.uv_e, first.uv_s, 2) && r.fail(10))
        return r.result();
    if (!ends_meet(prev.E, first.S, b->te0->e_tol, debug) && r.fail(15))
        return r.result();

    if (debug) {
        if (b->btype != 0 && b->btype != 1) {
            r.fail(13);
            return r.result();
        }
        const int d = ks_get_bnd_dir_n(b, 3);
        if (b->btype == 0 && d != 1)
            r.fail(11);
        if (b->btype == 1 && d != -1)
            r.fail(12);
        return r.result();
    }
    if (ks_o_check_bad_boundary_orientation_allowed())
        return 0;
    // A coarse estimate may misjudge a loop that a finer one gets right.
    int rule = 0;
    for (int n : {0, 3, 6}) {
        rule = orientation_rule(b, n);
        if (rule == 0)
            return 0;
    }
    return rule;
}

// The chain of one spline for the area: appends points and sums the
// contribution of each consecutive pair.
struct area_chain {
    bool started = false;
    double x = 0.0, y = 0.0, sum = 0.0;
    void add(const double *P)
    {
        if (started)
            sum += (x - P[0]) * (y + P[1]);
        x = P[0];
        y = P[1];
        started = true;
    }
};

// The spline's point at t, its span hint left as it was.
bool spline_point(ks_spline *bs, double t, double *P)
{
    ks_cnode *hint = bs->node;
    const int r = ks_eval1_0(t, bs, P);
    bs->node = hint;
    return r >= 0;
}

bool polygon_area(ks_spline *bs, double *P, double *sum)
{
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    area_chain chain;
    if (!spline_point(bs, *bs->node0->t, P))
        return false;
    chain.add(P);
    for (const ks_cnode *c = bs->node0->next; c && c->next; c = c->next) {
        if (!c->Pw)
            return false;
        double Q[2] = {c->Pw[0], c->Pw[1]};
        if (bs->rat == -1) {
            const double w = c->Pw[bs->dim];
            if (!(w > 0.0))
                return false;
            Q[0] /= w;
            Q[1] /= w;
        }
        chain.add(Q);
    }
    if (!spline_point(bs, *bs->noden->t, P))
        return false;
    chain.add(P);
    *sum += chain.sum;
    return true;
}

bool sampled_area(ks_spline *bs, long long k, double *P, double *sum)
{
    if (!bs->node0 || !bs->noden || !bs->node0->t)
        return false;
    area_chain chain;
    if (!spline_point(bs, *bs->node0->t, P))
        return false;
    chain.add(P);
    for (const ks_cnode *c = bs->node0; c != bs->noden; c = c->next) {
        if (!c || !c->next || !c->t || !c->next->t)
            return false;
        if (c->t == c->next->t)
            continue; // a repeated knot: no interval
        const double t0 = *c->t, t1 = *c->next->t;
        for (long long i = 1; i <= k; ++i) {
            const double t = t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(k);
            if (!spline_point(bs, t, P))
                return false;
            chain.add(P);
        }
    }
    *sum += chain.sum;
    return true;
}

} // namespace

namespace ks {

int bnd_check(ks_ob *ob) { return check_boundary(as_bnd(ob), false, 0); }
int bnd_check_debug(ks_ob *ob, int indent) { return check_boundary(as_bnd(ob), true, indent); }

} // namespace ks

extern "C" {

int ks_get_te_delta_area(ks_curve *curve, double *area, int n)
{
    if (!curve || !area || ks_id_object(curve) != KS_CURVE_ID || curve->dim < 2 || !curve->bs0 ||
        n < 0)
        return -1;
    bool closed = false;
    const long long splines = ks::ring_members(curve->bs0, &closed);
    if (!closed)
        return -1;
    long long spans = 0;
    int dim = 2;
    ks_spline *bs = curve->bs0;
    for (long long i = 0; i < splines; ++i, bs = bs->next) {
        if (bs->n < 0 || bs->dim < 2)
            return -1;
        spans += bs->n;
        if (bs->dim > dim)
            dim = bs->dim;
    }
    long long k = 0;
    if (n > 0) {
        if (spans <= 0)
            return -1;
        k = n / spans + 1;
        if (k > n)
            k = n;
    }
    ks::scratch<8> point(dim);
    double *P = point.get();
    if (!P)
        return -1;
    double sum = 0.0;
    bs = curve->bs0;
    for (long long i = 0; i < splines; ++i, bs = bs->next) {
        const bool ok = n == 0 ? polygon_area(bs, P, &sum) : sampled_area(bs, k, P, &sum);
        if (!ok)
            return -1;
    }
    *area = 0.5 * sum;
    return 0;
}

int ks_get_bnd_dir_n(ks_boundary *bnd, int n)
{
    if (!bnd || !bnd->te0)
        return 0;
    bool closed = false;
    const long long count = ks::ring_members(bnd->te0, &closed);
    if (!closed)
        return 0;
    double sum = 0.0;
    ks_tedge *te = bnd->te0;
    for (long long i = 0; i < count; ++i, te = te->next) {
        double a = 0.0;
        if (ks_get_te_delta_area(te->pedge, &a, n) != 0)
            return 0;
        sum += a;
    }
    if (sum > KS_tol_knot)
        return 1;
    if (sum < -KS_tol_knot)
        return -1;
    return 0;
}

int ks_get_bnd_dir(ks_boundary *bnd) { return ks_get_bnd_dir_n(bnd, 2); }

} // extern "C"
