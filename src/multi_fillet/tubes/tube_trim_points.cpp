// Points of the side-0 surfaces that a tube covers.
#include "multi_fillet/tubes/tube_trim_points.h"

#include <cmath>

#include "mapping/closest/surface_closest_point_map.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/point_list_list.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/topology/topology_records.h"
#include "topology/boundary/boundary_rays.h"
#include "topology/edits/face_shell_edits.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

using msf::unit3;

// Appends uv to the list; false when memory was refused.
bool append(ks_cp_list *list, const double uv[2])
{
    const int n = list->n;
    ks_cpl_app_pt(list, uv, 2);
    return list->n == n + 1;
}

// The inside interval [c0, c1] of the line through the face that holds the
// coordinate c; 0 and 0 when none does.  -1 when memory was refused, 0 when
// the line meets no boundary, 1 otherwise.
int inside_interval(ks_face *face, bool along_u, double u, double v, double c, double *c0,
                    double *c1)
{
    ks_cp_list *xs = nullptr;
    int err = 0;
    const int r = along_u ? ks_x_bnd_rayv(v, face->ob, &xs, nullptr, &err)
                          : ks_x_bnd_rayu(u, face->ob, &xs, nullptr, &err);
    if (r < 0) {
        ks_db_cpl(&xs);
        return -1;
    }
    if (!xs || xs->n < 1) {
        ks_db_cpl(&xs);
        return 0;
    }
    *c0 = *c1 = 0.0;
    const ks_cpoint *p = xs->cp1;
    for (int i = 0; p && p->next && i + 1 < xs->n; i += 2) {
        const double a = p->P[0], b = p->next->P[0];
        if (c >= a - KS_tol_knot && c <= b + KS_tol_knot) {
            *c0 = a;
            *c1 = b;
            break;
        }
        p = p->next->next;
    }
    ks_db_cpl(&xs);
    return 1;
}

// Keeps the point at coordinate x on the line when it lies inside the
// circle.  False when memory was refused.
bool try_point(ks_surface *srf, bool along_u, const double uv[2], double x, const double M[3],
               double r, ks_cp_list *out)
{
    const double q[2] = {along_u ? x : uv[0], along_u ? uv[1] : x};
    double Q[3];
    if (ks_eval2_0(q[0], q[1], as_ob(srf), Q) < 0)
        return true;
    if (msf::dist3(Q, M) < r)
        return append(out, q);
    return true;
}

