// The side members of a multi-surface fillet: split into face and
// surface, points on faces and on a side, curve/surface iteration and the
// orientation of a chain.
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/common/msf_vectors_internal.h"

#include <cmath>

#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::cross;
using msf::dist3;

// The nearest point of srf, back-projected from the trimming edges of face,
// to the surface point S: writes its uv and answers 1, 0 when no edge gave
// one, -1 when an evaluation failed.
int nearest_edge_uv(ks_face *face, ks_surface *srf, const double *S, double uv[2])
{
    // A negative best means no edge has given a point yet, so uv is written only after a success.
    // The loops stop on a null link as well as on the way back to the start, so open and
    // ring-shaped lists both work.
    double best = -1.0, buv[2] = {0, 0};
    ks_boundary *b0 = face->ob;
    ks_boundary *b = b0;
    do {
        if (!b)
            break;
        ks_tedge *t0 = b->te0, *te = t0;
        do {
            if (!te)
                break;
            ks_curve *e = ks_edge_of_te(te);
            double t = 0.0, Q[3], quv[2] = {uv[0], uv[1]}, Q2[3];
            if (e && rma_clspt_crv(as_ob(e), S, 0, &t) == 0 &&
                ks_eval1_0(t, as_ob(e), Q) >= 0) {
                // Q lies on the edge curve, which may stand off the surface. Projecting it back
                // gives a uv on srf, and the distance is taken from that surface point Q2. An edge
                // without a nearest point is skipped, but a failure here ends the search with -1.
                if (rma_clspt_srf(srf, Q, 0, quv) != 0 || ks_eval2_0(quv[0], quv[1], as_ob(srf), Q2) < 0)
                    return -1;
                const double d = dist3(Q2, S);
                if (best < 0.0 || d < best) {
                    best = d;
                    buv[0] = quv[0];
                    buv[1] = quv[1];
                }
            }
            te = te->next;
        } while (te && te != t0);
        b = b->next;
    } while (b && b != b0);
    if (best < 0.0)
        return 0;
    uv[0] = buv[0];
    uv[1] = buv[1];
    return 1;
}

// Face snap of a projected point: 1 inside, 0 moved onto the nearest edge
// point, -1 when undecided or an evaluation failed.
int face_snap(ks_face *face, ks_surface *srf, double uv[2])
{
    int flag = 0;
    const int in = ks_bnd_active(uv[0], uv[1], face->ob, &flag);
    if (flag)
        return -1;
    if (in == 1)
        return 1;
    double S[3];
    if (ks_eval2_0(uv[0], uv[1], as_ob(srf), S) < 0)
        return -1;
    return nearest_edge_uv(face, srf, S, uv) < 0 ? -1 : 0;
}

void clamp(double *x, double a, double b)
{
    if (*x < a)
        *x = a;
    if (*x > b)
        *x = b;
}

} // namespace

// A face brings its own surface, a bare surface has no face, and a null or other object gives null
// for both. Either output pointer may be null.
extern "C" void as_msf_get_srfobj_fsrf(ks_ob *obj, ks_face **face, ks_surface **srf)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    if (obj) {
        const ks_class_id id = ks_id_object(obj);
        if (id == KS_SURFACE_ID) {
            s = reinterpret_cast<ks_surface *>(obj);
        } else if (id == KS_FACE_ID) {
            f = reinterpret_cast<ks_face *>(obj);
            s = f->srf;
        }
    }
    if (face)
        *face = f;
    if (srf)
        *srf = s;
}

extern "C" int as_msf_get_fsrf(const as_msf_multiSrf_srf *node, ks_face **face, ks_surface **srf)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    as_msf_get_srfobj_fsrf(node ? node->srf : nullptr, &f, &s);
    if (face)
        *face = f;
    if (srf)
        *srf = s;
    if (!s)
        return 0;
    return as_msf_set_srf_flip(f, node->flip) ? -1 : 1;
}

extern "C" int as_msf_set_srf_flip(const ks_face *face, int flip)
{
    // Both flags are reduced to true or false before they are compared, so a flip of 2 on a face
    // with flipnorm 1 counts as two reversals that cancel, and the answer is 0.
    const bool a = face && face->flipnorm;
    const bool b = flip != 0;
    return a != b ? 1 : 0;
}

