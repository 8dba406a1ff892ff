// Circles against knot lines and bounded surfaces.
#include "surface_intersect/analytic/circle_helpers.h"

#include <algorithm>
#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/span_conversion.h"
#include "eval/surface_eval.h"
#include "core/growing_table_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_surface.h"
#include "query/point_on/point_on_surface_tolerance.h"
#include "surface_intersect/analytic/analytic_pair_types.h"
#include "surface_intersect/records/header_marks_internal.h"

namespace {

// Finds where a circle crosses the knot lines of a surface, breaks the circle at such points and
// keeps the pieces that lie on two surfaces at once. ks_x_cirsrf_knpl gets a plane for each usable
// knot line from ks_srf_uv_pln and collects the crossings in a point list; ks_cir_kn_at_pts takes
// such a list and returns an arc with knots at those points. ks_xss_bs_trim then judges a spline
// span by span, so it depends on knots standing where the curve may leave a surface. The point
// list needs room for a fourth coordinate, which receives the angle.
const double kTwoPi = 6.283185307179586476925286766559;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

bool fin3(const double *a)
{
    return a && std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// Walks the distinct knot values of a surface direction from its first
// node to its last (dir 0: u along the first row, dir 1: v along the first
// column), handing each to visit(index, value) until visit answers false.
// Answers the number of values visited; nothing is stored, so nothing can
// be refused.
template <typename Visit> int each_distinct_knot(const ks_surface *s, int dir, Visit visit)
{
    int count = 0;
    double back = 0.0;
    const ks_snode *n = s->node0;
    const int spans = dir == 0 ? s->nu : s->nv;
    for (int i = 0; i <= spans && n; ++i) {
        const double *k = dir == 0 ? n->u : n->v;
        if (!k)
            break;
        // The first value is taken whatever it is, as back holds no knot yet; after that a node
        // repeating the last value is passed over, so knots 0, 0, 1, 1, 2 are visited as 0, 1, 2.
        if (count == 0 || *k > back) {
            back = *k;
            // The value at which visit answers false is still counted: ks_srf_uv_pln stops at
            // index 1 and gets 2 back.
            if (!visit(count++, back))
                break;
        }
        n = dir == 0 ? n->unext : n->vnext;
    }
    return count;
}

// A listed point with its angle about the circle (p[3]) and its place in
// the list, the last key of the order so that equal angles keep the list's
// order.
struct AngledPoint {
    double p[4];
    int at;
};

struct ByAngle {
    bool operator()(const AngledPoint &a, const AngledPoint &b) const
    {
        return a.p[3] < b.p[3] || (a.p[3] == b.p[3] && a.at < b.at);
    }
};

void sort_by_angle(ks_core::GrowingTable<AngledPoint> &pts)
{
    std::sort(pts.begin(), pts.end(), ByAngle());
}

// A knot interval of positive length and the spline node it starts at; the node still belongs to
// the spline.
struct Span {
    ks_cnode *node;
    double t0, t1;
};

// Reads the parameter rectangle off the first and last nodes and refuses an empty or non-finite
// one, so callers may halve it for a start value or scale by its width.
bool domain(const ks_surface *s, double &u0, double &u1, double &v0, double &v1)
{
    if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
        !s->noden->v)
        return false;
    u0 = *s->node0->u;
    u1 = *s->noden->u;
    v0 = *s->node0->v;
    v1 = *s->noden->v;
    return std::isfinite(u0) && std::isfinite(u1) && std::isfinite(v0) && std::isfinite(v1) &&
           u1 > u0 && v1 > v0;
}

// Whether P lies on both surfaces of the header within KS_tol_dist.
bool on_both(KS_XSS_3D_HEADER *h, const double *P, int *err)
{
    ks_surface *srfs[2] = {h->srfA, h->srfB};
    for (ks_surface *s : srfs) {
        double u0, u1, v0, v1;
        if (!domain(s, u0, u1, v0, v1))
            return false;
        double Q[3] = {P[0], P[1], P[2]};
        double u = 0.5 * (u0 + u1), v = 0.5 * (v0 + v1);
        const int on = ks_pt_on_srf_uv(s, Q, &u, &v, KS_tol_dist, err);
        // A miss and a failed query both answer false, so callers must look at *err before they
        // treat the answer as "not on both".
        if (*err || !on)
            return false;
    }
    return true;
}

// The conversion is told its span through bs->node, so that member is switched for the call and
// put back on success and failure alike. The caller gets the Bezier; a failed conversion hands it
// back here.
ks_spline *span_bezier(ks_spline *bs, ks_cnode *node)
{
    ks_spline *bez = ks_Bez_get(bs->m, bs->rat, bs->ctype, bs->dim);
    if (!bez)
        return nullptr;
    ks_cnode *keep = bs->node;
    bs->node = node;
    ks_spline *r = ks_bs_sp_to_Bez(bs, bez);
    bs->node = keep;
    if (!r) {
        ks_Bez_ret(&bez);
        return nullptr;
    }
    return bez;
}

} // namespace

