// Small objects for the simplified-interface tests: straight and bent
// curves, plane surfaces and faces, lists of them, and the helpers that
// read them back.
#pragma once

#include <cmath>
#include <vector>

#include "../boolean/shell_boolean_solids.h"
#include "topology/edits/face_shell_edits.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "eval/curve_eval.h"
#include "object/curve/curve_predicates.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"

namespace apitest {

using P3 = std::vector<double>;

inline void drop(ks_ob *ob)
{
    if (ob)
        ks_delete(&ob);
}

// The open polyline through the points, one degree-1 spline over [0, n-1].
inline ks_curve *polyline(const std::vector<P3> &pts)
{
    std::vector<double> breaks;
    for (size_t i = 0; i < pts.size(); ++i)
        breaks.push_back(double(i));
    ks_spline *bs = clamped_spline(1, breaks, pts);
    return bs ? curve_of_spline(bs) : nullptr;
}

inline ks_curve *line(const P3 &a, const P3 &b) { return polyline({a, b}); }

// Two quadratic arcs meeting at (1, 0, 0) with a right-angled corner: a
// curve of two splines, each tangent-continuous on its own.
inline ks_curve *bent_curve()
{
    ks_curve *a = topotest::curve(2, 0.0, 1.0, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}});
    ks_curve *b = topotest::curve(2, 1.0, 2.0, {{1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}});
    ks_crv_combine(a, b);
    drop(b);
    return a;
}

// The plane z = h over [x0, x1] x [y0, y1], its point at (u, v) being
// (u, v, h).
inline ks_surface *plane(double x0, double x1, double y0, double y1, double h = 0.0)
{
    return srftest::make_surface(3, 1, 1, {x0, x1}, {y0, y1}, {x0, y0, h, x1, y0, h, x0, y1, h, x1, y1, h});
}

inline ks_face *plane_face(double x0, double x1, double y0, double y1, double h = 0.0)
{
    return ks_face_srf(plane(x0, x1, y0, y1, h));
}

// A KS_LIST that does not own the given members.
inline ks_list *list_of(const std::vector<ks_ob *> &members)
{
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    for (ks_ob *m : members)
        ks_add_link(l, m, 0);
    return l;
}

// A KS_CRVS_LIST owning the given curves.
inline ks_crvs_list *crvs_list_of(const std::vector<ks_curve *> &curves)
{
    ks_crvs_list *l = static_cast<ks_crvs_list *>(ks_create(KS_CRVS_LIST_ID));
    for (ks_curve *c : curves)
        ks_crvl_app_crv(l, c);
    return l;
}

inline P3 start_of(ks_curve *c)
{
    P3 P(size_t(c->dim), 0.0);
    ks_q_crv_soe(c, 0, P.data());
    return P;
}

inline P3 end_of(ks_curve *c)
{
    P3 P(size_t(c->dim), 0.0);
    ks_q_crv_soe(c, 1, P.data());
    return P;
}

inline double dist3(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The length of a curve by a dense polygon (exact for polylines whose
// corners lie on the samples' knots: every sample set includes the breaks
// of the test curves, which sit at integers or halves of the domain).
inline double polygon_length(ks_curve *c, int samples = 4096)
{
    double dom[2];
    if (ks_domain(c, dom) != 0)
        return NAN;
    double L = 0;
    P3 prev(3, 0.0), cur(3, 0.0);
    ks_eval_crv_0(dom[0], c, prev.data());
    for (int i = 1; i <= samples; ++i) {
        const double t = dom[0] + (dom[1] - dom[0]) * double(i) / samples;
        ks_eval_crv_0(t, c, cur.data());
        L += dist3(prev, cur);
        prev = cur;
    }
    return L;
}

// The largest distance of the curve's samples from the segments of the
// closed or open polygon through the corners.
inline double off_polygon(ks_curve *c, const std::vector<P3> &corners, bool closed, int samples = 512)
{
    double dom[2];
    if (ks_domain(c, dom) != 0)
        return NAN;
    double worst = 0;
    const size_t n = corners.size(), segs = closed ? n : n - 1;
    for (int i = 0; i <= samples; ++i) {
        P3 P(3, 0.0);
        ks_eval_crv_0(dom[0] + (dom[1] - dom[0]) * double(i) / samples, c, P.data());
        double best = INFINITY;
        for (size_t s = 0; s < segs; ++s) {
            const P3 &A = corners[s], &B = corners[(s + 1) % n];
            double AB[3], AP[3], t = 0, len2 = 0;
            for (int k = 0; k < 3; ++k) {
                AB[k] = B[size_t(k)] - A[size_t(k)];
                AP[k] = P[size_t(k)] - A[size_t(k)];
                t += AB[k] * AP[k];
                len2 += AB[k] * AB[k];
            }
            t = std::fmin(1.0, std::fmax(0.0, t / len2));
            P3 Q = {A[0] + t * AB[0], A[1] + t * AB[1], A[2] + t * AB[2]};
            best = std::fmin(best, dist3(P, Q));
        }
        worst = std::fmax(worst, best);
    }
    return worst;
}

} // namespace apitest
