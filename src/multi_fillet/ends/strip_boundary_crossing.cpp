// Where a strip continuing a tube or fillet surface crosses the trimming
// edges of the side-0 members.
#include "multi_fillet/ends/strip_boundary_crossing_internal.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/tubes/tube_end_trims.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "surface/knots/knot_insertion.h"
#include "topology/edits/face_shell_edits.h"

namespace msf {
namespace {

// The section side of the strip point at uv: the strip's u-iso-curve is
// taken as the section there, its v mapped onto the section curve's range.
int hit_side(as_msf_header *hdr, ks_surface *strip, const double uv[2])
{
    // The iso-curve is a new object owned here, so every path after the null check must reach the
    // ks_delete at the end; an unsuitable curve falls through to it with side still -1.
    ks_spline *iso = ks_bs_srf_u(uv[0], strip, nullptr);
    if (!iso)
        return -1;
    int side = -1;
    double d[2];
    // The control points are copied unchanged into the section, which suits only a non-rational
    // 3-D curve of a single span; the degree limit of 7 means at most eight points are written to
    // x.ctrl. Other forms leave side at -1, which equals neither mode 0 nor mode 1.
    if (!iso->rat && iso->dim == 3 && iso->n == 1 && iso->m >= 1 && iso->m <= 7 &&
        ks_domain(as_ob(iso), d) == 0 && d[1] > d[0]) {
        as_msf_xsection x{};
        x.u = uv[0];
        x.deg = iso->m;
        int i = 0;
        for (ks_cnode *c = iso->node0; c && c->Pw && i <= iso->m; c = c->next, ++i)
            for (int k = 0; k < 3; ++k)
                x.ctrl[3 * i + k] = c->Pw[k];
        double a[2] = {0.0, 1.0};
        if (hdr->rail_kind == 1 && hdr->tube && hdr->tube->arc &&
            ks_domain(as_ob(hdr->tube->arc), a) != 0)
            a[0] = 0.0, a[1] = 1.0;
        // Linear map from the iso-curve's range d to the arc's range, or to 0..1 without an arc.
        // With d = 0..2, an arc on 0..4 and uv[1] = 0.5, t[1] is 0 + 0.25 * 4 = 1.
        const double t[2] = {uv[0], a[0] + (uv[1] - d[0]) / (d[1] - d[0]) * (a[1] - a[0])};
        // A node list that ends early leaves i below m + 1, and the side stays undecided.
        if (i == iso->m + 1)
            side = as_msf_non_tan_tube_pt_LR(hdr, t, &x);
    }
    ks_ob *o = as_ob(iso);
    ks_delete(&o);
    return side;
}

} // namespace

// Walks the members, their boundary loops and the edges, keeping the extreme crossing found so far
// in *hit. A later failure makes the result false with *hit already written, so it may be read
// only after true.
bool msf_srf_boundary_crossing(as_msf_header *hdr, ks_surface *strip, int mode, int end,
                               msf_boundary_hit *hit)
{
    if (!hdr || !strip || !hit || !hdr->multiSrf[0] || !hdr->multiSrf[0]->head ||
        (mode != 0 && mode != 1 && mode != 2))
        return false;
    // A strip closed round in one v span gets a middle knot, so that the
    // crossing search sees two sides of it.
    ks_surface *work = strip, *copy = nullptr;
    double dom[4];
    if (ks_domain(as_ob(strip), dom) != 0)
        return false;
    if (strip->formv != 0 && strip->nv == 1) {
        // The knot goes into a copy because the caller's strip must keep its own knots; for v from
        // 0 to 1 it lands at 0.5.
        copy = reinterpret_cast<ks_surface *>(ks_copy(as_ob(strip)));
        if (!copy || ks_srf_add_knv(0.5 * (dom[1] + dom[3]), 1, copy, KS_tol_knot) != 1) {
            ks_ob *o = as_ob(copy);
            ks_delete(&o);
            return false;
        }
        work = copy;
    }
    bool found = false, failed = false;
    // One tree pointer serves all the searches, which share the same surface work, and is freed
    // once after the walk.
    ks_box_tr *tree = nullptr;
    as_msf_multiSrf_srf *m0 = hdr->multiSrf[0]->head, *m = m0;
    do {
        ks_face *face = nullptr, *temp = nullptr;
        ks_surface *srf = nullptr;
        as_msf_get_fsrf(m, &face, &srf);
        // A bare surface has no trimming edges, so a temporary face supplies its untrimmed
        // boundary loop.
        if (srf && !face) {
            temp = ks_face_srf(srf);
            face = temp;
            if (!temp)
                failed = true;
        }
        ks_boundary *b0 = face ? face->ob : nullptr, *b = b0;
        while (b && !failed) {
            ks_tedge *t0 = b->te0, *te = t0;
            int index = 0;
            while (te && !failed) {
                ks_curve *e = ks_edge_of_te(te);
                KS_XCS_HEADER *h =
                    e ? reinterpret_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID)) : nullptr;
                if (e && !h)
                    failed = true;
                if (h) {
                    h->eps = KS_tol_dist;
                    h->crv = e;
                    h->srf = work;
                    int err = 0;
                    // A search that broke off may have missed the farthest hit.
                    if (ks_x_crv_srf_dat(h, &err, nullptr, &tree) != 0 || err != 0)
                        failed = true;
                    // Reset for each edge. In modes 0 and 1 the first hit on the wanted side
                    // switches it on, and later hits along that edge are then taken without a side
                    // test.
                    bool accepting = mode == 2;
                    ks_csxd_eps *p0 = h->csxd0, *p = p0;
                    while (p) {
                        if (p->dist <= KS_tol_dist && std::isfinite(p->uv[0]) &&
                            std::isfinite(p->uv[1])) {
                            if (!accepting) {
                                const int s = hit_side(hdr, work, p->uv);
                                accepting = s == mode;
                            }
                            // The comparison is strict, so of two hits at equal u the first found
                            // stays. Hits at u = 0.3 and 0.1 give 0.1 for end 0 and 0.3 for end 1.
                            if (accepting &&
                                (!found || (end == 0 ? p->uv[0] < hit->uv[0]
                                                     : p->uv[0] > hit->uv[0]))) {
                                found = true;
                                hit->uv[0] = p->uv[0];
                                hit->uv[1] = p->uv[1];
                                hit->node = m;
                                // Edges of the temporary face die with it, so a bare surface
                                // reports a position instead of a pointer.
                                hit->edge = temp ? nullptr : te;
                                hit->side_index = temp ? index : -1;
                            }
                        }
                        p = p->next;
                        if (p == p0)
                            break;
                    }
                    // The curve and the strip are only borrowed; they are detached so that
                    // deleting the header cannot take them along.
                    h->crv = nullptr;
                    h->srf = nullptr;
                    ks_delete(reinterpret_cast<ks_ob **>(&h));
                }
                // Edges without a curve are counted too, which keeps side_index a true position in
                // the loop.
                ++index;
                te = te->next;
                if (te == t0)
                    break;
            }
            b = b->next;
            if (b == b0)
                break;
        }
        if (temp) {
            temp->srf = nullptr; // the member keeps its surface
            ks_delete(reinterpret_cast<ks_ob **>(&temp));
        }
        m = m->next;
    } while (m && m != m0 && !failed);
    if (tree)
        ks_spa_tr_del(tree);
    ks_ob *o = as_ob(copy);
    ks_delete(&o);
    return found && !failed;
}

} // namespace msf
