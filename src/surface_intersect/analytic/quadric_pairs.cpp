// Cone/plane and cylinder/plane intersections traced by generator angle,
// and the pieces every member traced by generator angle shares.
#include "surface_intersect/analytic/quadric_pairs.h"

#include <cmath>
#include <cstring>

#include "curve/conics/conic_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/conics/lines_circles.h"
#include "numerics/sorting.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/angle_rooter.h"
#include "surface_intersect/analytic/knot_curve_crossings.h"
#include "surface_intersect/records/point_array_test.h"
#include "surface_intersect/analytic/quadric_pairs_internal.h"

// -------------------------------------------------- pieces of every member

namespace ks_qp {

// Hands crv (may be null) and the np points over to the header: both or
// neither.  False on refused memory, with the header as it was and crv
// deleted.
bool settle(KS_XSS_3D_HEADER *hdr, ks_curve *crv, const double *pts, int np)
{
    // Everything that can fail comes before the header's points are touched. The new point list is
    // completed first, then the curve is stored, and the last step only relinks cells. Reversing
    // this could leave points in the header after the curve was refused.
    ks_cp_list *fresh = nullptr;
    if (np > 0) {
        fresh = ks_bld_cpl(nullptr, nullptr, 0, 3);
        if (!fresh) {
            ks_db_crv(&crv);
            return false;
        }
        for (int k = 0; k < np; ++k) {
            // The append call gives no status, so a count that has not grown is taken as refused
            // memory. The same test guards each append below.
            const int before = fresh->n;
            ks_cpl_app_pt(fresh, pts + 3 * k, 3);
            if (fresh->n == before) {
                ks_db_cpl(&fresh);
                ks_db_crv(&crv);
                return false;
            }
        }
    }
    if (crv) {
        ks_crvs_list *list = static_cast<ks_crvs_list *>(hdr->x_crvs);
        if (list) {
            const int before = list->n;
            ks_crvl_app_crv(list, crv);
            if (list->n == before) {
                ks_db_cpl(&fresh);
                ks_db_crv(&crv);
                return false;
            }
        } else {
            list = ks_bld_crvl(crv);
            if (!list) {
                ks_db_cpl(&fresh);
                ks_db_crv(&crv);
                return false;
            }
            // From here the list in the header owns crv, and nothing after this point can fail.
            hdr->x_crvs = list;
        }
    }
    if (fresh) {
        ks_cp_list *old = static_cast<ks_cp_list *>(hdr->x_pts);
        if (!old) {
            hdr->x_pts = fresh;
        } else {
            // Move the cells over; nothing is allocated here.
            ks_cpoint *cells = fresh->cp1;
            // The cells are detached before fresh is deleted, otherwise the deletion would take
            // them along while old links to them.
            fresh->cp1 = fresh->cpn = nullptr;
            fresh->n = 0;
            ks_cpl_app_cpt(old, cells);
            ks_cpl_set_n(old);
            ks_db_cpl(&fresh);
        }
    }
    return true;
}

// Line segments between crossing points in angle order: 2 or 4 points in
// pairs; 3 points when one of them is the apex (shared end of two lines).
// 0 points: nothing.  Other counts have no defined pairing: -1 (declined).
// 1 on success, 0 on refused memory.
bool append_bs(ks_curve *crv, ks_spline *bs)
{
    // Takes over bs: it ends up in crv or is deleted. A null bs counts as success with nothing to
    // add, so callers for whom null means failure must test it first.
    if (!bs)
        return true;
    const int before = crv->nbs;
    ks_crv_app_bs(crv, bs);
    if (crv->nbs == before) {
        ks_db_bs(&bs);
        return false;
    }
    return true;
}

// ang runs parallel to pts. Neither array is reordered; the sort delivers point indices in order.
// On 0 or -1 crv stays with the caller, and after 0 it may already hold a segment.
int lines_from_points(const double *pts, const double *ang, int n, const double *apex,
                      ks_curve *crv)
{
    if (n == 0)
        return 1;
    // This test also keeps n within the four slots of order. A single point is declined too.
    if (n != 2 && n != 3 && n != 4)
        return -1;
    int order[4];
    ks_heap_sort_dk(ang, order, n);
    int pair[4][2];
    int npair = 0;
    // Neighbours in angle order form a segment. With angles 0.4, 2.0, 0.4, 2.0 for points 0 to 3,
    // the segments join points 0 and 2, and points 1 and 3.
    if (n == 2 || n == 4) {
        pair[npair][0] = order[0];
        pair[npair++][1] = order[1];
        if (n == 4) {
            pair[npair][0] = order[2];
            pair[npair++][1] = order[3];
        }
    } else {
        if (!apex)
            return -1;
        int at = -1;
        // at is a rank in angle order, not a point index. The limit 1e-12 applies to the squared
        // distance, so a point within 1e-6 of the apex counts as the apex.
        for (int k = 0; k < 3 && at < 0; ++k) {
            const double *P = pts + 3 * order[k];
            const double dd[3] = {P[0] - apex[0], P[1] - apex[1], P[2] - apex[2]};
            if (dot3(dd, dd) <= 1e-12)
                at = k;
        }
        if (at < 0)
            return -1;
        const int o[3] = {order[0], order[1], order[2]};
        // In each case the first segment ends at the apex and the second starts there. With the
        // apex ranked first, the segments are o[1] to o[0] and o[0] to o[2].
        if (at == 0) {
            pair[0][0] = o[1], pair[0][1] = o[0], pair[1][0] = o[0], pair[1][1] = o[2];
        } else if (at == 1) {
            pair[0][0] = o[0], pair[0][1] = o[1], pair[1][0] = o[1], pair[1][1] = o[2];
        } else {
            pair[0][0] = o[0], pair[0][1] = o[2], pair[1][0] = o[2], pair[1][1] = o[1];
        }
        npair = 2;
    }
    for (int k = 0; k < npair; ++k) {
        ks_spline *bs = ks_bs_line_2pt(pts + 3 * pair[k][0], pts + 3 * pair[k][1], 3);
        if (!bs || !append_bs(crv, bs))
            return 0;
    }
    return 1;
}

// Takes over crv whatever the outcome, so the caller must not use or delete it afterwards. Returns
// 1, or 0 with *err = 3 on refused memory.
int settle_curve(KS_XSS_3D_HEADER *hdr, ks_curve *crv, const double *pts, int np, int *err)
{
    crv->form = -1;
    // A curve without splines is not stored. Since settle accepts a null curve, lone points can
    // still be handed over without one.
    if (crv->nbs == 0)
        ks_db_crv(&crv);
    if (!settle(hdr, crv, pts, np)) {
        *err = 3;
        return 0;
    }
    return 1;
}

// Turns the result r of lines_from_points into the caller's answer and takes over crv. 0 becomes
// error 3, while -1 returns 0 with *err unchanged, so a declined pairing can be told from refused
// memory. With no crossing points r is 1 and the empty curve is simply dropped.
int settle_lines(KS_XSS_3D_HEADER *hdr, ks_curve *crv, int r, int *err)
{
    if (r <= 0) {
        ks_db_crv(&crv);
        if (r == 0)
            *err = 3;
        return 0;
    }
    return settle_curve(hdr, crv, nullptr, 0, err);
}

// Fills g with the ends ordered by radius, the unit axis a from small to large end, the apex V and
// the slope k. False for non-finite data, for a height within KS_tol_dist and for nearly equal
// radii, which would put the apex at or near infinity. g may be partly written then.
bool cone_geom(const ks_pro_cne *cn, ConeGeom *g)
{
    // Small end C0 (radius r0 <= r1), large end C1.
    double r0 = cn->r0, r1 = cn->r1;
    std::memcpy(g->C0, cn->centre0, sizeof g->C0);
    std::memcpy(g->C1, cn->centre1, sizeof g->C1);
    if (r0 > r1) {
        std::memcpy(g->C0, cn->centre1, sizeof g->C0);
        std::memcpy(g->C1, cn->centre0, sizeof g->C1);
        r0 = cn->r1, r1 = cn->r0;
    }
    if (!finite3(g->C0) || !finite3(g->C1) || !std::isfinite(r0) || !std::isfinite(r1))
        return false;
    double *a = g->a;
    for (int i = 0; i < 3; ++i)
        a[i] = g->C1[i] - g->C0[i];
    const double h = std::sqrt(dot3(a, a));
    if (h <= KS_tol_dist || r1 - r0 <= KS_tol_dist)
        return false;
    for (int i = 0; i < 3; ++i)
        a[i] /= h;
    // The apex lies where the radius, continued past the small end, reaches zero. With r0 = 1, r1
    // = 3, h = 4 the factor is 12 / -2 = -6, so V is 6 below C1 and 2 below C0.
    for (int i = 0; i < 3; ++i)
        g->V[i] = g->C1[i] + (h * r1 / (r0 - r1)) * a[i];
    g->r0 = r0;
    g->r1 = r1;
    g->h = h;
    // Radius change per unit length going from C1 to C0, thus negative: (1 - 3) / 4 = -0.5 in the
    // example above.
    g->k = (r0 - r1) / h;
    return true;
}

// Sorts and merges ang in place and returns the new count, at least 2. The array needs room for
// count + 1 entries, and for two even when count is 0.
int close_angle_list(double *ang, int count)
{
    ks_heap_sort_d(ang, count);
    int kept = 0;
    // Each angle is compared with the last one kept, not with its direct predecessor. Of 0, 0.6e-7
    // and 1.2e-7 the first and third stay.
    for (int k = 0; k < count; ++k)
        if (kept == 0 || ang[k] > ang[kept - 1] + 1e-7)
            ang[kept++] = ang[k];
    // With no or one distinct angle there is nothing to divide the curve, so the list becomes one
    // full turn, starting at 0 if it was empty.
    if (kept < 2) {
        const double t0 = kept == 1 ? ang[0] : 0.0;
        ang[0] = t0;
        ang[1] = t0 + kTwoPi;
        kept = 2;
    } else if (std::fabs(std::fabs(ang[0] - ang[kept - 1]) - kTwoPi) > 1e-7) {
        // Closes the turn so that the stretch across the atan2 jump becomes a piece as well. The
        // list -3.0, 1.0 gains 3.283, which gives the pieces -3.0 to 1.0 and 1.0 to 3.283. A list
        // already spanning a full turn, such as -pi to pi, is left as it is.
        ang[kept] = ang[0] + kTwoPi;
        ++kept;
    }
    return kept;
}

} // namespace ks_qp

