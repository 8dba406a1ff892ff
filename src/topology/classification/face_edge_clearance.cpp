// How far a point of a face lies from the face's boundary edges, for the
// closed-form segment/face crossings: they answer only where no boundary
// edge can take part.
#include "topology/classification/face_edge_clearance.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/tedge_accessors.h"
#include "topology/crossings/face_point_edge_side.h"

namespace {

// Calls visit(te) on every trimming edge of the face's loops until it
// answers false; false then.
template <typename F> bool every_edge(ks_face *face, F visit)
{
    ks_boundary *b = face->ob;
    long bs = 0;
    while (b) {
        ks_tedge *te = b->te0;
        long es = 0;
        while (te) {
            if (!visit(te))
                return false;
            te = te->next == b->te0 || ++es >= (1L << 26) ? nullptr : te->next;
        }
        b = b->next == face->ob || ++bs >= (1L << 26) ? nullptr : b->next;
    }
    return true;
}

} // namespace

namespace ks {

// The largest own tolerance (edge plus p-curve) of the face's boundary
// edges; negative when an edge has no 3-D curve or one is not finite.
double edge_tolerance(ks_face *face)
{
    double t = 0.0;
    const bool ok = every_edge(face, [&](ks_tedge *te) {
        const ks_tedge *h = te->edge ? te : te->twin;
        if (!h || !ks_edge_of_te(te))
            return false;
        t = std::max(t, std::fabs(h->e_tol) + (te->pedge ? std::fabs(te->pe_tol) : 0.0));
        return std::isfinite(t);
    });
    return ok ? t : -1.0;
}

double crossing_margin(ks_face *face, double tol)
{
    const double et = edge_tolerance(face);
    if (et < 0.0)
        return -1.0;
    const double m = 1e3 * std::max(std::fabs(tol), KS_tol_dist) + 200.0 * et;
    return std::isfinite(m) ? m : -1.0;
}

// Every boundary edge of the face lies farther than reach from the face
// point X at (u, v): the boxes of the edges' 3-D curves first, then for an
// edge whose box comes that near the edge/point measurement the face
// classification itself makes, searching as far as reach.  False too when
// an edge has no box or cannot be measured.
bool clear_of_edges(ks_face *face, double u, double v, const double X[3], double reach)
{
    return every_edge(face, [&](ks_tedge *te) {
        const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(ks_edge_of_te(te)));
        if (!box || !box->min || !box->max)
            return false;
        const ks_tedge *h = te->edge ? te : te->twin;
        const double r = reach + std::fabs(h->e_tol) + (te->pedge ? std::fabs(te->pe_tol) : 0.0) + KS_tol_dist;
        if (!ks_box_pt_eps2(box, X, r * r, 3))
            return true;
        ks_pt_te_rec rec{};
        rec.te = te;
        rec.u = u;
        rec.v = v;
        rec.tol = reach;
        int st = 0;
        ks_pt_te_side(&rec, &st);
        return st == 0 && rec.valid == 0;
    });
}

} // namespace ks
