/*
 * Finds the face whose first loop stays nearest a 3-D curve by keeping the smallest of the faces'
 * largest edge distances. Each trimming edge is reduced to one sample point, that point is
 * projected onto the curve, and the gap is handed back to the search. A negative distance means
 * the edge could not be measured, and it rules out the whole face. The faces and the curve belong
 * to the caller.
 */
#include "object/parametric/curve_domain_internal.h"
#include "topology/boundary/outer_loop_matching.h"

#include <cmath>

#include "mapping/closest/curve_closest_point_map.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/ring_walk_internal.h"
#include "object/topology/tedge_accessors.h"

namespace {

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// The point at which a trimming edge is measured: the middle of its 3-D
// curve, or without one the surface point at the start of its pcurve.
bool edge_point(const ks_face *face, const ks_tedge *te, double *P)
{
    double d[2];
    if (ks_curve *edge = ks_edge_of_te(te)) {
        // An edge that has a 3-D curve is judged by it alone: a failure here does not fall back to
        // the pcurve.
        if (edge->dim != 3 || ks_domain(edge, d) != 0)
            return false;
        return ks_eval1_0(0.5 * (d[0] + d[1]), edge, P) >= 0 && finite3(P);
    }
    if (!te->pedge || !face->srf || ks::curve_domain(te->pedge, d) != 0)
        return false;
    double uv[3] = {0.0, 0.0, 0.0};
    if (te->pedge->dim != 2 || ks_eval1_0(d[0], te->pedge, uv) < 0 || !std::isfinite(uv[0]) ||
        !std::isfinite(uv[1]))
        return false;
    return ks_eval2_0(uv[0], uv[1], face->srf, P) >= 0 && finite3(P);
}

// The distance of the edge's point from the curve; -1 when it cannot be
// measured.
double edge_distance(const ks_face *face, const ks_tedge *te, ks_curve *crv)
{
    double P[3], Q[3], t = 0.0;
    // The order matters: the search needs P, and the evaluation needs the parameter t that the
    // search finds.
    if (!edge_point(face, te, P) || rma_clspt_crv(crv, P, 0, &t) < 0 || ks_eval1_0(t, crv, Q) < 0 ||
        !finite3(Q))
        return -1.0;
    const double dx = P[0] - Q[0], dy = P[1] - Q[1], dz = P[2] - Q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

extern "C" ks_face *ks_f_match_ob_to_crv(ks_face *faces, ks_curve *crv)
{
    if (!faces || !crv || crv->dim != 3)
        return nullptr;
    double lo[3], hi[3];
    if (ks_box_get(crv, lo, hi) != 0 || !finite3(lo) || !finite3(hi))
        return nullptr;
    const double diag[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    // The starting limit scales with the curve: a box of 1 by 2 by 2 has diagonal 3, so scores up
    // to 3000 qualify.
    double best = 1000.0 * std::sqrt(diag[0] * diag[0] + diag[1] * diag[1] + diag[2] * diag[2]);

    ks_face *result = nullptr;
    const long long nfaces = ks_topo::members_along(faces, &ks_face::next);
    ks_face *face = faces;
    for (long long i = 0; i < nfaces; ++i, face = face->next) {
        const ks_boundary *ob = face->ob;
        if (!ob || !ob->te0)
            continue;
        const long long nedges = ks_topo::members_along(ob->te0, &ks_tedge::next);
        double largest = 0.0;
        bool complete = true;
        const ks_tedge *te = ob->te0;
        for (long long k = 0; k < nedges; ++k, te = te->next) {
            const double d = edge_distance(face, te, crv);
            if (d < 0.0) {
                complete = false;
                break;
            }
            if (d > largest)
                largest = d;
            // Strictly greater, so a tie survives. With best 0.5, distances 0.2 then 0.7 stop the
            // walk at the second edge.
            if (largest > best) {
                complete = false;
                break;
            }
        }
        // A complete face has largest no greater than best, so it wins without another comparison
        // and best never rises.
        if (complete) {
            result = face;
            best = largest;
        }
    }
    return result;
}