namespace {

using namespace ks_qp;

// The generator runs parallel to the plane closer than this.
const double kParallel = 1e-12;

// Point-and-tangent callbacks of the conic fitter: 0, or 1 when there is no
// point at t (the fitter then gives up on the piece).
int cne_pln_pcrv(double t, void *data, double *P, double *T)
{
    const ks_xqq_data *d = static_cast<const ks_xqq_data *>(data);
    double Q[3];
    if (!ks_cne_pln_pcrv_Q(t, d, Q))
        return 1;
    if (P)
        std::memcpy(P, Q, sizeof Q);
    // Q has just passed the same parallel test that dQ makes, so here only a vanishing derivative
    // can keep dQ from delivering a unit tangent.
    if (T)
        ks_cne_pln_pcrv_dQ(t, d, T, nullptr);
    return 0;
}

int cyl_pln_pcrv(double t, void *data, double *P, double *T)
{
    const ks_xqq_data *d = static_cast<const ks_xqq_data *>(data);
    double Q[3];
    if (!ks_cyl_pln_pcrv_Q(t, d, Q))
        return 1;
    if (P)
        std::memcpy(P, Q, sizeof Q);
    if (T)
        ks_cyl_pln_pcrv_dQ(t, d, T, nullptr);
    return 0;
}

// ------------------------------------------------------ the shared scheme

typedef int (*point_fn)(double, const ks_xqq_data *, double *);
typedef void (*theta_fn)(const ks_xqq_data *, const double *, int, double *, int *);

// What differs between the cone and the cylinder case, so that trace can serve both. Q, theta and
// fit must use the same angle convention and belong to the surface that gen_type names, because
// on_both picks its test by gen_type.
struct Member {
    ks_surface *gen;  // the cone or the cylinder
    ks_surface *pln;  // the plane
    int gen_type;     // 2 cylinder, 3 cone
    point_fn Q;
    theta_fn theta;
    ks_conic_pcrv_fn fit;
};

// Whether P lies on both bounded surfaces within 1e-7.
bool on_both(const Member &m, const double *P, int *err)
{
    // Each test gets its own copy of P, so nothing it does to its argument reaches the caller or
    // the other test. False can also mean failure, hence callers look at *err before using the
    // result.
    double X[3] = {P[0], P[1], P[2]};
    double u = 0.0, v = 0.0;
    const int onG = m.gen_type == 3 ? ks_pnt_on_cne(m.gen, X, &u, &v, 1e-7, err)
                                    : ks_pnt_on_cyl(m.gen, X, &u, &v, 1e-7, err);
    if (*err || !onG)
        return false;
    double Y[3] = {P[0], P[1], P[2]};
    const int onP = ks_pnt_on_pln(m.pln, Y, &u, &v, 1e-7, err);
    return !*err && onP;
}

// Steps shared by the plane members once the data record is set up.
// line_case: the configuration gives straight lines (apex, when not null,
// is the shared end of a three-point case).
int trace(KS_XSS_3D_HEADER *hdr, const Member &m, ks_xqq_data *d, bool line_case,
          const double *apex, int *err)
{
    // Crossing points with the knot curves become angles. These either pair up into straight lines
    // or divide the turn into pieces, which are tested at their middle and fitted; angles left
    // without a piece may yield lone points. The header is changed only in the final settle step.
    Tables tb;
    const int n = ks_srf_srf_knt_crvs(m.gen, m.pln, tb.knt, err);
    if (*err) {
        *err = (*err == 3) ? 3 : *err;
        return 0;
    }
    // The spare entries are needed by close_angle_list, which may append a closing angle or write
    // two angles when there were none.
    tb.ang = table<double>((size_t)n + 4, &tb.ang_bytes);
    if (!tb.ang) {
        *err = 3;
        return 0;
    }
    int count = 0;
    m.theta(d, tb.knt, n, tb.ang, &count);

    ks_curve *crv = ks_bld_crv(3);
    if (!crv) {
        *err = 3;
        return 0;
    }
    // This must come before close_angle_list, which sorts tb.ang in place and so breaks its
    // correspondence with the points in tb.knt.
    if (line_case) {
        return settle_lines(hdr, crv, lines_from_points(tb.knt, tb.ang, n, apex, crv), err);
    }

    // The angle list: sorted, merged within 1e-7, closed by theta0 + 2 pi.
    const int kept = close_angle_list(tb.ang, count);

    tb.idx = table<int>((size_t)kept, &tb.idx_bytes);
    // Room for two ends of each of at most kept - 1 pieces, then up to kept lone points. The
    // remainder covers the candidate, which is written before it is known to be new.
    tb.pts = table<double>(3 * ((size_t)kept * 3 + 1), &tb.pts_bytes);
    if (!tb.idx || !tb.pts) {
        ks_db_crv(&crv);
        *err = 3;
        return 0;
    }

    // Angles whose point lies on both bounded surfaces.
    int non = 0;
    // tb.idx collects positions in tb.ang, in rising order. Angles whose generator does not meet
    // the plane are passed over.
    for (int j = 0; j < kept; ++j) {
        double P[3];
        if (!m.Q(tb.ang[j], d, P))
            continue;
        const bool on = on_both(m, P, err);
        if (*err) {
            ks_db_crv(&crv);
            return 0;
        }
        if (on)
            tb.idx[non++] = j;
    }

    // Pieces between consecutive on-surface angles whose middle is on both.
    int nend = 0;
    // Both ends being on the surfaces does not prove that the stretch between them is. For
    // on-surface angles 1.0 and 3.0 the point at 2.0 decides between a piece and a gap.
    for (int k = 0; k + 1 < non; ++k) {
        const double ta = tb.ang[tb.idx[k]], tb_ = tb.ang[tb.idx[k + 1]];
        double M[3];
        if (!m.Q(0.5 * (ta + tb_), d, M))
            continue;
        const bool on = on_both(m, M, err);
        if (*err) {
            ks_db_crv(&crv);
            return 0;
        }
        if (!on)
            continue;
        // Fitter errors are kept apart from *err: only 3 ends the trace, any other failure leaves
        // this piece without a spline and the loop goes on.
        int ferr = 0;
        ks_spline *bs = ks_bs_conic_pcrv(ta, tb_, m.fit, d, 3, &ferr);
        if (!bs && ferr == 3) {
            // Refused memory: no partial answer.
            ks_db_crv(&crv);
            *err = 3;
            return 0;
        }
        if (bs) {
            const int before = crv->nbs;
            ks_crv_app_bs(crv, bs);
            if (crv->nbs == before) {
                ks_db_bs(&bs);
                ks_db_crv(&crv);
                *err = 3;
                return 0;
            }
        }
        // The ends are recorded so that the lone point search below recognises them as already
        // covered.
        const double ends[2] = {ta, tb_};
        for (int e = 0; e < 2; ++e) {
            if (!m.Q(ends[e], d, tb.pts + 3 * nend))
                continue;
            // The candidate already sits in slot nend. It is kept by raising the count; otherwise
            // the next candidate overwrites it.
            if (ks_q_new_pt_in_array(tb.pts, nend))
                ++nend;
        }
    }

    // Lone points.
    int nall = nend;
    // Slots below nend hold the piece ends and serve here only for the comparison. The closing
    // angle repeats the point of the first one and is dropped in the same way.
    for (int j = 0; j < kept; ++j) {
        if (!m.Q(tb.ang[j], d, tb.pts + 3 * nall))
            continue;
        const bool on = on_both(m, tb.pts + 3 * nall, err);
        if (*err) {
            ks_db_crv(&crv);
            return 0;
        }
        if (on && ks_q_new_pt_in_array(tb.pts, nall))
            ++nall;
    }

    // Only the slots from nend to nall - 1 are lone points: with nend = 2 and nall = 3 a single
    // point is handed over.
    return settle_curve(hdr, crv, tb.pts + 3 * nend, nall - nend, err);
}

// The plane's frame into d (origin, ez the unit normal).  False when the
// normal is degenerate.
bool plane_frame(const ks_pro_pln *pl, ks_xqq_data *d)
{
    if (!finite3(pl->P0) || !finite3(pl->N))
        return false;
    // The normal goes in first so that it becomes ez. Points of the plane then have third frame
    // coordinate 0, on which both Q functions and the parallel tests rely.
    ks_V_basis_3d(pl->N, d->ez, d->ex, d->ey);
    // A usable ez has squared length 1 and a degenerate one 0, so any limit well between the two
    // separates them.
    if (dot3(d->ez, d->ez) < 0.5)
        return false;
    std::memcpy(d->O, pl->P0, sizeof d->O);
    return true;
}

// Surfaces of the pair in (generator surface, plane) order; false for the
// wrong types.
bool pick(KS_XSS_3D_HEADER *hdr, int swap, int gen_type, ks_surface **gen, ks_surface **pln)
{
    // A non-zero swap means that the cone or cylinder is srfB. On false the outputs may already be
    // set, but they are not a usable pair.
    if (!hdr || !hdr->srfA || !hdr->srfB)
        return false;
    *gen = swap ? hdr->srfB : hdr->srfA;
    *pln = swap ? hdr->srfA : hdr->srfB;
    return ks_get_srf_type(*gen) == gen_type && ks_get_srf_type(*pln) == 1;
}

} // namespace