extern "C" int as_msf_f_uv_act(ks_face *face, const double uv[2], double tol)
{
    if (!face || !uv || !face->srf)
        return 0;
    int code = KS_ACT_NO_SURFACE, flag = 0;
    ks_act_pt_face(face, uv, tol, &code, nullptr, nullptr, nullptr, nullptr, nullptr, &flag);
    // These codes accept the point at once; other codes go on to the distance test against the
    // edges.
    if (code >= -2 && code <= 4)
        return 1;
    double P[3];
    if (ks_eval2_0(uv[0], uv[1], as_ob(face->srf), P) < 0)
        return 0;
    ks_boundary *b0 = face->ob, *b = b0;
    do {
        if (!b)
            break;
        ks_tedge *t0 = b->te0, *te = t0;
        do {
            if (!te)
                break;
            ks_curve *e = ks_edge_of_te(te);
            double t = 0.0, Q[3], quv[2] = {uv[0], uv[1]}, Q2[3];
            // Unlike in nearest_edge_uv, a failed projection here just moves on to the next edge,
            // and the first edge nearer than tol settles the answer.
            if (e && rma_clspt_crv(as_ob(e), P, 0, &t) == 0 && ks_eval1_0(t, as_ob(e), Q) >= 0 &&
                rma_clspt_srf(face->srf, Q, 0, quv) == 0 &&
                ks_eval2_0(quv[0], quv[1], as_ob(face->srf), Q2) >= 0 && dist3(Q2, P) < tol)
                return 1;
            te = te->next;
        } while (te && te != t0);
        b = b->next;
    } while (b && b != b0);
    return 0;
}

