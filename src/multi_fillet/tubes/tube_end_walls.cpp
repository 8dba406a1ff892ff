// Walls raised along the boundary edges that a running-off tube end
// crosses, and the trimming curves they cut from the tube.
#include "multi_fillet/tubes/tube_end_walls_internal.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "eval/arc_length.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "surface/knots/knot_insertion.h"
#include "surface_intersect/curves/surface_segments.h"

namespace msf {
namespace {

void drop(ks_surface **s)
{
    if (*s)
        ks_db_srf(s);
    *s = nullptr;
}

void drop(ks_curve **c)
{
    if (*c)
        ks_db_crv(c);
    *c = nullptr;
}

} // namespace

ks_surface *msf_end_wall(as_msf_header *hdr, double d, as_msf_multiSrf_srf *node, ks_tedge *edge,
                         int side_index)
{
    if (!hdr || !node || !node->srf || !std::isfinite(d) || !(d > 0.0))
        return nullptr;
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    as_msf_get_fsrf(node, &face, &srf);
    if (!srf)
        return nullptr;
    // The wall's rail: the crossed edge's own parameter-space curve, or the
    // crossed side of a bare surface.
    ks_curve *side = nullptr, *rail = nullptr;
    if (edge) {
        if (!face)
            return nullptr;
        rail = edge->pedge;
    } else {
        if (face || side_index < 0 || side_index > 3)
            return nullptr;
        side = ks_crv_srf_uv_e(srf, side_index);
        rail = side;
    }
    if (!rail)
        return nullptr;
    ks_ob *objs[1] = {node->srf};
    const int flips[1] = {node->flip};
    const int index[1] = {0};
    ks_curve *rails[1] = {rail};
    double dir[3] = {0.0, 0.0, 0.0};
    as_msf_header *wh = nullptr;
    // A plain wall along the member's normal, as high as the tube is wide.
    const int rc = as_msf_railWall(1, objs, flips, 1, index, rails, 0, hdr->dist_tol,
                                   hdr->angle_tol, 0, 0, 0.0, nullptr, dir, 0, d, nullptr,
                                   hdr->fit_type, hdr->fit_mode, hdr->fit_tol, 10, 100, 3, 1, &wh);
    drop(&side);
    ks_surface *W = nullptr;
    if (rc == 1 && wh && wh->filSrfs && wh->filSrfs->srfs0) {
        W = wh->filSrfs->srfs0->srf;
        wh->filSrfs->srfs0->srf = nullptr;
    }
    as_msf_header_dbl(&wh);
    if (!W)
        return nullptr;
    // The foot row goes down through the member by one row spacing, so that
    // the wall cuts whatever lies on the member near the edge.
    if (W->ratu || W->ratv || !W->node0 || !W->node0->vnext) {
        drop(&W);
        return nullptr;
    }
    for (ks_snode *r = W->node0; r && r->Pw; r = r->unext) {
        if (!r->vnext || !r->vnext->Pw) {
            drop(&W);
            return nullptr;
        }
        for (int k = 0; k < W->dim; ++k)
            r->Pw[k] = 2.0 * r->Pw[k] - r->vnext->Pw[k];
    }
    ks_boxdel(as_ob(W));
    return W;
}

int msf_wall_trim_curves(as_msf_header *hdr, ks_surface *H, ks_surface *W, ks_curve **crv)
{
    if (!hdr || !H || !W || !crv)
        return -1;
    // A half closed round in one v span gets a middle knot, so that the
    // intersection sees two sides of it.
    ks_surface *work = H, *copy = nullptr;
    if (H->formv != 0 && H->nv == 1) {
        double dom[4];
        if (ks_domain(as_ob(H), dom) != 0)
            return -1;
        copy = reinterpret_cast<ks_surface *>(ks_copy(as_ob(H)));
        if (!copy || ks_srf_add_knv(0.5 * (dom[1] + dom[3]), 1, copy, KS_tol_knot) != 1) {
            drop(&copy);
            return -1;
        }
        work = copy;
    }
    KS_XSS_HEADER h{KS_XSS_HEADER_ID, work, W, 0.0, hdr->dist_tol, nullptr, nullptr, nullptr};
    int err = 0;
    ks_xss_3cvs(&h, 0, &err);
    int added = err != 0 ? -1 : 0;
    ks_xss_crvseg *seg = err != 0 ? nullptr : h.cseg0;
    while (seg) {
        if (seg->pcrvA && seg->crv) {
            int cnt = 0;
            if (ks_len_crv(seg->crv, hdr->dist_tol, &cnt) > KS_tol_dist) {
                ks_spline *bs = ks_bs_crv(seg->pcrvA);
                if (!bs) {
                    added = -1;
                    break;
                }
                int pieces = 1;
                for (ks_spline *b = bs->next; b && b != bs; b = b->next)
                    ++pieces;
                if (!*crv) {
                    *crv = ks_crv_bs(bs);
                    if (!*crv) {
                        ks_db_bs_loop(&bs);
                        added = -1;
                        break;
                    }
                } else {
                    ks_bs_app_bsl((*crv)->bs0, bs);
                    (*crv)->nbs += pieces;
                }
                (*crv)->form = -2;
                ks_boxdel(as_ob(*crv));
                added += pieces;
            }
        }
        seg = seg->next;
        if (seg == h.cseg0)
            break;
    }
    ks_db_Hsegs_contents(&h);
    drop(&copy);
    return added;
}

} // namespace msf