// ------------------------------------------------------------ apex angles

int ks_cne_theta_spec(const double *V, double f, const double *Y, const double *X,
                      const double *D, double *angles, int *count, double *first,
                      double *second)
{
    // Appends up to four angles behind the *count already present, so the caller must provide that
    // room. Returns the number appended, -2 for bad input, or the negative result of the rooter;
    // in the failing cases *count stays as it was.
    if (!V || !Y || !X || !D || !angles || !count || *count < 0 || !std::isfinite(f) ||
        !finite3(V) || !finite3(Y) || !finite3(X) || !finite3(D))
        return -2;
    const double P[2] = {-dot3(D, V), f * dot3(X, V)};
    const double Q[1] = {f * dot3(Y, V)};
    double buf[12];
    const int r = ks_ssx_rooter(P, 1, Q, 0, buf);
    if (r < 0)
        return r;
    const int k = r > 4 ? 4 : r;
    for (int i = 0; i < k; ++i)
        angles[*count + i] = buf[i];
    // first and second are optional and keep their old values when there are too few roots.
    if (k > 0 && first)
        *first = buf[0];
    if (k > 1 && second)
        *second = buf[1];
    *count += k;
    return k;
}

// -------------------------------------------------------------- cone/plane

int ks_cne_pln_pcrv_Q(double theta, const ks_xqq_data *d, double *P)
{
    double D[3];
    cone_dir(d, theta, D, nullptr);
    if (std::fabs(D[2]) <= kParallel)
        return 0;
    // Solves for third coordinate 0 on the line from the apex av along D: with av[2] = 2 and D[2]
    // = -0.5, lambda is 4. It may be negative, which puts the point on the opposite side of the
    // apex; the bounds of the surfaces are checked by on_both, not here.
    const double lambda = -d->av[2] / D[2];
    const double p[3] = {d->av[0] + lambda * D[0], d->av[1] + lambda * D[1], 0.0};
    from_frame(d, p, P);
    return 1;
}

