// Edge sense of parameter-plane curves on surfaces and faces, and the flow
// side of tubes and rail walls along such edges.
#include "multi_fillet/rails/rail_edge_flow.h"

#include <cmath>

#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"

namespace {

using msf::as_ob;
using msf::dist3;

// +1 when the curve runs along an edge of the surface's domain with the
// domain on its left, -1 along an edge the other way, 0 along none.
int srf_edge_sense(ks_ob *srf, ks_ob *pcrv)
{
    // The domain comes as u-min, v-min, u-max, v-max, which is why the tests below pair dom[1] and
    // dom[3] with the box's second coordinate.
    double dom[4], d[2], mn[3], mx[3], P[3], D[3];
    if (ks_domain(srf, dom) < 0 || ks::curve_domain(pcrv, d) < 0)
        return 0;
    // The stored box is dropped first so that the extents are taken from the curve as it now
    // stands.
    ks_boxdel(pcrv);
    if (ks_box_get(pcrv, mn, mx) < 0 || ks_eval1_1(0.5 * (d[0] + d[1]), pcrv, P, D) < 0)
        return 0;
    const double tol = KS_tol_knot;
    // Comparing the far side of the box demands that the whole curve hugs the edge, not that it
    // merely touches it. On the domain [0,1] x [0,1] a line from (0,0) to (1,0) has mx[1] = 0 and
    // D[0] > 0, which gives 1; drawn backwards it gives -1.
    if (mx[1] < dom[1] + tol)
        return D[0] > 0.0 ? 1 : -1;
    if (mn[0] > dom[2] - tol)
        return D[1] > 0.0 ? 1 : -1;
    if (mn[1] > dom[3] - tol)
        return D[0] < 0.0 ? 1 : -1;
    if (mx[0] < dom[0] + tol)
        return D[1] < 0.0 ? 1 : -1;
    return 0;
}

// The same on a face: the first trimming edge that five samples of the
// curve lie on (in the parameter plane and in space) gives the sense by its
// own direction.
int face_edge_sense(ks_face *face, ks_ob *pcrv)
{
    double d[2], dom[4];
    if (!face || !face->srf || ks::curve_domain(pcrv, d) < 0 || ks_domain(as_ob(face->srf), dom) < 0)
        return 0;
    double uv[5][3], S[5][3];
    for (int j = 0; j < 5; ++j) {
        // The samples sit at sixths of the range and leave out both ends: a range of 0 to 6 is
        // sampled at 1, 2, 3, 4 and 5.
        const double t = d[0] + (j + 1) * (d[1] - d[0]) / 6.0;
        if (ks_eval1_0(t, pcrv, uv[j]) < 0 || ks_eval2_0(uv[j][0], uv[j][1], as_ob(face->srf), S[j]) < 0)
            return 0;
    }
    const double wu = dom[2] - dom[0], wv = dom[3] - dom[1];
    // This parameter-plane tolerance is deliberately coarse, a tenth of the narrower domain width
    // (0.2 for a 2 by 5 domain). It only has to tell apart edges that coincide in space, such as
    // the two sides of a seam; the strict test is the distance in space.
    const double u_tol = 0.1 * (wu < wv ? wu : wv);
    ks_boundary *b = face->ob;
    if (!b)
        return 0;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                // An edge's own tolerance can widen the match in space but never narrow it below
                // KS_tol_dist.
                const double etol = te->e_tol > KS_tol_dist ? te->e_tol : KS_tol_dist;
                double s[5];
                bool all = te->pedge != nullptr;
                for (int j = 0; j < 5 && all; ++j) {
                    double q[3], Q[3];
                    all = rma_clspt_crv(as_ob(te->pedge), uv[j], 0, &s[j]) == 0 &&
                          ks_eval1_0(s[j], as_ob(te->pedge), q) >= 0 &&
                          std::hypot(q[0] - uv[j][0], q[1] - uv[j][1]) <= u_tol &&
                          ks_eval2_0(q[0], q[1], as_ob(face->srf), Q) >= 0 &&
                          dist3(Q, S[j]) <= etol;
                }
                // The samples were taken in rising curve parameter, so a rising foot parameter on
                // the edge means both run the same way.
                if (all)
                    return s[4] > s[0] ? 1 : -1;
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != face->ob);
    return 0;
}

// Dispatches on the object's class; a null argument or an object that is neither face nor surface
// counts as lying along no edge.
int edge_sense(ks_ob *obj, ks_ob *pcrv)
{
    if (!obj || !pcrv)
        return 0;
    const int id = ks_id_object(obj);
    if (id == KS_FACE_ID)
        return face_edge_sense(reinterpret_cast<ks_face *>(obj), pcrv);
    if (id == KS_SURFACE_ID)
        return srf_edge_sense(obj, pcrv);
    return 0;
}

