// Points, normals and directions on a point cloud by local patches, and the
// gathering of nearby points that every one of them starts with.
#include "fit/point_sets/point_set_local_patches.h"

#include <cmath>

#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/point_set_surfaces.h"
#include "fit/point_sets/plane_from_points.h"
#include "fit/point_sets/point_set_gather_internal.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "surface_intersect/resolution/surface_ray_iteration.h"

namespace {

// Fewer qualifying points than this around a point make the gathering look
// for the cloud's nearest point.
constexpr int kRecentreBelow = 25;
// Smoothing value of the local patch fit.
constexpr double kPatchSmoothing = 1.0;
// Tangential offset of the point found from P's normal line that is still
// accepted.
constexpr double kNormalLineTol = 0.001;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The components of c are written while a and b are still being read, so c must not be the same
// array as either input.
void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

bool has_radius(double radius) { return radius > 0.0; } // false for NaN

// The cells of the set, at most its count of them, in chain order.
template <typename Fn> void each_point(const ks_cp_list *pset, Fn fn)
{
    // The walk ends at the stored count or at the end of the chain, whichever comes first, and
    // passes over cells that have no coordinates.
    const ks_cpoint *c = pset->cp1;
    for (int i = 0; i < pset->n && c; ++i, c = c->next)
        if (c->P)
            fn(c->P);
}

// One pass does two jobs: it fills g with the points within radius of P and finds the nearest
// point of the whole set, even one beyond the radius. *nearest stays null when no distance could
// be compared.
int gather_around_pt(const ks_cp_list *pset, const double *P, double radius, ks_pset_gathered *g,
                     double **nearest)
{
    g->n = 0;
    double best = 0.0;
    *nearest = nullptr;
    each_point(pset, [&](double *Q) {
        const double d = dist3(Q, P);
        if (d <= radius)
            ks_pset_gather_take(g, Q, d);
        // d == d is false for NaN. Without it a NaN seen first would become best, and since d <
        // NaN is false no later point could replace it.
        if (d == d && (!*nearest || d < best)) {
            best = d;
            *nearest = Q;
        }
    });
    return g->n;
}

// The local patch through the gathered points: the plane patch (reference
// point and orientation as given) and the bicubic fit on it.  The plane is
// kept in *plane (freed by the caller).  0; 1 the plane failed; 2 the fit.
int local_patch(ks_pset_gathered *g, const double *ref, const double *orient, double tol,
                double fraction, ks_surface **plane, ks_surface **patch)
{
    *plane = nullptr;
    *patch = nullptr;
    int count = g->n;
    double **pts = g->pts;
    // The plane routine takes a list of point arrays; here there is one array, hence the addresses
    // of the local count and pts.
    if (plane_from_points(1, &count, &pts, ref, orient, 0.0, plane) != 0) {
        *plane = nullptr;
        return 1;
    }
    ks_surface *fit = nullptr;
    // After a failed fit the plane is still in *plane and belongs to the caller, which is why the
    // callers free the plane before they look at the code returned here.
    if (ks_srf_cub_from_pt_set(g->n, g->pts, tol, fraction, kPatchSmoothing, *plane, &fit) != 0 ||
        !fit)
        return 2;
    *patch = fit;
    return 0;
}

// Does nothing for a null surface and nulls the pointer after deleting, so cleanup can run on
// paths where nothing was built.
void free_srf(ks_surface **s)
{
    if (*s) {
        ks_ob *ob = *s;
        ks_delete(&ob);
        *s = nullptr;
    }
}

// The surface domain as a 2-D box over the caller's arrays.
void domain_box(ks_surface *srf, double *lo, double *hi, ks_mmbox *box)
{
    // The box merely points at lo and hi, so both arrays must live as long as the box is used.
    double u[2] = {0.0, 0.0}, v[2] = {0.0, 0.0};
    ks_dom_def_srf(srf, u, v);
    lo[0] = u[0];
    lo[1] = v[0];
    hi[0] = u[1];
    hi[1] = v[1];
    box->min = lo;
    box->max = hi;
}

// Direction-member defaults: a missing value, or one below KS_tol_dist,
// takes the default.  A NaN radius is left alone so that the gathering
// refuses it; a tolerance or fraction that is not finite takes the default.
double pick_radius(const double *a, int k) { return (!a || a[k] < KS_tol_dist) ? 0.25 : a[k]; }
double pick_tol(const double *a, int k)
{
    // The negated comparison catches NaN together with values that are too small; an infinite
    // value passes it and is caught by isfinite.
    return (!a || !(a[k] >= KS_tol_dist) || !std::isfinite(a[k])) ? 1000.0 * KS_tol_dist : a[k];
}
double pick_fraction(const double *a, int k)
{
    return (!a || !(a[k] >= KS_tol_dist) || !std::isfinite(a[k])) ? 1.0 : a[k];
}

} // namespace