// Unit tangent of the curve that ks_cne_pln_pcrv_Q traces. Returns 0 and sets *flag to 1 if there
// is none; on success flag is not written, so a caller that reads it must clear it first.
int ks_cne_pln_pcrv_dQ(double theta, const ks_xqq_data *d, double *T, int *flag)
{
    double D[3], dD[3];
    cone_dir(d, theta, D, dD);
    if (std::fabs(D[2]) <= kParallel) {
        if (flag)
            *flag = 1;
        T[0] = T[1] = T[2] = 0.0;
        return 0;
    }
    const double lambda = -d->av[2] / D[2];
    // Quotient rule on lambda = -av[2] / D[2], where only D depends on theta. With av[2] = 2, D[2]
    // = -0.5 and dD[2] = 0.1 this is 0.2 / 0.25 = 0.8.
    const double dl = d->av[2] * dD[2] / (D[2] * D[2]);
    const double tx = dl * D[0] + lambda * dD[0], ty = dl * D[1] + lambda * dD[1];
    for (int i = 0; i < 3; ++i)
        T[i] = tx * d->ex[i] + ty * d->ey[i];
    if (!ks_V_norm(T, 3)) {
        if (flag)
            *flag = 1;
        return 0;
    }
    return 1;
}

void ks_cne_pln_theta(const ks_xqq_data *d, const double *pts, int n, double *angles,
                      int *count)
{
    for (int k = 0; k < n; ++k) {
        double p[3];
        to_frame(d, pts + 3 * k, p);
        const double r[3] = {p[0] - d->av[0], p[1] - d->av[1], p[2] - d->av[2]};
        const double s = dot3(r, d->e1), c = dot3(r, d->e2);
        // At the apex both components vanish and the direction is undefined, so the angle is set
        // to 0. Elsewhere the sine part is measured along e1 and the cosine part along e2.
        angles[k] = (std::fabs(s) < 1e-7 && std::fabs(c) < 1e-7) ? 0.0 : std::atan2(s, c);
    }
    *count = n < 0 ? 0 : n;
}