extern "C" {

int ks_srf_uv_pln(ks_surface *srf, int dir, double k, double *P, double *N)
{
    if (!srf || !P || !N || (dir != 0 && dir != 1) || !std::isfinite(k) || srf->dim != 3)
        return 0;
    double u0, u1, v0, v1;
    if (!domain(srf, u0, u1, v0, v1))
        return 0;
    // The line runs along v for a u knot line (dir 0), along u for dir 1.
    // Only the first two knots along the line are needed.
    double along[2];
    // The walk ends at index 1, so two slots are enough. The k inside this lambda is a knot along
    // the line and hides the outer k, the fixed value of the knot line that eval uses.
    const int nalong = each_distinct_knot(srf, dir == 0 ? 1 : 0, [&](int i, double k) {
        along[i] = k;
        return i < 1;
    });
    if (nalong < 2)
        return 0;
    const int m = dir == 0 ? srf->mv : srf->mu;
    auto eval = [&](double t, double *X, double *Dalong, double *Dacross) {
        double Su[3], Sv[3];
        const double u = dir == 0 ? k : t, v = dir == 0 ? t : k;
        if (ks_eval_srf_1(u, v, srf, X, Su, Sv) < 0 || !fin3(X) || !fin3(Su) || !fin3(Sv))
            return false;
        for (int i = 0; i < 3; ++i) {
            Dalong[i] = dir == 0 ? Sv[i] : Su[i];
            if (Dacross)
                Dacross[i] = dir == 0 ? Su[i] : Sv[i];
        }
        return true;
    };
    double X[3], Nn[3];
    // A line of degree 1 has parallel tangents at both knots, so their cross product would vanish
    // and the derivative across the line has to supply the normal.
    if (m == 1) {
        double E[3], C[3];
        if (!eval(0.5 * (along[0] + along[1]), X, E, C))
            return 0;
        const double le = std::sqrt(dot3(E, E));
        if (le < KS_tol_dist)
            return 0;
        for (int i = 0; i < 3; ++i)
            E[i] /= le;
        // Taking away the part of C along E leaves a normal square to the line: E = (1,0,0) and C
        // = (2,3,0) give (0,3,0). The plane thus contains the line and faces across it.
        const double c = dot3(C, E);
        for (int i = 0; i < 3; ++i)
            Nn[i] = C[i] - c * E[i];
    } else {
        double X1[3], D0[3], D1[3];
        if (!eval(along[0], X, D0, nullptr) || !eval(along[1], X1, D1, nullptr))
            return 0;
        // For a planar line both tangents lie in its plane, so their cross product is normal to
        // it. Tangents that are parallel, as at the two ends of a half circle, give a zero vector,
        // and the length test below answers 0.
        cross3(D0, D1, Nn);
    }
    const double ln = std::sqrt(dot3(Nn, Nn));
    // Written as a negated comparison so that a NaN length is refused too; P and N are filled only
    // after this test.
    if (!(ln >= KS_tol_dist) || !std::isfinite(ln))
        return 0;
    for (int i = 0; i < 3; ++i) {
        P[i] = X[i];
        N[i] = Nn[i] / ln;
    }
    return 1;
}

void ks_x_cirsrf_knpl(ks_surface *srf, const double *centre, const double *axis,
                      double radius, double partol, ks_cp_list *list, int *err)
{
    int local = 0;
    // *err is written on trouble but not cleared here, so a caller that reads it must set it to 0
    // first.
    if (!err)
        err = &local;
    if (!list || list->dim < 3) {
        *err = 1;
        return;
    }
    double u0, u1, v0, v1;
    if (!srf || srf->dim != 3 || !fin3(centre) || !fin3(axis) || !std::isfinite(radius) ||
        !(radius > 0.0) || !std::isfinite(partol) || !domain(srf, u0, u1, v0, v1))
        return;
    for (int dir = 0; dir < 2; ++dir) {
        // A first walk just counts the values, because the second has to recognise the last knot
        // line when it reaches it.
        const int nknots = each_distinct_knot(srf, dir, [](int, double) { return true; });
        const int pole = dir == 0 ? srf->poleu : srf->polev;
        const double range = dir == 0 ? u1 - u0 : v1 - v0;
        bool stop = false;
        each_distinct_knot(srf, dir, [&](int i, double k) {
            // Pole value 1 drops the first knot line, 2 the last and 3 both: a line shrunk to a
            // point has no direction to make a plane from.
            if (i == 0 && (pole == 1 || pole == 3))
                return true;
            if (i + 1 == nknots && (pole == 2 || pole == 3))
                return true;
            double P[3], N[3];
            if (!ks_srf_uv_pln(srf, dir, k, P, N))
                return true;
            double X[6];
            const int n = ks_x_circ_ipl(centre, axis, radius, P, N, partol, KS_tol_dist, X);
            for (int j = 0; j < n; ++j) {
                const double *Y = X + 3 * j;
                bool known = false;
                int left = list->n;
                // Points from earlier knot lines and from the other direction are in the list as
                // well, so a crossing at the corner of a u and a v line is entered once.
                for (ks_cpoint *c = list->cp1; c && left > 0 && !known; c = c->next, --left)
                    known = dist3(c->P, Y) < KS_tol_dist;
                if (known)
                    continue;
                double Q[3] = {Y[0], Y[1], Y[2]};
                double u = 0.5 * (u0 + u1), v = 0.5 * (v0 + v1), d = 0.0;
                const int on = ks_pnt_on_srf_eps(srf, Q, &u, &v, KS_tol_dist, &d, err);
                if (*err) {
                    stop = true;
                    return false;
                }
                // The plane reaches beyond its knot line and may cut the circle over a distant
                // part of the surface. The point's own parameter must therefore lie within a tenth
                // of the range of k: for a range of 10 and k = 4, between 3 and 5.
                const double across = dir == 0 ? u : v;
                if (!on || !(std::fabs(across - k) < 0.1 * range))
                    continue;
                // An append that leaves the count unchanged is taken as refused memory.
                const int before = list->n;
                ks_cpl_app_pt(list, Y, 3);
                if (list->n == before) {
                    *err = 1;
                    stop = true;
                    return false;
                }
            }
            return true;
        });
        if (stop)
            return;
    }
}

ks_curve *ks_cir_kn_at_pts(const double *centre, const double *axis, double radius,
                           const double *S, double sweep, ks_cp_list *list)
{
    if (!fin3(centre) || !fin3(axis) || !fin3(S) || !std::isfinite(radius) ||
        !(radius > 0.0) || !std::isfinite(sweep) || !(sweep > 0.0))
        return nullptr;
    // The angle is written to P[3] below, so a list with points needs four coordinates; an empty
    // one passes with fewer.
    if (list && list->n > 0 && list->dim < 4)
        return nullptr;
    double s[3], w[3];
    for (int i = 0; i < 3; ++i)
        s[i] = S[i] - centre[i];
    // With a unit axis square to s, w is s turned by a quarter and equally long, so atan2 needs no
    // scaling. For s = (1,0,0) and axis (0,0,1), a point at (0,1,0) from the centre gets the angle
    // pi/2.
    cross3(axis, s, w);
    // Each listed point's angle from S about the axis, in [0, 2 pi).
    ks_core::GrowingTable<AngledPoint> pts;
    if (list) {
        int left = list->n;
        for (ks_cpoint *c = list->cp1; c && left > 0; c = c->next, --left) {
            const double d[3] = {c->P[0] - centre[0], c->P[1] - centre[1], c->P[2] - centre[2]};
            double a = std::atan2(dot3(d, w), dot3(d, s));
            if (a < 0.0)
                a += kTwoPi;
            // A tiny negative angle plus 2 pi can round to 2 pi itself; it is put back to 0 to
            // keep the range half open.
            if (!(a < kTwoPi))
                a = 0.0;
            if (pts.push({{c->P[0], c->P[1], c->P[2], a}, pts.size()}) != 0)
                return nullptr; // the list is still as it was
        }
    }
    sort_by_angle(pts);
    if (list) {
        int i = 0;
        // The chain keeps its nodes and the sorted points are written over them, so a pointer to a
        // node held from before may now see another point.
        for (ks_cpoint *c = list->cp1; c && i < pts.size(); c = c->next, ++i)
            for (int j = 0; j < 4; ++j)
                c->P[j] = pts[i].p[j];
    }
    // Breaks at the interior angles; one closer than KS_tol_dist (along the
    // circle) to the previous break would leave an arc too short to make.
    // The arcs are made as the breaks are found, the last one ending at the
    // sweep.
    ks_spline *A = nullptr;
    double from = 0.0;
    // The pass after the last point is the one that makes the closing arc up to sweep.
    for (int i = 0; i <= pts.size(); ++i) {
        double to = sweep;
        if (i < pts.size()) {
            const double a = pts[i].p[3];
            // The three tests drop points at S, at or past the end, and at the last break. With
            // radius 2, sweep pi and angles 0, 1 and 4, the only break is at 1 and the arcs are 0
            // to 1 and 1 to pi.
            if (!(a * radius > KS_tol_dist && (sweep - a) * radius > KS_tol_dist &&
                  (a - from) * radius > KS_tol_dist))
                continue;
            to = a;
        }
        ks_spline *B = ks_bs_carc_ang(centre, axis, radius, S, from, to, 3);
        if (!B) {
            ks_db_bs(&A);
            return nullptr;
        }
        if (!A) {
            A = B;
        } else if (ks_bs_tmerge(A, &B) < 0) {
            ks_db_bs(&B);
            ks_db_bs(&A);
            return nullptr;
        }
        from = to;
    }
    // A is not null here, since the closing pass cannot be skipped and either made an arc or
    // returned.
    A->ctype = KS_CIRCLE;
    ks_curve *crv = ks_crv_bs(A);
    if (!crv)
        ks_db_bs(&A);
    return crv;
}

void ks_xss_bs_trim(KS_XSS_3D_HEADER *ssxh, ks_spline *bs, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!ssxh || !bs || !bs->node0 || !bs->noden || !ssxh->srfA || !ssxh->srfB ||
        bs->dim != 3) {
        *err = 1;
        return;
    }
    ks_core::GrowingTable<Span> spans;
    for (ks_cnode *n = bs->node0; n && n != bs->noden; n = n->next) {
        if (!n->t || !n->next || !n->next->t)
            break;
        const double t0 = *n->t, t1 = *n->next->t;
        if (!std::isfinite(t0) || !std::isfinite(t1)) {
            *err = 1;
            return;
        }
        // Spans of zero length from repeated knots are left out, so that the first and final tests
        // below refer to real spans.
        if (t1 > t0 && spans.push({n, t0, t1}) != 0) {
            *err = 1; // nothing added to the header yet
            return;
        }
    }
    const bool closed = ks_get_form_bs(bs) >= 1;
    // Taken before the first point is appended, because rollback needs it to undo the points added
    // up to a failure.
    const ks_xss_marks::HeaderMark mark = ks_xss_marks::mark(ssxh);
    ks_curve *work = nullptr;
    // pending says that the end of the last dropped span touched both surfaces and is not yet
    // recorded. remembered says the same of the start of a closed spline, which is settled at the
    // final span.
    bool pending = false, remembered = false, failed = false;
    auto point_at = [&](double t, double *P) {
        return ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P) >= 0 && fin3(P);
    };
    for (int i = 0; i < spans.size() && !failed; ++i) {
        const Span &sp = spans[i];
        const bool first = i == 0, final = i + 1 == spans.size();
        double M[3];
        if (!point_at(0.5 * (sp.t0 + sp.t1), M)) {
            failed = true;
            break;
        }
        const bool keep = on_both(ssxh, M, err);
        if (*err) {
            failed = true;
            break;
        }
        if (keep) {
            if (!work && !(work = ks_bld_crv(bs->dim))) {
                failed = true;
                break;
            }
            ks_spline *bez = span_bezier(bs, sp.node);
            if (!bez) {
                failed = true;
                break;
            }
            ks_crv_app_bs(work, bez);
            work->form = -1;
            // The touching point is now the start of a kept span, so it must not be listed as a
            // separate point.
            pending = false;
            continue;
        }
        // A joint is recorded when the second of two dropped spans is reached. For spans dropped,
        // dropped, kept that touch at both joints, the first joint becomes a point and the second
        // belongs to the kept curve.
        if (first || pending) {
            double A[3];
            if (!point_at(sp.t0, A)) {
                failed = true;
                break;
            }
            const bool on = on_both(ssxh, A, err);
            if (*err) {
                failed = true;
                break;
            }
            if (on) {
                if (first && closed)
                    remembered = true;
                else if (!ks_xss_marks::append_point(ssxh, A)) {
                    failed = true;
                    break;
                }
            }
        }
        double B[3];
        if (!point_at(sp.t1, B)) {
            failed = true;
            break;
        }
        const bool on = on_both(ssxh, B, err);
        if (*err) {
            failed = true;
            break;
        }
        if (on && final) {
            // On a closed spline this end is also the start. It is added once, and only if the
            // first span was dropped and touched there; a kept first span already contains it.
            if ((!closed || remembered) && !ks_xss_marks::append_point(ssxh, B)) {
                failed = true;
                break;
            }
            pending = false;
        } else {
            pending = on;
        }
    }
    // The curves go into the header last and in one step, and x_crvs is replaced only when that
    // succeeds.
    if (!failed && work && work->nbs > 0) {
        auto *l = static_cast<ks_crvs_list *>(ssxh->x_crvs);
        if (ks_crvl_crv(0.0, work, 1, &l))
            ssxh->x_crvs = l;
        else
            failed = true;
    }
    ks_db_crv(&work);
    if (failed) {
        ks_xss_marks::rollback(ssxh, mark);
        // A flag from an on-surface test is kept; failures that set none are reported as 1.
        if (!*err)
            *err = 1;
    }
}

} // extern "C"