// With npc of 0 or less null arrays pass, since no loop over the p-curves will then read them.
// With nsrf = 3 the indices 0 to 2 pass and 3 fails.
bool indices_valid(int nsrf, ks_ob **srfobjs, int npc, const int *srf_index, ks_ob **pcrvs)
{
    if (npc > 0 && (!srf_index || !pcrvs || !srfobjs))
        return false;
    for (int i = 0; i < npc; ++i)
        if (srf_index[i] < 0 || srf_index[i] >= nsrf)
            return false;
    return true;
}

// The edge sense e of the first p-curve on an edge and the normal flag n of
// its object (the face's flipnorm, inverted by the object's flip flag).
bool first_edge(int npc, ks_ob **srfobjs, const int *flips, const int *srf_index, ks_ob **pcrvs,
                int *e, int *n)
{
    // The first p-curve with a sense decides and later ones are not consulted. *e and *n are
    // written only when the answer is true.
    for (int i = 0; i < npc; ++i) {
        ks_ob *obj = srfobjs[srf_index[i]];
        const int s = edge_sense(obj, pcrvs[i]);
        if (s == 0)
            continue;
        *e = s;
        // Only a face brings a flag of its own; a bare surface starts from 0. A null flips array
        // means no inversion.
        int f = ks_id_object(obj) == KS_FACE_ID && reinterpret_cast<ks_face *>(obj)->flipnorm ? 1 : 0;
        if (flips && flips[srf_index[i]])
            f = !f;
        *n = f;
        return true;
    }
    return false;
}

} // namespace

// Combines the sense and normal flag from first_edge with the orientation of the first object that
// is not left out.
extern "C" int as_msf_railWall_rail_flow(int nsrf, ks_ob **srfobjs, const int *flips, int npc,
                                         const int *srf_index, ks_ob **pcrvs)
{
    // Unlike the two other queries this one needs flips, because the loop below reads it for the
    // objects themselves.
    if (!indices_valid(nsrf, srfobjs, npc, srf_index, pcrvs) || (nsrf > 0 && !flips))
        return -1;
    int e = 0, n = 0;
    if (!first_edge(npc, srfobjs, flips, srf_index, pcrvs, &e, &n))
        return 0;
    // The first object whose flag is not 2 sets d, and its flag 1 inverts n. For a single face
    // with flag 1 the two inversions cancel: flipnorm 0 gives n = 1 and then d = 0.
    int d = 0;
    for (int k = 0; k < nsrf; ++k)
        if (flips[k] != 2) {
            d = flips[k] == 1 ? !n : n;
            break;
        }
    // Reversing either the sense or d changes the answer: e = 1 with d = 0 gives 1, e = 1 with d =
    // 1 gives 0, and e = -1 with d = 1 gives 1 again.
    return (e > 0) != (d != 0) ? 1 : 0;
}

extern "C" int as_msf_tan_tube_rail_flow(int nsrf, ks_ob **srfobjs, const int *flips, int npc,
                                         const int *srf_index, ks_ob **pcrvs, double dir_c,
                                         double dir_s)
{
    if (!indices_valid(nsrf, srfobjs, npc, srf_index, pcrvs))
        return -1;
    // Written as a negated comparison so that a NaN direction also ends here with 0.
    if (!(std::fabs(dir_s) <= KS_tol_dist))
        return 0;
    int D;
    if (std::fabs(dir_c - 1.0) <= KS_tol_dist)
        D = 1;
    else if (std::fabs(dir_c + 1.0) <= KS_tol_dist)
        D = -1;
    else
        return 0;
    int e = 0, n = 0;
    if (!first_edge(npc, srfobjs, flips, srf_index, pcrvs, &e, &n))
        return 0;
    // For D = 1, e = 1 and n = 0 the inner comparison is false and the answer is 1; with n = 1 it
    // is 0. D = -1 swaps both.
    return (D == 1) != ((e > 0) == (n != 0)) ? 1 : 0;
}

extern "C" int as_msf_pcrv_on_srfobj_edge(int nsrf, ks_ob **srfobjs, int npc,
                                          const int *srf_index, ks_ob **pcrvs)
{
    if (!indices_valid(nsrf, srfobjs, npc, srf_index, pcrvs))
        return -1;
    for (int i = 0; i < npc; ++i)
        if (edge_sense(srfobjs[srf_index[i]], pcrvs[i]) != 0)
            return 1;
    return 0;
}