// Returns 0 with *err = 0 if the pair is not a cone and a plane, or if either is degenerate; *err
// is non-zero only for a real failure. err itself may be null.
int ks_x_cne_pln(KS_XSS_3D_HEADER *hdr, int swap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    Member m{};
    if (!pick(hdr, swap, 3, &m.gen, &m.pln))
        return 0;
    const auto *cn = static_cast<const ks_pro_cne *>(ks_get_srf_pro(m.gen, err));
    if (*err || !cn)
        return 0;
    const auto *pl = static_cast<const ks_pro_pln *>(ks_get_srf_pro(m.pln, err));
    if (*err || !pl)
        return 0;
    m.gen_type = 3;
    m.Q = ks_cne_pln_pcrv_Q;
    m.theta = ks_cne_pln_theta;
    m.fit = cne_pln_pcrv;

    ConeGeom g;
    if (!cone_geom(cn, &g))
        return 0;
    const double *a = g.a, *V = g.V;

    ks_xqq_data d{};
    d.srf0 = hdr->srfA;
    d.srf1 = hdr->srfB;
    d.sign = 1;
    // Must precede the frame conversions below, which need the origin and axes it stores in d.
    if (!plane_frame(pl, &d))
        return 0;
    d.kA = g.k;
    to_frame(&d, V, d.av);
    // The axis is reversed to match the sign of kA: going along -a, the radius changes by k per
    // unit length.
    const double na[3] = {-a[0], -a[1], -a[2]};
    double wf[3];
    dir_to_frame(&d, na, wf);
    ks_V_basis_3d(wf, d.w, d.e1, d.e2);

    // With its apex in the plane, the cone can meet it only in straight generators or in the apex
    // alone, so the crossing points are joined by lines instead of being fitted.
    const bool apex_in_plane = std::fabs(d.av[2]) <= 1e-7;
    return trace(hdr, m, &d, apex_in_plane, V, err);
}

