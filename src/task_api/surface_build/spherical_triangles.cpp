// Spherical triangles: a sphere patch split along three great-circle arcs.
#include "task_api/surface_build/spherical_triangles.h"

#include <cmath>

#include "boolean/records/face_extraction.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/edits/shell_from_face.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_construction/quadric_constructors.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/splitting/face_splitting.h"

namespace {

// Cuts the triangle out of a patch of the sphere. One side of the triangle gives the patch its
// axis, and the three sides become arcs that are joined into one closed curve, along which the
// face is split. The centroid, pushed out to the sphere and located on the patch before the split,
// decides which piece is kept. Once the face exists, the failure paths free the surface through
// it, so each early return has to release just what has been built so far.
struct V {
    double x[3];
};
V sub(const double *a, const double *b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
double dot(const V &a, const V &b) { return a.x[0] * b.x[0] + a.x[1] * b.x[1] + a.x[2] * b.x[2]; }
double len(const V &a) { return std::sqrt(dot(a, a)); }
V cross(const V &a, const V &b)
{
    return {{a.x[1] * b.x[2] - a.x[2] * b.x[1], a.x[2] * b.x[0] - a.x[0] * b.x[2], a.x[0] * b.x[1] - a.x[1] * b.x[0]}};
}
bool unit(V &a)
{
    // The negated comparison also refuses a NaN length. On false the vector is left as it was, so
    // nothing is divided by a length near zero.
    const double l = len(a);
    if (!(l >= KS_tol_dist))
        return false;
    for (double &c : a.x)
        c /= l;
    return true;
}

void delete_ob(void *ob)
{
    // The delete works on a local copy, so the caller's own pointer keeps its old value and must
    // not be used again.
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// The rational quadratic great-circle arc from P1 to P2 about O: 0, or -1
// when the construction fails, -2 when the record cannot be made.
int great_arc(const double *O, const double *P1, const double *P2, ks_spline **arc)
{
    *arc = nullptr;
    // The middle control point is where the tangents at both ends meet, on the ray from O through
    // the chord's midpoint. With O at the origin, P1 (1,0,0) and P2 (0,1,0), the midpoint is
    // (0.5,0.5,0), a is 0.5, f is 2 and mid is (1,1,0).
    V M{{(P1[0] + P2[0]) / 2, (P1[1] + P2[1]) / 2, (P1[2] + P2[2]) / 2}};
    V Vv = sub(M.x, O), W = sub(P1, O);
    const double a = dot(Vv, W);
    // Opposite ends put the midpoint on O, which makes a zero and leaves no direction for the
    // middle point.
    if (std::fabs(a) < KS_tol_mach10)
        return -1;
    const double f = dot(W, W) / a;
    const double mid[3] = {O[0] + f * Vv.x[0], O[1] + f * Vv.x[1], O[2] + f * Vv.x[2]};
    if (!unit(Vv) || !unit(W))
        return -1;
    // Both vectors are unit here, so w is the cosine of half the arc's angle: about 0.7071 for a
    // quarter circle.
    const double w = dot(Vv, W);
    ks_spline *bs = ks_bld_bs_Bez(3, KS_CIRCLE, 2, 1, 0);
    if (!bs)
        return -2;
    const double *pts[3] = {P1, mid, P2};
    const double ws[3] = {1.0, w, 1.0};
    ks_cnode *n = bs->node0;
    for (int i = 0; i < 3 && n; ++i, n = n->next) {
        // The coordinates are stored as they are, not multiplied by the weight.
        for (int e = 0; e < 3; ++e)
            n->Pw[e] = pts[i][e];
        n->Pw[3] = ws[i];
    }
    *arc = bs;
    return 0;
}

} // namespace

extern "C" int KSI_triangleSphere(double centre[3], double radius, double p[3], double q[3], double r[3],
                                  int inward, double tolerance, ks_face **out)
{
    if (out)
        *out = nullptr;
    if (!out || !centre || !p || !q || !r)
        return -1;
    const double pq = len(sub(p, q)), pr = len(sub(p, r)), qr = len(sub(q, r));
    // The defaults hold when qr is longest and also on a tie, because both tests below are strict.
    double *K1 = q, *K2 = r, *K3 = p;
    if (pq > pr && pq > qr) {
        K1 = p;
        K2 = q;
        K3 = r;
    } else if (pr > pq && pr > qr) {
        K1 = p;
        K2 = r;
        K3 = q;
    }
    V axis = sub(K2, K1);
    if (!unit(axis))
        return -1;
    // The sign tells on which side of the plane through the centre, K1 and K2 the third point
    // lies; turning the axis round puts it on the other side relative to the axis. For a unit
    // sphere at the origin with K1 (1,0,0) and K2 (0,1,0), K3 (0,0,1) gives about -0.707 and keeps
    // the axis, while (0,0,-1) gives +0.707 and flips it.
    if (dot(sub(K3, centre), cross(axis, sub(K2, centre))) > 0)
        for (double &c : axis.x)
            c = -c;
    int err = 0;
    ks_surface *srf = ks_srf_sph_seg(centre, radius, axis.x, K1, 0.0, 3.141592653589793, -1.5707963267948966,
                                     3.141592653589793, &err);
    if (!srf || err) {
        if (srf)
            ks_db_srf(&srf);
        return -2;
    }
    ks_face *face = ks_face_srf(srf);
    if (!face) {
        ks_db_srf(&srf);
        return -2;
    }
    double dom[4];
    double P[3], N[3];
    if (ks_domain(srf, dom) != 0 ||
        ks_eval2_0normal((dom[0] + dom[2]) / 2, (dom[1] + dom[3]) / 2, srf, 1, P, N) < 0) {
        delete_ob(face);
        return -3;
    }
    const bool away = dot(sub(centre, P), V{{N[0], N[1], N[2]}}) < 0;
    const double G[3] = {(p[0] + q[0] + r[0]) / 3, (p[1] + q[1] + r[1]) / 3, (p[2] + q[2] + r[2]) / 3};
    V g = sub(G, centre);
    const double gl = len(g);
    // A centroid at the centre has no direction to project along, and the division by gl below
    // would fail. Three points evenly spaced on a great circle do this.
    if (!(gl >= KS_tol_dist)) {
        delete_ob(face);
        return -3;
    }
    const double Gs[3] = {centre[0] + radius * g.x[0] / gl, centre[1] + radius * g.x[1] / gl,
                          centre[2] + radius * g.x[2] / gl};
    double uv[2];
    if (ks_cls_pt_srf(srf, Gs, uv, &err) != 1) {
        delete_ob(face);
        return -4;
    }
    // Each arc starts where the one before it ends and the last returns to K2, so appending them
    // in this order closes the loop.
    const double *ends[3][2] = {{K2, K3}, {K3, K1}, {K1, K2}};
    ks_spline *arcs[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        const int c = great_arc(centre, ends[i][0], ends[i][1], &arcs[i]);
        if (c != 0) {
            for (int k = 0; k < i; ++k)
                delete_ob(arcs[k]);
            delete_ob(face);
            // A record failure in the second arc, for example, gives -6 - 2 = -8.
            return (c == -1 ? -5 : -6) - 2 * i;
        }
    }
    ks_curve *crv = ks_crv_bs(arcs[0]);
    if (!crv) {
        for (ks_spline *a : arcs)
            delete_ob(a);
        delete_ob(face);
        return -11;
    }
    ks_crv_app_bs(crv, arcs[1]);
    ks_crv_app_bs(crv, arcs[2]);
    int nnew = 0, nslot = 0;
    err = 0;
    const int split = ks_f_split(face, crv, nullptr, tolerance, 1, &nnew, &nslot, &err);
    ks_db_crv(&crv);
    if (split != 1 || err) {
        // The split leaves the face and any piece it made in one ring.
        ks_shell *sh = face->owner ? nullptr : ks_sh_face(face);
        if (sh)
            delete_ob(sh);
        else
            delete_ob(face);
        return -11;
    }
    ks_shell *sh = ks_sh_face(face);
    if (!sh) {
        ks_face *f = face->next;
        while (f && f != face) {
            // The next face is read before f is linked to itself, since afterwards the ring can no
            // longer be followed from f.
            ks_face *nx = f->next;
            f->next = f->prev = f;
            delete_ob(f);
            f = nx;
        }
        face->next = face->prev = face;
        delete_ob(face);
        return -11;
    }
    int flag = 0;
    // Only the first piece is tested against the centroid's parameters; any answer but 1 takes its
    // neighbour in the ring.
    ks_face *result = ks_bnd_active(uv[0], uv[1], face->ob, &flag) == 1 ? face : face->next;
    if (ks_face_ext(sh, result) != 1) {
        delete_ob(sh);
        return -11;
    }
    // The result has already been taken out, so this deletes only what is left in the shell.
    delete_ob(sh);
    // Flips when the wanted and the natural sense differ: inward 0 with away true gives 0, inward
    // 1 with away true gives 1.
    result->flipnorm = (inward != 0) == away ? 1 : 0;
    result->owner = nullptr;
    *out = result;
    return 0;
}