extern "C" int as_msf_pt_to_multiSrf(as_msf_header *hdr, int side, const double P[3], double tol,
                                     double max_dist, int keep, as_msf_multiSrf_srf **node,
                                     double uv[2])
{
    if (!hdr || side < 0 || side > 1 || !P || !node || !uv)
        return 0;
    as_msf_multiSrf *list = hdr->multiSrf[side];
    as_msf_multiSrf_srf *only = keep ? *node : nullptr;
    // The start is copied before the outputs are reset to -1, because each member's projection
    // begins from the caller's uv and not from the result of the member before.
    const double start[2] = {uv[0], uv[1]};
    if (!keep) {
        *node = nullptr;
        uv[0] = uv[1] = -1.0;
    }
    if (keep && !only)
        return 0;
    if (!keep && (!list || !list->head))
        return 0;
    as_msf_multiSrf_srf *first = keep ? only : list->head;
    as_msf_multiSrf_srf *cand = nullptr;
    double cuv[2] = {0, 0}, cbest = 2.0 * max_dist;
    as_msf_multiSrf_srf *m = first;
    do {
        ks_face *f = nullptr;
        ks_surface *s = nullptr;
        as_msf_get_fsrf(m, &f, &s);
        double w[2] = {start[0], start[1]};
        if (s && rma_clspt_srf(s, P, keep ? 10 : 0, w) == 0 && (!f || face_snap(f, s, w) >= 0)) {
            double S[3], N[3];
            if (ks_eval2_0normal(w[0], w[1], as_ob(s), 1, S, N) >= 0) {
                // The first member within tol ends the search, so list order decides between two
                // that both touch P. Farther members compete as candidates by distance.
                if (dist3(P, S) < tol) {
                    *node = m;
                    uv[0] = w[0];
                    uv[1] = w[1];
                    return 1;
                }
                // F is the foot of P on the tangent plane at S. A candidate needs F close to S, so
                // P must stand over S along the normal and not off to the side, as past an edge.
                // With S at the origin, N = (0,0,1) and P = (0.5,0,2), h is 2 and F is (0.5,0,0),
                // so a tol of 0.01 rejects it.
                double PS[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
                const double h = dot(PS, N);
                const double F[3] = {P[0] - h * N[0], P[1] - h * N[1], P[2] - h * N[2]};
                const double d = dist3(S, P);
                if (dist3(F, S) < tol && d < max_dist && d < cbest) {
                    cbest = d;
                    cand = m;
                    cuv[0] = w[0];
                    cuv[1] = w[1];
                }
            }
        }
        m = keep ? first : m->next;
    } while (m != first);
    if (!cand)
        return 0;
    *node = cand;
    uv[0] = cuv[0];
    uv[1] = cuv[1];
    return 1;
}

extern "C" int as_msf_crv_srf_it(ks_ob *crv, ks_surface *srf, double *t, double uv[2],
                                 double tol_pt, double tol_t, int max_steps)
{
    if (!crv || !srf || !t || !uv)
        return 0;
    double cd[2], sd[4];
    if (ks::curve_domain(crv, cd) < 0 || ks_domain(as_ob(srf), sd) < 0)
        return 0;
    const double t0 = *t;
    for (int step = 1; step <= max_steps; ++step) {
        double K[3], K1[3], S[3], Su[3], Sv[3];
        if (ks_eval1_1(*t, crv, K, K1) < 0 || ks_eval2_1(uv[0], uv[1], as_ob(srf), S, Su, Sv) < 0)
            return 0;
        // The test comes before the step, so a start that already meets the surface answers 1.
        // Moving t too far turns a found point into 0, while t and uv keep the values reached.
        if (dist3(K, S) < tol_pt)
            return std::fabs(*t - t0) > tol_t ? 0 : step;
        double W[3], N[3];
        cross(Su, Sv, W);
        if (!ks_V_unit_eps(W, N, 3, KS_tol_mach10))
            return 0;
        const double m = dot(N, K1);
        // A curve running along the tangent plane gives no crossing to step to. Written as a
        // negated comparison, the test also stops on a NaN.
        if (!(std::fabs(m) >= KS_tol_mach10))
            return 0;
        const double SK[3] = {S[0] - K[0], S[1] - K[1], S[2] - K[2]};
        // The curve's tangent line K + h K1 meets the tangent plane at S for this h, which is the
        // step in t. T then runs inside that plane from S to the meeting point.
        const double h = dot(SK, N) / m;
        const double T[3] = {K[0] + h * K1[0] - S[0], K[1] + h * K1[1] - S[1],
                             K[2] + h * K1[2] - S[2]};
        double d[2];
        // The normal equations split T into du Su + dv Sv. With Su = (2,0,0), Sv = (0,1,0) and T =
        // (1,3,0) they give du = 0.5 and dv = 3.
        if (!ks_slv_2x2(d, dot(Su, Su), dot(Su, Sv), dot(T, Su), dot(Su, Sv), dot(Sv, Sv),
                        dot(T, Sv)))
            return 0;
        *t += h;
        clamp(t, cd[0], cd[1]);
        uv[0] += d[0];
        uv[1] += d[1];
        clamp(&uv[0], sd[0], sd[2]);
        clamp(&uv[1], sd[1], sd[3]);
    }
    return 0;
}

extern "C" int as_msf_flip_array_1rail(ks_ob **objs, int *flips, int count, const int *order,
                                       ks_ob **pcrvs)
{
    if (!objs || !flips || !order || !pcrvs)
        return -1;
    for (int i = 0; i + 1 < count; ++i) {
        // Objects and flips are looked up through order, but pcrvs goes by position in the chain,
        // so pcrvs[i] belongs to objs[order[i]].
        const int a = order[i], b = order[i + 1];
        ks_face *fa, *fb;
        ks_surface *sa, *sb;
        as_msf_get_srfobj_fsrf(objs[a], &fa, &sa);
        as_msf_get_srfobj_fsrf(objs[b], &fb, &sb);
        double da[2], db[2], ua[2], ub[2], P[3], Na[3], Nb[3];
        if (!sa || !sb || ks::curve_domain(pcrvs[i], da) < 0 || ks::curve_domain(pcrvs[i + 1], db) < 0 ||
            ks_eval1_0(da[1], pcrvs[i], ua) < 0 || ks_eval1_0(db[0], pcrvs[i + 1], ub) < 0 ||
            ks_eval2_0normal(ua[0], ua[1], as_ob(sa), 1, P, Na) < 0 ||
            ks_eval2_0normal(ub[0], ub[1], as_ob(sb), 1, P, Nb) < 0)
            return -1;
        const double sga = as_msf_set_srf_flip(fa, flips[a]) ? -1.0 : 1.0;
        const double sgb = as_msf_set_srf_flip(fb, flips[b]) ? -1.0 : 1.0;
        // Only the later object of a joint is changed, so the first in the chain sets the
        // orientation and each joint compares with a neighbour already settled. With both signs +1
        // and a dot of -0.9 the product is negative and flips[b] changes. A failure at a later
        // joint leaves the earlier changes in place.
        if (sga * sgb * dot(Na, Nb) < 0.0)
            flips[b] = flips[b] ? 0 : 1;
    }
    return 0;
}