// ---------------------------------------------------------- cylinder/plane

int ks_cyl_pln_pcrv_Q(double theta, const ks_xqq_data *d, double *P)
{
    if (std::fabs(d->w[2]) <= kParallel)
        return 0;
    const double s = std::sin(theta), c = std::cos(theta);
    double q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = d->av[i] + d->R * (s * d->e1[i] + c * d->e2[i]);
    // Slides the point q of the circle around av along the axis until its third coordinate is 0.
    // With q[2] = 3 and w[2] = 0.6, mu is -5.
    const double mu = -q[2] / d->w[2];
    const double p[3] = {q[0] + mu * d->w[0], q[1] + mu * d->w[1], 0.0};
    from_frame(d, p, P);
    return 1;
}

int ks_cyl_pln_pcrv_dQ(double theta, const ks_xqq_data *d, double *T, int *flag)
{
    if (std::fabs(d->w[2]) <= kParallel) {
        if (flag)
            *flag = 1;
        T[0] = T[1] = T[2] = 0.0;
        return 0;
    }
    const double s = std::sin(theta), c = std::cos(theta);
    // Rate of the slide: the derivative of q[2] is R * (c * e1[2] - s * e2[2]), and mu is -q[2] /
    // w[2] with w constant.
    const double dmu = -d->R * (c * d->e1[2] - s * d->e2[2]) / d->w[2];
    const double tx = d->R * (c * d->e1[0] - s * d->e2[0]) + dmu * d->w[0];
    const double ty = d->R * (c * d->e1[1] - s * d->e2[1]) + dmu * d->w[1];
    for (int i = 0; i < 3; ++i)
        T[i] = tx * d->ex[i] + ty * d->ey[i];
    if (!ks_V_norm(T, 3)) {
        if (flag)
            *flag = 1;
        return 0;
    }
    return 1;
}