// ------------------------------------------------------------------ gathering

void ks_pset_gather_take(ks_pset_gathered *g, double *Q, double d)
{
    // A full set ignores the new point here, since it is no nearer than the farthest one held.
    // With distances 1, 2, 2, 3 held, d = 3 is appended while d = 2 goes on to the insertion
    // below.
    if (g->n == 0 || !(d < g->dist[g->n - 1])) {
        if (g->n < KS_PSET_GATHER_MAX) {
            g->pts[g->n] = Q;
            g->dist[g->n] = d;
            ++g->n;
        }
        return;
    }
    // The loop needs no bound because the test above has shown d to be below the last distance.
    // For 1, 2, 2, 3 and d = 2 it stops at index 3, placing the new point after the two equal
    // ones.
    int i = 0;
    while (!(g->dist[i] > d))
        ++i;
    // The highest slot written by the shift. With 40 entries held, entry 39 moves up to slot 40;
    // with 100 held, entry 98 overwrites slot 99 and the farthest point is lost.
    int last = g->n < KS_PSET_GATHER_MAX ? g->n : KS_PSET_GATHER_MAX - 1;
    for (int k = last; k > i; --k) {
        g->pts[k] = g->pts[k - 1];
        g->dist[k] = g->dist[k - 1];
    }
    g->pts[i] = Q;
    g->dist[i] = d;
    if (g->n < KS_PSET_GATHER_MAX)
        ++g->n;
}

bool ks_pset_usable(const ks_cp_list *pset)
{
    // An empty set passes this test, so callers that need three points check the count themselves.
    return pset && pset->id == KS_CP_LIST_ID && pset->dim == 3 && pset->n >= 0;
}

int ks_pset_gather_pt(const ks_cp_list *pset, const double *P, double radius, ks_pset_gathered *g)
{
    g->n = 0;
    if (!pset || !P || !has_radius(radius))
        return 0;
    double *nearest = nullptr;
    // With radius 1, ten points gathered and the nearest at 0.3, the gathering is repeated around
    // that nearest point; at 0.1 the thin result stands. As the nearest point may lie beyond the
    // radius, a P well off the cloud can still obtain points.
    if (gather_around_pt(pset, P, radius, g, &nearest) < kRecentreBelow && nearest &&
        dist3(nearest, P) > 0.2 * radius) {
        // Once only: the nearest point's own gathering is the answer even when
        // it is as thin.
        double C[3] = {nearest[0], nearest[1], nearest[2]};
        // The second pass clears g and refills it, so the distances held afterwards are measured
        // from C and no longer from P.
        gather_around_pt(pset, C, radius, g, &nearest);
    }
    return g->n;
}