// The points of one free-rail piece on its member; false when memory was
// refused.
bool piece_points(as_msf_header *hdr, const as_msf_freeRail_piece *piece, double cx, double cy,
                  ks_cp_list *out)
{
    double dom[2];
    if (!piece->pcrv || ks::curve_domain(as_ob(piece->pcrv), dom) < 0)
        return true;
    const double s = 0.5 * (dom[0] + dom[1]);
    int where = 0;
    double sc = 0.0, uv[2], duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
    if (!as_msf_find_srfRail_u(hdr, 0, s, &where, &sc, uv, duv, d2uv, P, D1, D2, N))
        return true;
    double r = 0.0, dr = 0.0;
    if (as_msf_get_r(hdr, s, &r, &dr) != 0 || !(r > 0.0) || !std::isfinite(r))
        return true;
    double T[3] = {D1[0], D1[1], D1[2]}, mN[3] = {-N[0], -N[1], -N[2]}, Y[3], M[3];
    if (!unit3(T))
        return true;
    cross(T, mN, Y);
    for (int i = 0; i < 3; ++i)
        M[i] = P[i] + r * cx * N[i] + r * cy * Y[i];
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    as_msf_get_fsrf(piece->srf, &face, &srf);
    if (!srf)
        return true;
    // The rail runs mostly along v: cross it along u (v fixed), else along v.
    const bool along_u = std::fabs(duv[0]) <= std::fabs(duv[1]);
    const double c = along_u ? uv[0] : uv[1];
    double c0 = 0.0, c1 = 0.0;
    int got = 0;
    if (face) {
        got = inside_interval(face, along_u, uv[0], uv[1], c, &c0, &c1);
    } else {
        // A bare surface is lent to a temporary untrimmed face.
        ks_face *tmp = ks_face_srf(srf);
        if (!tmp)
            return false;
        got = inside_interval(tmp, along_u, uv[0], uv[1], c, &c0, &c1);
        tmp->srf = nullptr;
        ks_ob *o = as_ob(tmp);
        ks_delete(&o);
    }
    if (got <= 0)
        return got == 0;
    const double e = KS_tol_dist;
    const bool across = (std::fabs(std::fabs(cy) - 1.0) <= e && std::fabs(cx) < e) ||
                        cx * cx + cy * cy < 1.0;
    if (!across) {
        // Standing off the surface: the face point nearest the centre.
        if (!face)
            return true;
        double q[2] = {uv[0], uv[1]}, Q[3];
        if (rma_clspt_srf(srf, M, 0, q) != 0 || !as_msf_f_uv_act(face, q, e) ||
            ks_eval2_0(q[0], q[1], as_ob(srf), Q) < 0 || !(msf::dist3(Q, M) < r))
            return true;
        return append(out, q);
    }
    double S[3], Su[3], Sv[3];
    if (ks_eval2_1(uv[0], uv[1], as_ob(srf), S, Su, Sv) < 0)
        return true;
    const double *W = along_u ? Su : Sv;
    const double A = std::sqrt(dot(W, W));
    if (!(A > 0.0))
        return true;
    const double sg = dot(W, Y) > 0.0 ? 1.0 : -1.0;
    const double reach = std::sqrt(std::fmax(0.0, 1.0 - cx * cx));
    // Each step goes half the way to where the circle meets the tangent
    // plane, but not past the middle of the face's interval.
    if (c < c1 - KS_tol_knot) {
        const double k = std::fmin((c1 - c) / 2.0, (reach + sg * cy) * r / (2.0 * A));
        if (k * A > e && !try_point(srf, along_u, uv, c + k, M, r, out))
            return false;
    }
    if (c > c0 + KS_tol_knot) {
        const double k = std::fmin((c - c0) / 2.0, (reach - sg * cy) * r / (2.0 * A));
        if (k * A > e && !try_point(srf, along_u, uv, c - k, M, r, out))
            return false;
    }
    return true;
}

} // namespace

extern "C" int as_msf_tube_trim_pts(as_msf_header *hdr, ks_cpl_list **lists)
{
    if (!lists)
        return -1;
    *lists = nullptr;
    if (!hdr || hdr->one_rail != 1 || hdr->rail_kind != 1 || !hdr->tube || !hdr->freeRail)
        return -1;
    const double cx = hdr->tube->dir[0], cy = hdr->tube->dir[1];
    if (!std::isfinite(cx) || !std::isfinite(cy) ||
        (std::fabs(cy) < KS_tol_dist && std::fabs(cx) > 1.0 - KS_tol_dist))
        return -1;
    const as_msf_multiSrf *side = hdr->multiSrf[0];
    as_msf_freeRail_piece *first = hdr->freeRail->pieces0;
    if (!side || side->count < 1 || !side->head || !first)
        return -1;
    ks_cpl_list *all = ks_bld_cpl_l(0, nullptr, nullptr);
    if (!all)
        return -1;
    bool ok = true;
    for (int i = 0; i < side->count && ok; ++i) {
        ks_cp_list *one = ks_bld_cpl(nullptr, nullptr, 0, 2);
        if (!one)
            ok = false;
        else
            ks_cpl_l_app_cpl(all, one);
    }
    const as_msf_freeRail_piece *p = first;
    do {
        if (!ok)
            break;
        // The piece's member, by identity, and its point list.
        const as_msf_multiSrf_srf *node = side->head;
        ks_cp_list *out = all->cpl1;
        int i = 0;
        for (; i < side->count && node != p->srf; ++i) {
            node = node->next;
            out = out ? out->next : nullptr;
        }
        if (i == side->count || !out || !p->srf)
            ok = false;
        else
            ok = piece_points(hdr, p, cx, cy, out);
        p = p->next;
    } while (p && p != first);
    if (!ok) {
        ks_db_cpl_l(&all);
        return -1;
    }
    *lists = all;
    return 0;
}
