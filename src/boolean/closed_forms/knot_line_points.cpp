// Points where the knot lines of one surface cross the other.
#include "boolean/closed_forms/knot_line_points.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "query/point_on/point_on_surface.h"
#include "surface/control_net/surface_nodes.h"
#include "topology/crossings/point_face_classification.h"

namespace {

// Collects the points where the u and v knot lines of each of two surfaces meet the other one. The
// entry point runs four passes, one per surface and direction, and each pass steps through the
// distinct knots and intersects one iso-curve per knot. All passes share this state and one
// crossing header. A candidate is written into slot n first and kept only by advancing n, so a
// rejected one is overwritten by the next. A false result from any step ends the whole walk.
struct Walk {
    double (*P)[3];
    double (*uvA)[2];
    double (*uvB)[2];
    int cap;
    int n;
    // Tells running out of slots apart from a callee's error: it makes the final answer -1 instead
    // of 0.
    bool full;
    int *err;
};

double sq(double x) { return x * x; }

// Whether entry n differs from every earlier entry (points and both uv).
bool is_new(const Walk &w)
{
    // The limit on the squared sum equals a combined distance of 1e-6: a lone difference of 2e-6
    // gives 4e-12 and is new, 5e-7 gives 2.5e-13 and is a repeat. Counting uv keeps apart equal
    // 3-D points with different parameters.
    for (int k = 0; k < w.n; ++k) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            s += sq(w.P[w.n][i] - w.P[k][i]);
        for (int i = 0; i < 2; ++i)
            s += sq(w.uvA[w.n][i] - w.uvA[k][i]) + sq(w.uvB[w.n][i] - w.uvB[k][i]);
        // Negated so that a NaN sum counts as a repeat and the candidate is dropped.
        if (!(s >= 1e-12))
            return false;
    }
    return true;
}

// The iso-curve at knot x of direction along_u of iso (crossed_is_A: the
// other surface, crossed, is A) against crossed.  False when the walk must
// end.
bool one_line(Walk &w, KS_XCS_HEADER *hdr, ks_surface *iso, ks_surface *crossed, ks_boundary *crossed_bnd,
              bool crossed_is_A, double x, int along_u)
{
    ks_curve *crv = along_u ? ks_crv_srf_u(x, iso, nullptr) : ks_crv_srf_v(x, iso, nullptr);
    if (!crv) {
        *w.err = 1;
        return false;
    }
    // The header is reused for every line, so curve, surface and result ring are set afresh each
    // time.
    hdr->crv = crv;
    hdr->srf = crossed;
    hdr->csxd0 = nullptr;
    int xerr = 0;
    ks_x_crv_srf_eps(hdr, &xerr);
    bool ok = true;
    if (xerr) {
        *w.err = xerr;
        ok = false;
    }
    if (ok && hdr->csxd0) {
        const ks_csxd_eps *r = hdr->csxd0;
        do {
            // The candidate is stored before it is tested, so slot n must exist first.
            if (w.n >= w.cap) {
                w.full = true;
                ok = false;
                break;
            }
            std::memcpy(w.P[w.n], r->C, sizeof w.P[0]);
            // The crossing already carries its uv on the crossed surface; only the uv on iso has
            // to be found by inversion.
            double (*mine)[2] = crossed_is_A ? w.uvA : w.uvB;
            double (*other)[2] = crossed_is_A ? w.uvB : w.uvA;
            mine[w.n][0] = r->uv[0];
            mine[w.n][1] = r->uv[1];
            other[w.n][0] = other[w.n][1] = 0.0;
            int e = 0;
            ks_pt_on_srf(iso, r->C, &other[w.n][0], &other[w.n][1], 1e-7, &e);
            if (e) {
                *w.err = e;
                ok = false;
                break;
            }
            int flag = 0;
            // Without a boundary nothing is cut away and every point counts as inside.
            const bool inside = !crossed_bnd || ks_bnd_active(r->uv[0], r->uv[1], crossed_bnd, &flag) != 0;
            if (inside && is_new(w))
                ++w.n;
            r = r->next;
        } while (r && r != hdr->csxd0);
    }
    // Reached after success and failure alike. The header lets go of the curve before it is
    // deleted, since the header lives on for the next line.
    ks_db_csxdl_eps(&hdr->csxd0);
    hdr->crv = nullptr;
    ks_db_crv(&crv);
    return ok;
}

// Every distinct knot of iso in direction along_u, domain ends included.
bool knot_lines(Walk &w, KS_XCS_HEADER *hdr, ks_surface *iso, ks_surface *crossed, ks_boundary *crossed_bnd,
                bool crossed_is_A, int along_u)
{
    const ks_snode *node = iso->node0;
    double last = 0.0;
    bool any = false;
    while (node) {
        const double *k = along_u ? node->u : node->v;
        // Repeated knots follow one another, so comparing with the last value is enough: 0, 0, 1,
        // 1, 2 gives lines at 0, 1 and 2.
        if (k && std::isfinite(*k) && (!any || *k != last)) {
            if (!one_line(w, hdr, iso, crossed, crossed_bnd, crossed_is_A, *k, along_u))
                return false;
            last = *k;
            any = true;
        }
        node = ks_srf_next_node(iso, node, along_u);
    }
    // The end node is looked at separately, so the domain end gets its line even if the walk did
    // not reach its knot.
    const double *e = along_u ? iso->noden->u : iso->noden->v;
    if (e && std::isfinite(*e) && (!any || *e != last))
        return one_line(w, hdr, iso, crossed, crossed_bnd, crossed_is_A, *e, along_u);
    return true;
}

ks_boundary *face_bnd(const ks_face *f) { return f ? f->ob : nullptr; }

} // namespace

extern "C" {

int ks_x_ss_knot_crvs(ks_surface *srfA, ks_surface *srfB, double (*P)[3], double (*uvA)[2], double (*uvB)[2],
                      int cap, ks_fAfBxd *pair, int *err)
{
    if (!srfA || !srfB || !P || !uvA || !uvB || !pair || !err || cap < 0 || !srfA->node0 || !srfA->noden ||
        !srfB->node0 || !srfB->noden)
        return -1;
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(nullptr, srfB, KS_tol_dist, nullptr);
    if (!hdr) {
        *err = 1;
        return 0;
    }
    Walk w{P, uvA, uvB, cap, 0, false, err};
    ks_boundary *bA = face_bnd(pair->fA), *bB = face_bnd(pair->fB);
    // The boundary passed is that of the crossed surface, and the first pass that fails stops the
    // rest.
    const bool ok = knot_lines(w, hdr, srfA, srfB, bB, false, 1) && knot_lines(w, hdr, srfA, srfB, bB, false, 0) &&
                    knot_lines(w, hdr, srfB, srfA, bA, true, 1) && knot_lines(w, hdr, srfB, srfA, bA, true, 0);
    ks_db_csxh_eps(&hdr);
    // A full table takes precedence; after an error the answer is 0 even if some slots were
    // filled.
    if (w.full)
        return -1;
    return ok ? w.n : 0;
}
}