int ks_pset_gather_line(const ks_cp_list *pset, const double *P, const double *D, double radius,
                        ks_pset_gathered *g)
{
    g->n = 0;
    if (!pset || !P || !D || !has_radius(radius))
        return 0;
    each_point(pset, [&](double *Q) {
        const double w[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
        // s is the position of the foot along D only if D has unit length: with a D of length 2
        // the foot would land four times too far from P. Negative s is accepted too, so the points
        // behind P count as well.
        const double s = dot3(w, D);
        const double F[3] = {P[0] + s * D[0], P[1] + s * D[1], P[2] + s * D[2]};
        const double d = dist3(Q, F);
        if (d <= radius)
            ks_pset_gather_take(g, Q, d);
    });
    return g->n;
}

int ks_pset_gather_crv(const ks_cp_list *pset, ks_curve *crv, double radius, ks_pset_gathered *g)
{
    g->n = 0;
    if (!pset || !crv || !has_radius(radius))
        return 0;
    const ks_mmbox *box = ks_box(crv);
    if (!box || !box->min || !box->max)
        return -1;
    double E[3];
    // E, the curve's end point, decides which foot is taken when Q has several.
    ks_set_pt_soe_crv(crv, 1, E);
    const double r2 = radius * radius;
    // The walk over the cells cannot be broken off from inside the callback, so after an error
    // this flag turns the remaining calls into no-ops.
    bool failed = false;
    each_point(pset, [&](double *Q) {
        if (failed)
            return;
        // Squared distance from Q to the box, which spares distant points the costlier foot
        // search. A point 3 beyond the box in x and 4 beyond it in y gives 25 and still passes for
        // radius 5; a coordinate within the box's range adds nothing.
        double b2 = 0.0;
        for (int i = 0; i < 3; ++i) {
            double e = 0.0;
            if (Q[i] < box->min[i])
                e = box->min[i] - Q[i];
            else if (Q[i] > box->max[i])
                e = Q[i] - box->max[i];
            b2 += e * e;
        }
        if (!(b2 <= r2))
            return;
        double t = 0.0;
        int err = 0;
        const int found = ks_cls_nrm_crv(crv, Q, E, &t, &err);
        if (err) {
            failed = true;
            return;
        }
        if (!found)
            return;
        double F[3];
        if (ks_eval1_0(t, crv, F) < 0) {
            failed = true;
            return;
        }
        // Being near the box does not mean being near the curve, so the distance to the foot
        // itself is tested again.
        const double d = dist3(Q, F);
        if (d <= radius)
            ks_pset_gather_take(g, Q, d);
    });
    // The points taken before the error are discarded, so that a partial gathering cannot pass for
    // a complete one.
    if (failed) {
        g->n = 0;
        return -1;
    }
    return g->n;
}

// ------------------------------------------------------------------ members

namespace {

// A refused allocation after which a step carried on (a cache missed, a
// fallback taken) must not end in a success: the operation then answers
// its fit-failure code.
int refused_fails(const ks_fit::AllocationWatch &watch, int code, int rc)
{
    // Only a success is overridden; a step that has already failed keeps its own code.
    return (rc == 0 && watch.refused()) ? code : rc;
}

} // namespace

// Builds a patch from the points around P, with P as the plane's reference point and N as its
// orientation, and takes the closest point of that patch to P. The result is then checked against
// the normal line, because a closest point on the patch border need not lie straight below P.
extern "C" int pset_pt_normal_at_pt(ks_cp_list *pset, const double *P, const double *N,
                                    double radius, double tol, double fraction, double *P_out,
                                    double *N_out)
{
    ks_fit::AllocationWatch watch;
    if (!ks_pset_usable(pset) || !P || !P_out || !N_out || pset->n < 3)
        return refused_fails(watch, 3, 1);
    ks_pset_gathered g;
    if (ks_pset_gather_pt(pset, P, radius, &g) < 3)
        return refused_fails(watch, 3, 1);
    ks_surface *plane = nullptr, *patch = nullptr;
    const int lp = local_patch(&g, P, N, tol, fraction, &plane, &patch);
    free_srf(&plane);
    // The codes 1 and 2 of local_patch become this function's 2 and 3.
    if (lp != 0)
        return refused_fails(watch, 3, lp == 1 ? 2 : 3);
    int rc = 0;
    double uv[2] = {0.0, 0.0};
    int err = 0;
    if (ks_cls_pt_srf(patch, P, uv, &err) != 1 || err ||
        ks_eval2_0normal(uv[0], uv[1], patch, 1, P_out, N_out) < 0) {
        rc = 4;
    } else {
        const double w[3] = {P[0] - P_out[0], P[1] - P_out[1], P[2] - P_out[2]};
        double c[3];
        // For a unit normal the length of w x N_out is the sideways offset of P from the normal
        // line. With w = (0.0005, 0, 2) and normal (0, 0, 1) it is 0.0005, which is accepted: the
        // height of 2 does not count. An offset of 0.002 gives code 3, with P_out and N_out
        // already filled in.
        cross3(w, N_out, c);
        if (!(std::sqrt(dot3(c, c)) < kNormalLineTol))
            rc = 3;
    }
    free_srf(&patch);
    return refused_fails(watch, 3, rc);
}

// Gathers along the whole curve, fits one patch without a preferred orientation and intersects the
// curve with it. A failed gathering answers -1, which falls under the same test as too few points
// and gives code 1.
extern "C" int pset_pt_normal_at_crv(ks_cp_list *pset, ks_curve *crv, double radius, double tol,
                                     double fraction, double *P_out, double *N_out)
{
    ks_fit::AllocationWatch watch;
    if (!ks_pset_usable(pset) || !crv || !P_out || !N_out || pset->n < 3)
        return refused_fails(watch, 2, 1);
    ks_pset_gathered g;
    if (ks_pset_gather_crv(pset, crv, radius, &g) < 3)
        return refused_fails(watch, 2, 1);
    ks_surface *plane = nullptr, *patch = nullptr;
    const int lp = local_patch(&g, nullptr, nullptr, tol, fraction, &plane, &patch);
    free_srf(&plane);
    if (lp != 0)
        return refused_fails(watch, 2, lp == 1 ? 4 : 2);
    // Code 3 stands until a crossing, the curve's tangent there and the patch normal have all been
    // obtained.
    int rc = 3;
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(crv, patch, tol, nullptr);
    int err = 0;
    if (hdr && ks_x_crv_srf_eps(hdr, &err) >= 0 && !err && hdr->csxd0) {
        // The last point in curve order: the predecessor of the first record.
        const ks_csxd_eps *last = hdr->csxd0->prev ? hdr->csxd0->prev : hdr->csxd0;
        double T[3];
        if (ks_eval1_t(last->t, crv, T) >= 0 &&
            ks_eval2_0normal(last->uv[0], last->uv[1], patch, 1, P_out, N_out) >= 0) {
            // The normal is turned to the side the curve is heading for; when it is exactly
            // perpendicular to the tangent it stays as evaluated.
            if (dot3(N_out, T) < 0.0)
                for (int i = 0; i < 3; ++i)
                    N_out[i] = -N_out[i];
            rc = 0;
        }
    }
    // The crossing records were built on the patch, so they are released before it.
    ks_db_csxh_eps(&hdr);
    free_srf(&patch);
    return refused_fails(watch, 2, rc);
}

// D must have unit length, because the gathering measures distances from the line with it. The
// final step is left to ray_srf_pt_normal, whose failure becomes code 3.
extern "C" int pset_pt_normal_at_ray(ks_cp_list *pset, const double *P, const double *D,
                                     double radius, double tol, double fraction, double *P_out,
                                     double *N_out)
{
    ks_fit::AllocationWatch watch;
    if (!ks_pset_usable(pset) || !P || !D || !P_out || !N_out || pset->n < 3)
        return refused_fails(watch, 2, 1);
    ks_pset_gathered g;
    if (ks_pset_gather_line(pset, P, D, radius, &g) < 3)
        return refused_fails(watch, 2, 1);
    ks_surface *plane = nullptr, *patch = nullptr;
    const int lp = local_patch(&g, nullptr, nullptr, tol, fraction, &plane, &patch);
    free_srf(&plane);
    if (lp != 0)
        return refused_fails(watch, 2, lp == 1 ? 4 : 2);
    const int rc = ray_srf_pt_normal(P, D, patch, tol, P_out, N_out) == 0 ? 0 : 3;
    free_srf(&patch);
    return refused_fails(watch, 2, rc);
}

// Each set gets its own patch near P, and the point of that patch closest to P becomes its
// starting parameter pair. Both patches are then iterated together with the plane through P, and
// the direction comes from the two normals at the common point.
extern "C" int pset_pt_dir_at_pt_dir(ks_cp_list **psets, const double *P, const double *D,
                                     const double *radii, const double *tols,
                                     const double *fractions, double *P_out, double *D_out)
{
    ks_fit::AllocationWatch watch;
    if (!psets || !psets[0] || !psets[1] || !P || !D || !P_out || !D_out)
        return refused_fails(watch, 4, 1);
    if (!ks_pset_usable(psets[0]) || !ks_pset_usable(psets[1]))
        return refused_fails(watch, 4, 1);
    ks_surface *patch[2] = {nullptr, nullptr};
    double uv[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    int rc = 0;
    // Failures leave the loop with a code instead of returning, so that the patches built so far
    // reach the common cleanup at the end.
    for (int k = 0; k < 2 && rc == 0; ++k) {
        ks_pset_gathered g;
        if (psets[k]->n < 3 || ks_pset_gather_pt(psets[k], P, pick_radius(radii, k), &g) < 3) {
            rc = 2;
            break;
        }
        ks_surface *plane = nullptr;
        const int lp = local_patch(&g, P, nullptr, pick_tol(tols, k), pick_fraction(fractions, k),
                                   &plane, &patch[k]);
        free_srf(&plane);
        if (lp != 0) {
            rc = lp == 1 ? 3 : 4;
            break;
        }
        int err = 0;
        if (ks_cls_pt_srf(patch[k], P, uv[k], &err) != 1 || err)
            rc = 5;
    }
    if (rc == 0) {
        double lo[2][2], hi[2][2];
        ks_mmbox box[2];
        double S[2][3], Su[2][3], Sv[2][3], Nrm[2][3];
        ks_srfd sd[2];
        // Both records point at local arrays: uv carries the starting parameters in, and Nrm
        // brings back the normals used for the direction below.
        for (int k = 0; k < 2; ++k) {
            domain_box(patch[k], lo[k], hi[k], &box[k]);
            sd[k].srf = patch[k];
            sd[k].uv = uv[k];
            sd[k].P = S[k];
            sd[k].Su = Su[k];
            sd[k].Sv = Sv[k];
            sd[k].N = Nrm[k];
            sd[k].spt = nullptr;
            sd[k].aux = &box[k];
        }
        if (ks_x_sspl_it(&sd[0], &sd[1], P, D, P_out, KS_tol_dist) <= 0) {
            rc = 6;
        } else {
            // The intersection line lies in both tangent planes and is therefore perpendicular to
            // both normals. Nrm[1] = (0, 0, 1) and Nrm[0] = (1, 0, 0) give (0, 1, 0).
            cross3(Nrm[1], Nrm[0], D_out);
            const double len = std::sqrt(dot3(D_out, D_out));
            // Nearly parallel normals leave no usable direction. The negated test refuses a NaN
            // length as well; P_out has been written by then.
            if (!(len >= KS_tol_mach10)) {
                rc = 6;
            } else {
                // One factor both scales to unit length and orients: with D = (0, -1, 0) the
                // direction (0, 1, 0) is multiplied by -1.
                const double f = dot3(D_out, D) < 0.0 ? -1.0 / len : 1.0 / len;
                for (int i = 0; i < 3; ++i)
                    D_out[i] *= f;
            }
        }
    }
    free_srf(&patch[0]);
    free_srf(&patch[1]);
    return refused_fails(watch, 4, rc);
}

// Works around the projection of P onto the plane: the points are gathered there, the patch is
// fitted, and the iteration looks for the point of the section nearest P. Nq must have unit
// length, since both projections onto the plane rely on it.
extern "C" int pset_pt_dir_in_plane_at_pt_dir(ks_cp_list *pset, const double *Q, const double *Nq,
                                              const double *P, const double *D, double radius,
                                              double tol, double fraction, double *P_out,
                                              double *D_out)
{
    ks_fit::AllocationWatch watch;
    if (!ks_pset_usable(pset) || !Q || !Nq || !P || !P_out)
        return refused_fails(watch, 4, 1);
    // The address of each parameter lets the array helpers serve single values too. A NaN radius
    // comes through unchanged and ends as code 2 in the gathering.
    radius = pick_radius(&radius, 0);
    tol = pick_tol(&tol, 0);
    fraction = pick_fraction(&fraction, 0);
    const double w[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
    // h is the signed height of P above the plane. For Q at the origin, Nq = (0, 0, 1) and P = (1,
    // 2, 5), h is 5 and Pp is (1, 2, 0).
    const double h = dot3(w, Nq);
    const double Pp[3] = {P[0] - h * Nq[0], P[1] - h * Nq[1], P[2] - h * Nq[2]};
    ks_pset_gathered g;
    if (pset->n < 3 || ks_pset_gather_pt(pset, Pp, radius, &g) < 3)
        return refused_fails(watch, 4, 2);
    ks_surface *plane = nullptr, *patch = nullptr;
    const int lp = local_patch(&g, Pp, nullptr, tol, fraction, &plane, &patch);
    free_srf(&plane);
    if (lp != 0)
        return refused_fails(watch, 4, lp == 1 ? 3 : 4);
    double u[2] = {0.0, 0.0}, v[2] = {0.0, 0.0};
    ks_dom_def_srf(patch, u, v);
    // The iteration has this one start, the middle of the patch domain; no other is tried if it
    // fails.
    double uv[2] = {0.5 * (u[0] + u[1]), 0.5 * (v[0] + v[1])};
    double Su[3], Sv[3], Nrm[3];
    ks_srfd sd;
    sd.srf = patch;
    sd.uv = uv;
    sd.P = P_out;
    sd.Su = Su;
    sd.Sv = Sv;
    sd.N = Nrm;
    sd.spt = nullptr;
    sd.aux = nullptr;
    int err = 0;
    int rc = 0;
    // P may be passed unprojected: for points in the plane its height adds the same amount to each
    // squared distance, so the nearest one is the same as for Pp.
    if (ks_d_pt_s_ipl_it2(P, &sd, Q, Nq, KS_tol_dist, &err) < 1 || err) {
        rc = 6;
    } else {
        const double e[3] = {P_out[0] - Q[0], P_out[1] - Q[1], P_out[2] - Q[2]};
        // The iteration stops within a tolerance, so the point may still be slightly off the
        // plane. Removing the remaining height s puts it on the plane, at the cost of an equally
        // small step off the patch.
        const double s = dot3(e, Nq);
        for (int i = 0; i < 3; ++i)
            P_out[i] -= s * Nq[i];
        if (D_out) {
            // The section's tangent is perpendicular to both the plane normal and the patch
            // normal. Where these are parallel it vanishes and a fixed direction is used, which
            // the orientation by D below can still reverse.
            cross3(Nq, Nrm, D_out);
            const double len = std::sqrt(dot3(D_out, D_out));
            if (!(len >= KS_tol_mach)) {
                D_out[0] = 1.0;
                D_out[1] = 0.0;
                D_out[2] = 0.0;
            } else {
                for (int i = 0; i < 3; ++i)
                    D_out[i] /= len;
            }
            if (D && dot3(D_out, D) < 0.0)
                for (int i = 0; i < 3; ++i)
                    D_out[i] = -D_out[i];
        }
    }
    free_srf(&patch);
    return refused_fails(watch, 4, rc);
}

// The starts are tried in a fixed order and the first that converges ends the search, so with
// several crossings the answer is not necessarily the one nearest P.
extern "C" int ray_srf_pt_normal(const double *P, const double *D, ks_surface *srf, double tol,
                                 double *P_out, double *N_out)
{
    if (!P || !D || !srf || !P_out || !N_out || srf->id != KS_SURFACE_ID)
        return 1;
    double lo[2], hi[2];
    ks_mmbox box;
    domain_box(srf, lo, hi, &box);
    // A tol of 0.01 asks for 0.001 as long as that is not below KS_tol_dist. fmax passes over a
    // NaN, so a NaN tol also ends up as KS_tol_dist.
    const double it_tol = std::fmax(0.1 * tol, KS_tol_dist);
    const double starts[5][2] = {{0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1])},
                                 {lo[0], lo[1]},
                                 {hi[0], lo[1]},
                                 {lo[0], hi[1]},
                                 {hi[0], hi[1]}};
    double Su[3], Sv[3];
    for (const auto &st : starts) {
        // Each try works on its own copy of the start, and a failed try may leave values in P_out
        // and N_out.
        double uv[2] = {st[0], st[1]};
        ks_srfd sd;
        sd.srf = srf;
        sd.uv = uv;
        sd.P = P_out;
        sd.Su = Su;
        sd.Sv = Sv;
        sd.N = N_out;
        sd.spt = nullptr;
        sd.aux = &box;
        if (ks_x_srf_ray_it(&sd, P, D, it_tol) > 0) {
            if (dot3(N_out, D) < 0.0)
                for (int i = 0; i < 3; ++i)
                    N_out[i] = -N_out[i];
            return 0;
        }
    }
    return 1;
}