void ks_cyl_pln_theta(const ks_xqq_data *d, const double *pts, int n, double *angles,
                      int *count)
{
    for (int k = 0; k < n; ++k) {
        double p[3];
        to_frame(d, pts + 3 * k, p);
        const double r[3] = {p[0] - d->av[0], p[1] - d->av[1], p[2] - d->av[2]};
        // Uses the same sine and cosine axes as ks_cyl_pln_pcrv_Q, so a crossing point's angle
        // leads back to that point. No special case as for the apex is needed: points of the
        // cylinder are a full radius away from the axis.
        angles[k] = std::atan2(dot3(r, d->e1), dot3(r, d->e2));
    }
    *count = n < 0 ? 0 : n;
}

int ks_x_cyl_pln(KS_XSS_3D_HEADER *hdr, int swap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    Member m{};
    if (!pick(hdr, swap, 2, &m.gen, &m.pln))
        return 0;
    const auto *cy = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(m.gen, err));
    if (*err || !cy)
        return 0;
    const auto *pl = static_cast<const ks_pro_pln *>(ks_get_srf_pro(m.pln, err));
    if (*err || !pl)
        return 0;
    if (!finite3(cy->centre) || !finite3(cy->axis) || !std::isfinite(cy->radius) ||
        cy->radius <= 0.0)
        return 0;
    m.gen_type = 2;
    m.Q = ks_cyl_pln_pcrv_Q;
    m.theta = ks_cyl_pln_theta;
    m.fit = cyl_pln_pcrv;

    ks_xqq_data d{};
    d.srf0 = hdr->srfA;
    d.srf1 = hdr->srfB;
    d.sign = 1;
    if (!plane_frame(pl, &d))
        return 0;
    d.R = cy->radius;
    to_frame(&d, cy->centre, d.av);
    double wf[3];
    dir_to_frame(&d, cy->axis, wf);
    ks_V_basis_3d(wf, d.w, d.e1, d.e2);
    // Rejects a zero axis. The cone needs no such test because cone_geom has already normalised
    // its axis.
    if (dot3(d.w, d.w) < 0.5)
        return 0;

    // This limit is wider than kParallel, so whenever the curve is traced by angle,
    // ks_cyl_pln_pcrv_Q has a point at every theta. In the parallel case there is no apex, and
    // three crossing points are declined.
    const bool parallel = std::fabs(d.w[2]) <= 1e-7;
    return trace(hdr, m, &d, parallel, nullptr, err);
}
