// The fitting driver of the multi-surface fillet surfaces.
#include "multi_fillet/fitting/fillet_surface_fit.h"

#include <cmath>
#include <cstring>

#include "curve/forms/spline_reparam.h"
#include "curve_intersect/trees/box_tree.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/previews/msf_preview_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/fitting/piece_joins.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/fitting/section_spline_fit.h"
#include "multi_fillet/fitting/section_spline_fit_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/fitting/surface_transitions.h"
#include "numerics/vector.h"
#include "core/refusal_watch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "surface/knots/surface_degree_elevation.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

// A section's control vector has d + 1 points of three coordinates, and as_msf_fit_srf refuses d
// above 7, so 3 * 8 = 24 is the longest. The stack buffers in estimated_edge_normal rely on this
// bound.
constexpr int kMaxDim = 24;

// Null for a missing member or one without a surface, so callers have to test the result before
// reading degrees or evaluating.
ks_surface *surface_of(const as_msf_multiSrf_srf *m)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    if (!m || as_msf_get_fsrf(m, &f, &s) == 0)
        return nullptr;
    return s;
}

using msf::unit3;

// Working arrays of one fit, one entry per section in list order.
struct Work {
    // Entry count that release passes back for each array, so it has to stay equal to the size the
    // arrays were made with.
    long cap = 0;
    as_msf_xsection **xs = nullptr;
    // Rows point at the sections' own ctrl arrays. The pointer array is freed here, the rows are
    // not, and a row is valid as long as its section is.
    double **X = nullptr;
    double *u = nullptr;
    // Contact code of each section: 2 both sides, 0 side 0 alone, 1 side 1 alone, -1 no contact or
    // left out of the fit.
    int *c = nullptr;
    // Three doubles per section; a zero vector means that no normal was formed.
    double *N0 = nullptr, *N1 = nullptr;
    double *k0 = nullptr, *k1 = nullptr;
    double *knots = nullptr;
    int *counters = nullptr;
    // Index of the last section of each piece in a piecewise fit.
    int *ends = nullptr;
    // Owned splines; an entry stays null when its piece was not fitted.
    ks_spline **pieces = nullptr;
    int *piece_deg = nullptr;
    long piece_cap = 0;
    ~Work() { release(); }
    // The counts are cleared last because the frees above need them. The piece splines go before
    // the array that holds them.
    void release()
    {
        msf::free_array(&xs, cap);
        msf::free_array(&X, cap);
        msf::free_array(&u, cap);
        msf::free_array(&c, cap);
        msf::free_array(&N0, 3 * cap);
        msf::free_array(&N1, 3 * cap);
        msf::free_array(&k0, cap);
        msf::free_array(&k1, cap);
        msf::free_array(&knots, cap);
        msf::free_array(&counters, cap);
        msf::free_array(&ends, cap);
        if (pieces)
            for (long k = 0; k < piece_cap; ++k)
                if (pieces[k])
                    ks_db_bs(&pieces[k]);
        msf::free_array(&pieces, piece_cap);
        msf::free_array(&piece_deg, piece_cap);
        cap = piece_cap = 0;
    }
    // Drops earlier arrays first and sets cap before allocating, so that after a partial failure
    // the destructor still releases what was obtained. Only normals and curvatures are preset to
    // zero, since sections without contact are not written later; the caller fills the other
    // arrays before reading them.
    bool reserve(long n)
    {
        release();
        cap = n;
        xs = msf::new_array<as_msf_xsection *>(n);
        X = msf::new_array<double *>(n);
        u = msf::new_array<double>(n);
        c = msf::new_array<int>(n);
        N0 = msf::new_array<double>(3 * n);
        N1 = msf::new_array<double>(3 * n);
        k0 = msf::new_array<double>(n);
        k1 = msf::new_array<double>(n);
        knots = msf::new_array<double>(n);
        counters = msf::new_array<int>(n);
        ends = msf::new_array<int>(n);
        if (!xs || !X || !u || !c || !N0 || !N1 || !k0 || !k1 || !knots || !counters || !ends)
            return false;
        std::memset(N0, 0, static_cast<size_t>(3 * n) * sizeof(double));
        std::memset(N1, 0, static_cast<size_t>(3 * n) * sizeof(double));
        for (long i = 0; i < n; ++i)
            k0[i] = k1[i] = 0.0;
        return true;
    }
    bool reserve_pieces(long n)
    {
        piece_cap = n;
        pieces = msf::new_array<ks_spline *>(n);
        piece_deg = msf::new_array<int>(n);
        if (!pieces || !piece_deg)
            return false;
        // Pieces may fail to fit, or the loop over them may stop early, and null is how release
        // and the surface assembly recognise those entries.
        for (long k = 0; k < n; ++k) {
            pieces[k] = nullptr;
            piece_deg[k] = 0;
        }
        return true;
    }
};

// Sections in list order; their number.
int list_sections(as_msf_header *hdr, as_msf_xsection **xs, int cap)
{
    if (!hdr->xsections || !hdr->xsections->first)
        return 0;
    as_msf_xsection *x = hdr->xsections->first;
    int n = 0;
    // The walk is bounded by the count and not by a null link, because the list is circular:
    // as_msf_fit_srf reads the last section as first->prev.
    for (; n < hdr->xsections->count && n < cap; ++n, x = x->next)
        xs[n] = x;
    return n;
}

// Length of the polygon through the edge points of successive sections: the first control point of
// each, or with offset_from_end nonzero the last one, which for degree 2 starts at coordinate 6.
// Fewer than two sections give 0.
double polygon_length(as_msf_xsection **xs, int count, int offset_from_end)
{
    double L = 0.0;
    for (int i = 1; i < count; ++i) {
        const double *a = xs[i - 1]->ctrl + (offset_from_end ? 3 * xs[i - 1]->deg : 0);
        const double *b = xs[i]->ctrl + (offset_from_end ? 3 * xs[i]->deg : 0);
        L += msf::dist3(a, b);
    }
    return L;
}

// The largest u degree (and v degree unless iso_mode) of the side surfaces
// touched by sections a .. e - 1, at least 2.
int touched_degree(as_msf_xsection **xs, int a, int e, bool iso_mode)
{
    int p = 2;
    for (int i = a; i < e; ++i)
        for (const as_msf_multiSrf_srf *m : {xs[i]->srf0, xs[i]->srf1}) {
            const ks_surface *s = surface_of(m);
            if (!s)
                continue;
            if (s->mu > p)
                p = s->mu;
            // In iso mode the edge follows a line v = constant, whose degree depends on the u
            // degree alone, so v is left out.
            if (!iso_mode && s->mv > p)
                p = s->mv;
        }
    return p;
}

// The surface whose iso-line v = *iso_v carries the side-0 edge of
// sections a .. e: all touch side 0 on one member at one v.
ks_surface *iso_start_surface(as_msf_xsection **xs, int a, int e, double *iso_v)
{
    // Members are compared by pointer and v values against section a within KS_tol_knot. Here e is
    // included, unlike in touched_degree. *iso_v is written only when all sections agree.
    const as_msf_multiSrf_srf *m = xs[a]->srf0;
    if (!m)
        return nullptr;
    for (int i = a; i <= e; ++i)
        if (xs[i]->srf0 != m || std::fabs(xs[i]->uv0[1] - xs[a]->uv0[1]) > KS_tol_knot)
            return nullptr;
    *iso_v = xs[a]->uv0[1];
    return surface_of(m);
}

// Choices that hold for the whole fit, derived once from the header by as_msf_fit_srf and then
// read by the helpers.
struct Settings {
    int d = 0, n = 0;
    bool one_sided = false, normal_dist = false, angle_on = true;
    double angle = 0.0, v_edge = 0.0, Z = 0.0;
    ks_spline *xse_crv = nullptr;
    // True when the curve was built for this fit and must be freed with it. The tube's arc is
    // borrowed and stays with the tube.
    bool own_xse_crv = false;
    bool copy_normals = false, prof_fix0 = false, prof_fix1 = false;
    int g2_0 = 0, g2_1 = 0;
    bool iso_mode = false;
    ~Settings()
    {
        if (own_xse_crv && xse_crv)
            ks_db_bs(&xse_crv);
    }
};

// Side normal of section x on side s (into N, unit): the rail wall's
// stored direction, the centre minus the contact over the radius, or the
// side member's normal; a fixed profile end takes the normal of the plane
// across the free rail.
void side_normal(as_msf_header *hdr, const Settings &st, const as_msf_xsection *x, int s,
                 double *N)
{
    // The contact is the first control point on side 0 and the last on side 1.
    const double *P = x->ctrl + (s == 0 ? 0 : 3 * x->deg);
    const as_msf_multiSrf_srf *m = s == 0 ? x->srf0 : x->srf1;
    const double *uv = s == 0 ? x->uv0 : x->uv1;
    bool done = false;
    // The first source that applies wins. The member's surface is evaluated only when neither the
    // stored direction nor the centre is usable.
    if (st.copy_normals) {
        std::memcpy(N, x->aux, 3 * sizeof(double));
        done = true;
    } else if (!st.one_sided && hdr->r_mode == 0 && x->r > 0.0) {
        // Here aux holds the centre. With centre (0, 0, 5), contact (3, 0, 1) and r = 5 the normal
        // is (-0.6, 0, 0.8). The test r > 0 above keeps the division defined.
        for (int k = 0; k < 3; ++k)
            N[k] = (x->aux[k] - P[k]) / x->r;
        done = true;
    }
    if (!done) {
        ks_surface *srf = surface_of(m);
        double Q[3];
        if (srf && ks_eval2_0normal(uv[0], uv[1], as_ob(srf), 1, Q, N) >= 0) {
            // The member's flip reverses its surface normal, so that the result follows the
            // member's orientation and not the raw surface's.
            if (m->flip)
                for (int k = 0; k < 3; ++k)
                    N[k] = -N[k];
        } else {
            // A failed evaluation gives the zero vector, which sine_between later reads as
            // perpendicular to any estimate.
            N[0] = N[1] = N[2] = 0.0;
        }
    }
    // This step replaces the normal found above, but only when the rail can be evaluated and the
    // plane is well defined; otherwise the earlier value stands.
    if ((s == 0 && st.prof_fix0) || (s == 1 && st.prof_fix1)) {
        int where = 0;
        double uc, ruv[2], duv[2], d2uv[2], RP[3], D[3], D2[3], RN[3];
        if (as_msf_find_srfRail_u(hdr, s, x->u, &where, &uc, ruv, duv, d2uv, RP, D, D2, RN)) {
            const double *Pn = s == 0 ? x->ctrl + 3 : x->ctrl + 3 * (x->deg - 1);
            double leg[3], W[3], U[3];
            // On both sides the leg runs towards increasing control point index, and together with
            // the rail tangent D it spans the plane whose normal is taken.
            for (int k = 0; k < 3; ++k)
                leg[k] = s == 0 ? Pn[k] - P[k] : P[k] - Pn[k];
            cross(leg, D, W);
            if (unit3(W, U)) {
                // The cross product's sign depends on the direction of the rail, so it is turned
                // to agree with the rail normal RN.
                if (dot(U, RN) < 0.0)
                    for (int k = 0; k < 3; ++k)
                        U[k] = -U[k];
                std::memcpy(N, U, sizeof(U));
            }
        }
    }
}

// Estimated fillet normal at section i's edge on side s: the mean of the
// normals made with the backward and the forward cubic tangents.  False
// when a tangent or normal cannot be formed.
bool estimated_edge_normal(const Settings &st, const Work &w, int count, int i, int s,
                           double *nrm)
{
    const int n = st.n;
    double T[2][kMaxDim];
    for (int dir = 0; dir < 2; ++dir) {
        const int sg = dir == 0 ? -1 : 1;
        const int i1 = i + sg, i2 = i + 2 * sg, i3 = i + 3 * sg;
        // Each direction needs three neighbours, so sections 0 to 2 and the last three have no
        // estimate.
        if (i3 < 0 || i3 > count - 1)
            return false;
        double c1, c2, c3, D[kMaxDim];
        if (as_msf_cubic_deriv_coeffs(w.u[i], w.u[i1], w.u[i2], w.u[i3], &c1, &c2, &c3) != 0)
            return false;
        as_msf_cubic_deriv_estimate(n, c1, c2, c3, w.X[i], w.X[i1], w.X[i2], w.X[i3], D);
        if (!ks_V_unit_eps(D, T[dir], n, KS_tol_mach10))
            return false;
        double along = 0.0;
        // Both tangents should point towards increasing u. The chord to the next section must
        // therefore not run against T, and the chord to the previous section must not run along
        // it; a cubic that turns back between sections is rejected here.
        for (int k = 0; k < n; ++k)
            along += (w.X[i1][k] - w.X[i][k]) * T[dir][k];
        if (sg > 0 ? along < 0.0 : along > 0.0)
            return false;
    }
    double leg[3], blk[2][3];
    const double *Xi = w.X[i];
    if (s == 0 && st.one_sided) {
        double P[3], Tv[3];
        // A section point is a linear combination of the control points, so evaluating the section
        // curve with the tangent T in place of the control vector gives the motion of the edge
        // point along the rail. The same call on Xi gives the leg, the derivative across.
        if (!st.xse_crv || as_msf_xse_eval_with_bs(st.v_edge, st.xse_crv, Xi, P, leg) != 0)
            return false;
        for (int dir = 0; dir < 2; ++dir)
            if (as_msf_xse_eval_with_bs(st.v_edge, st.xse_crv, T[dir], blk[dir], Tv) != 0)
                return false;
    } else {
        // The contact is a control point itself, so its motion is simply its block of T. With n =
        // 9, side 1 uses the block at 6 and the leg runs from there to the control point at 3.
        const int o = s == 0 ? 0 : n - 3;
        for (int k = 0; k < 3; ++k) {
            leg[k] = s == 0 ? Xi[3 + k] - Xi[k] : Xi[n - 6 + k] - Xi[n - 3 + k];
            blk[0][k] = T[0][o + k];
            blk[1][k] = T[1][o + k];
        }
    }
    double a[3], b[3], na[3], nb[3], m[3];
    cross(blk[0], leg, a);
    cross(blk[1], leg, b);
    if (!unit3(a, na) || !unit3(b, nb))
        return false;
    // Two opposite normals cancel to zero, unit3 then fails, and the section is reported as having
    // no estimate.
    for (int k = 0; k < 3; ++k)
        m[k] = 0.5 * (na[k] + nb[k]);
    return unit3(m, nrm);
}

// Expects unit vectors. The absolute value keeps the root defined when rounding puts the cosine
// slightly above 1. Opposite vectors give 0, so the sign of a normal does not matter, and a zero
// vector gives 1.
double sine_between(const double *a, const double *b)
{
    const double c = dot(a, b);
    return std::sqrt(std::fabs(1.0 - c * c));
}

// Interior knots of the first side-0 surface that are simple, inside the
// sections' rail range; their number.
int first_surface_knots(as_msf_header *hdr, double u0, double u1, double *knots, int cap)
{
    const ks_surface *s =
        hdr->multiSrf[0] && hdr->multiSrf[0]->head ? surface_of(hdr->multiSrf[0]->head) : nullptr;
    if (!s || !s->node0)
        return 0;
    int k = 0;
    const ks_snode *prev = s->node0, *nd = s->node0->unext;
    for (int j = 1; j < s->nu && nd && nd->unext; ++j, prev = nd, nd = nd->unext) {
        const ks_snode *next = nd->unext;
        if (!nd->u || !prev->u || !next->u)
            continue;
        // A repeated value is dropped altogether and not reduced to one knot: 0, 0, 0, 0.3, 0.5,
        // 0.5, 1, 1, 1 yields 0.3 alone, provided it lies strictly between u0 and u1.
        if (*nd->u == *prev->u || *nd->u == *next->u)
            continue;
        if (*nd->u > u0 && *nd->u < u1 && k < cap)
            knots[k++] = *nd->u;
    }
    return k;
}

// Modes 0 and 3 look at side 0, mode 1 at side 1 and mode 2 at both; for other modes neither side
// counts.
bool side_counts(int m, int side) { return side == 0 ? (m == 0 || m == 2 || m == 3) : (m == 1 || m == 2); }

// Transition knots accepted under the distance rule; their number.
int transition_knots(as_msf_header *hdr, Work &w, int count, int fit_mode, double fit_tol)
{
    // The mode used for the scan may be replaced by what as_msf_assign_tube_contacts returns, and
    // a negative value skips the scan. The clean-up after the scan runs in either case.
    int m = fit_mode;
    bool split = false;
    ks_box_tr **trees = nullptr;
    int ntrees = 0;
    if (hdr->rail_kind == 1 || hdr->rail_kind == 2) {
        if (fit_mode == 3) {
            // The split changes the header's pieces for the length of the scan, so no return may
            // come before the merge below.
            split = as_msf_split_shared_pieces(hdr) > 0;
        } else if (hdr->rail_kind == 1 && hdr->tube && hdr->tube->u_axis <= -1.0) {
            // The number of trees is taken from the member count before the call, since it is
            // needed later to free the array.
            ntrees = hdr->multiSrf[0] ? hdr->multiSrf[0]->count : 0;
            m = as_msf_assign_tube_contacts(hdr, fit_mode, &trees);
        }
    }
    int accepted = 0;
    if (m >= 0) {
        const double u_last = w.u[count - 1];
        double a = w.u[0];
        for (int i = 1; i <= count - 2; ++i) {
            const as_msf_xsection *p = w.xs[i - 1], *x = w.xs[i];
            // A change counts when both neighbouring sections touch a member on that side and the
            // members differ; gaining or losing contact is no transition.
            const bool t0 = side_counts(m, 0) && p->srf0 && x->srf0 && p->srf0 != x->srf0;
            const bool t1 = side_counts(m, 1) && p->srf1 && x->srf1 && p->srf1 != x->srf1;
            if (!t0 && !t1)
                continue;
            const double t = as_msf_find_transition(hdr, m, 0, KS_tol_dist, w.xs[i - 1], nullptr,
                                                    nullptr);
            // Since a is the last accepted knot, the knots come out strictly increasing and inside
            // the rail. Written as a negation, the test also rejects a parameter that is not a
            // number.
            if (!(t > a && t < u_last))
                continue;
            // Both the stretch from the last accepted knot and the one left to the end must exceed
            // fit_tol. With fit_tol 5, a candidate at distances 4 and 16 is dropped and one at 6
            // and 14 is kept.
            if (as_msf_d_u0_u1_filSrf(hdr, a, t, nullptr, nullptr) > fit_tol &&
                as_msf_d_u0_u1_filSrf(hdr, t, u_last, nullptr, nullptr) > fit_tol) {
                w.knots[accepted++] = t;
                a = t;
            }
        }
    }
    if (split)
        as_msf_merge_shared_pieces(hdr);
    if (trees) {
        for (int k = 0; k < ntrees; ++k)
            if (trees[k])
                ks_spa_tr_del(trees[k]);
        msf::free_array(&trees, ntrees);
    }
    return accepted;
}

// Interior knots of a spline (distinct values); their number.
int interior_knots(const ks_spline *bs, double *knots, int cap)
{
    int k = 0;
    const double *last = bs->node0->t;
    for (const ks_cnode *nd = bs->node0->next; nd && nd != bs->noden; nd = nd->next) {
        // Repeated knots collapse to one value, unlike in first_surface_knots. Knots 0, 0, 0, 1,
        // 1, 2, 3, 3, 3 yield 1 and 2; the end value 3 is kept out by the test against noden.
        if (*nd->t == *last)
            continue;
        last = nd->t;
        if (*nd->t < *bs->noden->t && k < cap)
            knots[k++] = *nd->t;
    }
    return k;
}

// Zero-length spans between repeated knots are not counted. Knots 0, 0, 0, 1, 1, 2, 3, 3, 3 have
// three spans, one more than their interior knots.
int distinct_spans(const ks_spline *bs)
{
    int s = 0;
    for (const ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next)
        if (*nd->next->t > *nd->t)
            ++s;
    return s;
}

// The header's maxima start at -1 and only grow, so over several pieces the worst one remains.
void raise_max(double &m, double v)
{
    if (v > m)
        m = v;
}

// mx holds the side 0 errors in distance, angle and curvature at 0, 1 and 4, and those of side 1
// at 5, 6 and 9. A quantity the fit did not control is not written, so the header keeps its -1 for
// it.
void raise_maxima(as_msf_header *hdr, const Settings &st, const double *mx)
{
    raise_max(hdr->max_dist_err[0], mx[0]);
    if (st.angle_on)
        raise_max(hdr->max_angle_err[0], mx[1]);
    if (!st.one_sided) {
        raise_max(hdr->max_dist_err[1], mx[5]);
        if (st.angle_on)
            raise_max(hdr->max_angle_err[1], mx[6]);
    }
    if (st.g2_0)
        raise_max(hdr->max_curv_err[0], mx[4]);
    if (st.g2_1)
        raise_max(hdr->max_curv_err[1], mx[9]);
}

// The product of the six pairwise differences of four parameters.
double spread4(double a, double b, double c, double d)
{
    // Any two equal parameters make the product zero, so one comparison detects crowding among all
    // four. It scales with the sixth power of the spacing: even steps h give 12 h^6, about 1.2e-5
    // for h = 0.1.
    return std::fabs((b - a) * (c - a) * (d - a) * (c - b) * (d - b) * (d - c));
}

} // namespace

namespace msf {

// Meshes srf and hands the mesh to hdr->filMesh. The surface stays with the caller, who may delete
// it afterwards.
bool preview_mesh(as_msf_header *hdr, ks_surface *srf)
{
    int d = as_msf_deg_from_xsectType(hdr);
    if (d < 0)
        d = 0;
    if (hdr->one_rail == 1 && hdr->rail_kind == 1 && hdr->tube) {
        // Each cap adds one to the degree that sets the mesh count below: degree 2 with one cap
        // gives d = 3, hence 2 * 3 + 1 = 7.
        if (hdr->tube->cap_flag[0])
            ++d;
        if (hdr->tube->cap_flag[1])
            ++d;
    }
    ks_tss_setup *setup = ks_tss_fetch_setup();
    if (!setup)
        return false;
    ks_tss_setup_output_type(setup, 0);
    ks_tss_setup_ini_mesh_isoparam(setup, 3, 1, 0.0, 1, 2 * d + 1, 0.0);
    KS_TSS_MESH *mesh = nullptr;
    ks_tss_face(as_ob(srf), setup, &mesh);
    // The setup goes back before the mesh is tested, so that a failed tessellation returns it too.
    ks_tss_return_setup(&setup);
    if (!mesh)
        return false;
    hdr->filMesh = as_ob(mesh);
    return true;
}

} // namespace msf

// Turns a spline whose points are whole section control vectors into a surface. A surface with the
// right knots and degrees is built from bs and a curve across, and then all its control points are
// overwritten from the blocks of bs. The caller owns the result and keeps bs.
extern "C" ks_surface *as_msf_srf_from_xse_spline(as_msf_header *hdr, ks_spline *bs)
{
    if (!hdr || !bs || bs->rat || bs->dim % 3 != 0 || bs->dim < 6 || bs->dim > kMaxDim)
        return nullptr;
    // A dimension of 9 means three control points across, so d = 2.
    const int n = bs->dim, d = n / 3 - 1;
    ks_spline *vc = nullptr;
    bool pooled = false;
    if (hdr->rail_kind == 1) {
        // The arc and the profile curve below are borrowed from the header; the Bezier of the last
        // branch comes from a pool and has to be given back.
        vc = hdr->tube ? hdr->tube->arc : nullptr;
    } else if (hdr->rail_kind == 3) {
        const ks_crvs_list *pl = hdr->profile ? reinterpret_cast<const ks_crvs_list *>(
                                                    hdr->profile->prof_crvs)
                                              : nullptr;
        if (pl && pl->id == KS_CRVS_LIST_ID && pl->crvs0 && pl->crvs0->crv)
            vc = pl->crvs0->crv->bs0;
    } else {
        vc = ks_Bez_get(d, 0, 0, 3);
        pooled = true;
    }
    if (!vc)
        return nullptr;
    ks_surface *srf = ks_bld_srf_uv_bs(3, bs, vc);
    // Read before the pooled curve is returned, because vc may not be used after that.
    const bool rational = vc->rat != 0;
    if (pooled)
        ks_Bez_ret(&vc);
    if (!srf)
        return nullptr;
    // The blocks copied below are three plain coordinates without a weight, so a rational curve
    // across cannot be represented.
    if (rational) {
        ks_db_srf(&srf);
        return nullptr;
    }
    const bool full_circle = hdr->rail_kind == 1 && hdr->tube &&
                             std::fabs(hdr->tube->ang_end - hdr->tube->ang_start - 360.0) <=
                                 KS_tol_dist;
    // Column j across holds block j of every control vector; a full
    // circle repeats block 0 in its last column so that it closes exactly.
    bool ok = true;
    ks_snode *col = srf->node0;
    int j = 0;
    for (; col && col->Pw && ok; ++j, col = col->vnext) {
        if (j > d) {
            ok = false;
            break;
        }
        const int blk = (full_circle && j == d) ? 0 : j;
        ks_cnode *a = bs->node0;
        ks_snode *nd = col;
        for (; a && a->Pw && nd && nd->Pw; a = a->next, nd = nd->unext)
            std::memcpy(nd->Pw, a->Pw + 3 * blk, 3 * sizeof(double));
        // Both walks must run out together; a leftover on either side means that the rows do not
        // match the spline's control points.
        if ((a && a->Pw) || (nd && nd->Pw))
            ok = false;
    }
    // Exactly d + 1 columns are required, so a curve across with another number of control points
    // than the section is refused.
    if (!ok || j != d + 1) {
        ks_db_srf(&srf);
        return nullptr;
    }
    // The flags are worked out anew because the control points changed after the surface was
    // built. Bit 1 marks a collapsed start and bit 2 a collapsed end, so a surface collapsed only
    // at its u end gets poleu = 2. The form and the box below are renewed for the same reason.
    srf->poleu = srf->polev = 0;
    const int u0 = ks_q_srf_sing(srf, 3), u1 = ks_q_srf_sing(srf, 1);
    const int v0 = ks_q_srf_sing(srf, 0), v1 = ks_q_srf_sing(srf, 2);
    srf->poleu = (u0 ? 1 : 0) | (u1 ? 2 : 0);
    srf->polev = (v0 ? 1 : 0) | (v1 ? 2 : 0);
    ks_set_formuv(srf);
    ks_boxdel(as_ob(srf));
    return srf;
}

// Joins the sections by straight spans along the rail without any fitting, so the surface passes
// through each of them. The caller owns the result.
extern "C" ks_surface *as_msf_linear_xse_srf(as_msf_header *hdr)
{
    if (!hdr || !hdr->xsections || hdr->xsections->count < 2 || !hdr->xsections->first)
        return nullptr;
    const int count = hdr->xsections->count;
    const int d = as_msf_deg_from_xsectType(hdr);
    if (d < 1 || d > 7)
        return nullptr;
    const int n = 3 * (d + 1);
    // Degree 1 with count - 1 spans has count control points, one per section: five sections give
    // four spans. The copy below relies on this to walk the list and the spline in step.
    ks_spline *bs = ks_bld_bs_kn(n, nullptr, nullptr, 0, 1, count - 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    const as_msf_xsection *x = hdr->xsections->first;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, x = x->next)
        std::memcpy(c->Pw, x->ctrl, static_cast<size_t>(n) * sizeof(double));
    ks_surface *srf = as_msf_srf_from_xse_spline(hdr, bs);
    ks_db_bs(&bs);
    return srf;
}

// Returns 1 when a new result was stored, 0 when the header already holds one, and -1 on failure.
// The request is first reduced to a type and starting knots; then either one spline is fitted over
// the whole rail or one per run between breaks, and the splines become surfaces in hdr->filSrfs.
extern "C" int as_msf_fit_srf(as_msf_header *hdr, int fit_type, int fit_mode, double fit_tol,
                              int passes, int max_spans, int deg, int end_tangents, int cont,
                              int *at_limit)
{
    int lim_local = 0;
    if (!at_limit)
        at_limit = &lim_local;
    *at_limit = 0;
    if (!hdr)
        return -1;
    bool preview = false;
    // Type 5 asks for a mesh, so filMesh decides whether it is already done, not filSrfs. It goes
    // on as type 1 to pass the range check and leaves at the preview branch.
    if (fit_type == 5) {
        if (hdr->filMesh)
            return 0;
        preview = true;
        fit_type = 1;
    } else if (hdr->filSrfs) {
        return 0;
    }
    if (passes > 10)
        passes = 10;
    if (fit_type < 0 || fit_type > 4 || !std::isfinite(fit_tol))
        return -1;
    const int count0 = hdr->xsections ? hdr->xsections->count : 0;
    if (count0 < 2 || !hdr->xsections->first)
        return -1;
    // Set up before the work starts, so that later exits can ask refused() about all of it and
    // drop a result built under a refusal.
    ks_mem::RefusalWatch watch;

    Settings st;
    st.d = as_msf_deg_from_xsectType(hdr);
    if (st.d < 1 || st.d > 7)
        return -1;
    st.n = 3 * (st.d + 1);
    const int rk = hdr->rail_kind;
    st.one_sided = rk == 1 || rk == 2;
    st.normal_dist =
        hdr->one_rail == 0 && (!hdr->r_law || (hdr->cenRail && hdr->cenRail->given == 1.0));
    // A tube with u_axis at or below -1 switches angle control off. The tolerance becomes pi, the
    // edge parameter 0, and the angle maxima stay at -1.
    st.angle_on = !(rk == 1 && hdr->tube && hdr->tube->u_axis <= -1.0);
    st.angle = st.angle_on ? hdr->angle_tol : M_PI;
    st.v_edge = (st.angle_on && rk == 1 && hdr->tube) ? hdr->tube->u_axis : 0.0;
    st.copy_normals = rk == 2 && hdr->railWall && hdr->railWall->kind != 2;
    st.prof_fix0 = rk == 3 && hdr->profile &&
                   (hdr->profile->end_cond[0] == 0 || hdr->profile->end_cond[0] == -1);
    st.prof_fix1 = rk == 3 && hdr->profile &&
                   (hdr->profile->end_cond[1] == 0 || hdr->profile->end_cond[1] == -1);
    if (rk == 0 && (hdr->one_rail == 0 || (hdr->one_rail == 1 && hdr->freeRail))) {
        st.g2_0 = as_msf_q_G2_on_this_side(0, hdr->xsect_type);
        st.g2_1 = as_msf_q_G2_on_this_side(1, hdr->xsect_type);
    }
    // One-sided rails touch members on side 0 alone, so mode 1 or a single member leaves no
    // transition to find, and the whole-rail fit is used. Mode 3 is exempt because
    // transition_knots may split shared pieces first.
    if ((rk == 1 || rk == 2) && (fit_type == 2 || fit_type == 3) &&
        (fit_mode == 1 ||
         (fit_mode != 3 && hdr->multiSrf[0] && hdr->multiSrf[0]->count == 1)))
        fit_type = 0;
    // Has to come before the next statement, which turns a degree of 0 into -1, and after the step
    // above, which may have changed the type.
    st.iso_mode = rk == 2 && deg == 0 && fit_type == 3;
    if (deg <= 0)
        deg = -1;
    // With a limit of one span there are no knots to choose, so the pre-pass is skipped and a
    // single span is fitted.
    if ((fit_type == 0 || fit_type == 1) && max_spans == 1) {
        fit_type = 1;
        fit_mode = 1;
    }
    // -1 stands for not measured; raise_maxima replaces it for the quantities the fit controls.
    for (int s = 0; s < 2; ++s)
        hdr->max_dist_err[s] = hdr->max_angle_err[s] = hdr->max_curv_err[s] = -1.0;

    // The linear surface serves only to make the mesh and is deleted here. After a refusal the
    // mesh is dropped too.
    if (preview) {
        ks_surface *srf = as_msf_linear_xse_srf(hdr);
        if (srf) {
            msf::preview_mesh(hdr, srf);
            ks_db_srf(&srf);
        }
        if (hdr->filMesh && watch.refused())
            ks_delete(&hdr->filMesh);
        return hdr->filMesh ? 1 : -1;
    }

    if (rk == 1) {
        st.xse_crv = hdr->tube ? hdr->tube->arc : nullptr;
    } else if (rk == 2) {
        // A straight curve of degree 1 with one span. Its points are zeroed because the evaluation
        // receives the section's control vector as a separate argument.
        st.xse_crv = ks_bld_bs_kn(3, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
        st.own_xse_crv = true;
        if (!st.xse_crv)
            return -1;
        for (ks_cnode *c = st.xse_crv->node0; c && c->Pw; c = c->next)
            c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
    }
    if (st.one_sided && !st.xse_crv)
        return -1;

    // Pieces between surface transitions: sections go in at the
    // transitions and come out again after the fit.
    ks_cp_list *tlist = nullptr, *breaks = nullptr;
    int B = 0;
    bool fell_back = false;
    if (fit_type == 3) {
        // The rail's range is read before sections are inserted; first->prev is the last section
        // of the circular list.
        const double ua = hdr->xsections->first->u, ub = hdr->xsections->first->prev->u;
        const int T = as_msf_insert_transition_xses(hdr, fit_mode, hdr->dist_tol / 10.0, &tlist);
        if (T > 0 && tlist)
            B = as_msf_select_breaks(hdr, T, ua, ub, fit_tol, tlist, &breaks);
        // Without a usable break the inserted sections come out again at once and the fit goes on
        // as type 0 over the whole rail. fell_back records this for the choice of degree below.
        if (B <= 0 || !breaks) {
            if (tlist)
                as_msf_remove_inserted_xses(hdr, tlist);
            ks_db_cpl(&tlist);
            ks_db_cpl(&breaks);
            B = 0;
            fit_type = 0;
            fell_back = true;
        }
    }
    // Has to run on each way out once sections were inserted, or they stay in the header.
    // Afterwards w.xs and w.X may refer to removed sections and must not be read.
    const auto restore_sections = [&]() {
        if (tlist)
            as_msf_remove_inserted_xses(hdr, tlist);
        ks_db_cpl(&tlist);
        ks_db_cpl(&breaks);
    };

    Work w;
    // Read after the insertion, so the arrays have room for the inserted sections as well.
    const int count = hdr->xsections->count;
    if (!w.reserve(count) || list_sections(hdr, w.xs, count) != count) {
        restore_sections();
        return -1;
    }
    // An automatic degree of a piecewise fit that found no break follows
    // the side surfaces, as its pieces would have.
    if (fell_back && deg < 0)
        deg = touched_degree(w.xs, 0, count - 1, st.iso_mode);
    const int n = st.n;

    // Per-section data.
    for (int i = 0; i < count; ++i) {
        as_msf_xsection *x = w.xs[i];
        w.X[i] = x->ctrl;
        w.u[i] = x->u;
        // Side 0 is tested alone after the case of both, so a section touching side 0 only gets 0,
        // side 1 only gets 1, and neither gets -1.
        w.c[i] = x->srf0 && x->srf1 ? 2 : x->srf0 ? 0 : x->srf1 ? 1 : -1;
        // A stored direction or a fixed profile end gives a normal even without a side member,
        // hence the wider condition.
        if (x->srf0 || st.copy_normals || st.prof_fix0)
            side_normal(hdr, st, x, 0, w.N0 + 3 * i);
        if (!st.one_sided && x->srf1)
            side_normal(hdr, st, x, 1, w.N1 + 3 * i);
    }
    const double len0 = polygon_length(w.xs, count, 0), len1 = polygon_length(w.xs, count, 1);
    // 0.2 percent of the shorter edge: lengths 50 and 40 give 0.08.
    st.Z = 0.002 * (len0 < len1 ? len0 : len1);

    // Sections whose contact normals disagree with the fillet estimated
    // from their neighbours are left out of the fit.
    if (count > 6 && fit_type < 3 && st.angle_on && !st.copy_normals && !st.prof_fix0 &&
        !st.prof_fix1) {
        // With seven sections only the middle one, index 3, has three neighbours on each side. The
        // estimates read positions and parameters, not the codes changed here, so leaving out one
        // section does not affect the next test.
        for (int i = 3; i <= count - 4; ++i) {
            double e[3];
            if ((w.c[i] == 0 || w.c[i] == 2) && estimated_edge_normal(st, w, count, i, 0, e) &&
                sine_between(e, w.N0 + 3 * i) > 2.0 * st.angle)
                w.c[i] = -1;
            // Side 1 tolerates five times as much as side 0: with an angle of 0.01, a sine above
            // 0.02 excludes on side 0 and above 0.1 on side 1. A section already excluded by side
            // 0 is not tested again.
            if (!st.one_sided && (w.c[i] == 1 || w.c[i] == 2) &&
                estimated_edge_normal(st, w, count, i, 1, e) &&
                sine_between(e, w.N1 + 3 * i) > 10.0 * st.angle)
                w.c[i] = -1;
        }
    }

    // Target curvatures across the rail on curvature-continuous sides.
    for (int s = 0; s < 2; ++s) {
        if (!(s == 0 ? st.g2_0 : st.g2_1))
            continue;
        for (int i = 0; i < count; ++i) {
            const int ci = w.c[i];
            // Sections left out above get no target, and their curvature stays 0.
            if (!(s == 0 ? (ci == 0 || ci == 2) : (ci == 1 || ci == 2)))
                continue;
            as_msf_xsection *x = w.xs[i];
            ks_surface *srf = surface_of(s == 0 ? x->srf0 : x->srf1);
            const double *N = (s == 0 ? w.N0 : w.N1) + 3 * i;
            const double *uv = s == 0 ? x->uv0 : x->uv1;
            double W[3];
            // W is the direction across the rail in which the curvature is taken. With a free rail
            // it is perpendicular to normal and rail tangent; otherwise it runs from the
            // neighbouring control point to the contact.
            if (hdr->one_rail == 1 && hdr->freeRail) {
                double P[3] = {0, 0, 0}, T[3] = {0, 0, 0};
                as_msf_eval_freeRail(hdr, w.u[i], s, P, T);
                cross(N, T, W);
            } else {
                const double *A = x->ctrl + (s == 0 ? 0 : 3 * x->deg);
                const double *Bp = x->ctrl + (s == 0 ? 3 : 3 * (x->deg - 1));
                for (int k = 0; k < 3; ++k)
                    W[k] = A[k] - Bp[k];
            }
            double k = 0.0;
            // A missing surface or a failed evaluation leaves the preset 0 as the target.
            if (srf && as_msf_srf_kN_ortho_rail(srf, uv[0], uv[1], N, W, &k) == 0)
                (s == 0 ? w.k0 : w.k1)[i] = k;
        }
    }

    // Initial knots.
    int s0 = 1, nknots = 0;
    // s0 is the number of spans to start with. Where explicit knots are given it is one more than
    // their number.
    if (fit_type == 4) {
        nknots = first_surface_knots(hdr, w.u[0], w.u[count - 1], w.knots, count);
        s0 = nknots + 1;
    } else if (fit_type == 1) {
        // For type 1 the mode is itself the span count, cut to a positive limit: mode 8 with
        // max_spans 5 starts with 5.
        s0 = fit_mode;
        if (max_spans > 0 && max_spans < s0)
            s0 = max_spans;
    } else if (fit_type == 2) {
        nknots = transition_knots(hdr, w, count, fit_mode, fit_tol);
        s0 = nknots + 1;
        // Without an accepted transition the type becomes 0, which is why the next test is a
        // separate if and not another branch.
        if (nknots == 0)
            fit_type = 0;
    }
    if (fit_type == 0) {
        // A degree-1 pre-pass chooses where the knots go.
        const double fac = deg > 0 ? deg : 2.0;
        // The pre-pass tolerance grows with edge length and degree, is at least fac * dist_tol
        // before the caps, and is capped by a quarter radius and 5 Z. Edges 50 and 40, automatic
        // degree, dist_tol 0.01 and radius 10 give 90 * 0.005 * 2 = 0.9; 2.5 does not cut it, but
        // 5 * 0.08 does, so t_pre is 0.4.
        double big = (len0 + len1) * 0.005 * fac;
        if (fac * hdr->dist_tol > big)
            big = fac * hdr->dist_tol;
        if (!st.one_sided && hdr->radius > 0.0 && hdr->radius / 4.0 < big)
            big = hdr->radius / 4.0;
        const double t_pre = big < 5.0 * st.Z ? big : 5.0 * st.Z;
        // Only its knots are read: its checks need no more than each
        // span's verdict.
        double mx[10];
        int lim = 0;
        ks_spline *pre = msf::fit_xse_spline_below(
            hdr, nullptr, 0.0, st.normal_dist, n, 1, count, 0, count - 1, -1, -1, 1, w.X, w.N0,
            st.one_sided ? nullptr : w.N1, 0, 0, nullptr, nullptr, st.one_sided, st.v_edge,
            st.xse_crv, w.u, w.c, t_pre, M_PI, st.Z, 0.0, 1, nullptr, 7, max_spans, 0, nullptr, mx,
            nullptr, &lim, 0, nullptr, true);
        // If the pre-pass fails, the real fit starts from a single span without given knots.
        nknots = 0;
        s0 = 1;
        if (pre) {
            nknots = interior_knots(pre, w.knots, count);
            s0 = nknots + 1;
            ks_db_bs(&pre);
        }
    }

    const int start_mode = end_tangents ? 1 : -1, end_mode = end_tangents ? 0 : -1;
    if (fit_type == 3) {
        // One piece per run between breaks, joined at the seams.
        const bool closed = as_msf_q_closed(hdr) == 3;
        int nb = 0;
        // The breaks come as pairs of points, and the first of each pair carries the index of the
        // section that ends a piece. With B = 2, points 0 and 2 fill ends[0] and ends[1].
        for (const ks_cpoint *p = breaks->cp1; p && nb < 2 * B; p = p->next, ++nb)
            if (nb % 2 == 0)
                w.ends[nb / 2] = static_cast<int>(p->P[0]);
        const int pieces = B + 1;
        if (!w.reserve_pieces(pieces)) {
            restore_sections();
            return -1;
        }
        const double ufirst = w.u[0], ulast = w.u[count - 1];
        // Handed from one piece's fit to the next, so it lives outside the loop; the cleared flag
        // marks that nothing is carried yet.
        as_msf_tangent_carry carry;
        carry.flag = 0;
        int a = 0, prev = -1, first = -1;
        for (int j = 0; j < pieces; ++j) {
            if (as_msf_check_abort())
                break;
            int e = j < B ? w.ends[j] : count - 1;
            if (e > count - 1)
                e = count - 1;
            // Pieces share no section: with 12 sections and an end at 5 they cover 0 to 5 and 6 to
            // 11, and joining closes the gap.
            const int N = e - a + 1;
            const bool automatic = deg < 0;
            int p = automatic ? touched_degree(w.xs, a, e, st.iso_mode) : (deg > 2 ? deg : 2);
            int sm = -1, em = -1;
            // An end tangent is asked for only in a piece of at least nine sections, and only
            // where the four alternate sections used for the check are spread enough in u.
            if (end_tangents && N > 8) {
                if (spread4(w.u[a], w.u[a + 2], w.u[a + 4], w.u[a + 6]) > KS_tol_mach10)
                    sm = 1;
                if (spread4(w.u[e - 6], w.u[e - 4], w.u[e - 2], w.u[e]) > KS_tol_mach10)
                    em = 0;
            }
            double iso_v = 0.0;
            ks_surface *iso = st.iso_mode && N > 1 ? iso_start_surface(w.xs, a, e, &iso_v) : nullptr;
            double o = st.Z;
            if (std::fabs(ulast - ufirst) > KS_tol_mach10) {
                // The piece gets the share of Z that matches its part of the parameter range, held
                // between dist_tol and Z: with Z = 0.08 a quarter of the range gives 0.02, raised
                // to 0.03 if dist_tol is 0.03. The lower bound is applied last and so wins.
                o = st.Z * (w.u[e] - w.u[a]) / (ulast - ufirst);
                if (o > st.Z)
                    o = st.Z;
                if (o < hdr->dist_tol)
                    o = hdr->dist_tol;
            }
            double mx[10];
            int lim = 0;
            // A piece of one section cannot be fitted and stays null.
            ks_spline *bs = e > a ? as_msf_fit_xse_spline(
                                        hdr, iso, iso_v, st.normal_dist, n, p, count, a, e, sm, em,
                                        2, w.X, w.N0, st.one_sided ? nullptr : w.N1, st.g2_0,
                                        st.g2_1, w.k0, w.k1, st.one_sided, st.v_edge, st.xse_crv,
                                        w.u, w.c, hdr->dist_tol, st.angle, o, 0.2, 1, nullptr,
                                        passes, max_spans, 0, nullptr, mx, &carry, &lim)
                                  : nullptr;
            if (bs) {
                // prev is the last piece that was fitted, so a skipped piece in between does not
                // stop the join.
                if (prev >= 0)
                    as_msf_join_pieces(cont, hdr, a, w.pieces[prev], bs);
                w.pieces[j] = bs;
                w.piece_deg[j] = p;
                raise_maxima(hdr, st, mx);
                if (lim)
                    *at_limit = 1;
                if (first < 0)
                    first = j;
                prev = j;
                // On a closed rail the last piece also meets the first. The first is moved to
                // begin where the last ends, for example from 0..2 to 10..12, so that the join
                // sees consecutive parameters, and is then moved back. A lone piece is not joined
                // to itself.
                if (j == pieces - 1 && closed && first != j) {
                    ks_spline *F = w.pieces[first];
                    const double f0 = *F->node0->t, f1 = *F->noden->t, g = *bs->noden->t;
                    ks_bs_chv_ln(F, g, g + (f1 - f0));
                    as_msf_join_pieces(cont, hdr, 0, bs, F);
                    ks_bs_chv_ln(F, f0, f1);
                }
            }
            a = e + 1;
            if (a > count - 1)
                break;
        }
        // The sections are no longer needed, as the steps below use only the splines and their
        // degrees.
        restore_sections();
        if (as_msf_check_abort() || watch.refused()) {
            ks_db_srfl(&hdr->filSrfs);
            return -1;
        }
        bool ok = true;
        for (int j = 0; j < pieces && ok; ++j) {
            if (!w.pieces[j])
                continue;
            ks_surface *srf = as_msf_srf_from_xse_spline(hdr, w.pieces[j]);
            // A spline may come back with a lower degree than its piece asked for, so the surface
            // is raised in u until it matches. A failed step deletes the surface, and the code
            // counts on that clearing srf to end the loop and reach the failure branch.
            while (srf && srf->mu < w.piece_deg[j])
                if (ks_srf_deg_up(srf, 0) != 0)
                    ks_db_srf(&srf);
            if (!srf) {
                ok = false;
                break;
            }
            if (!hdr->filSrfs) {
                hdr->filSrfs = ks_bld_srfl(srf);
                if (!hdr->filSrfs) {
                    ks_db_srf(&srf);
                    ok = false;
                }
            } else {
                const int before = hdr->filSrfs->n;
                ks_srfl_app_srf(hdr->filSrfs, srf);
                // An unchanged count is the sign that the list did not take the surface, which
                // then still has to be freed here.
                if (hdr->filSrfs->n == before) {
                    ks_db_srf(&srf);
                    ok = false;
                }
            }
        }
        // All or nothing: one failed surface discards the list, so the header is not left with
        // part of the fillet.
        if (!ok || watch.refused())
            ks_db_srfl(&hdr->filSrfs);
        return hdr->filSrfs ? 1 : -1;
    }

    // One piece for the whole rail.
    const int p = deg > 2 ? deg : 2;
    double iso_v = 0.0;
    ks_surface *iso = st.iso_mode ? iso_start_surface(w.xs, 0, count - 1, &iso_v) : nullptr;
    // Only transition knots are handled interval by interval; each of the s0 intervals starts with
    // a count of one span.
    const bool per_interval = fit_type == 2 && s0 >= 1 && nknots > 0 && max_spans >= 1;
    if (per_interval)
        for (int k = 0; k < s0 && k < count; ++k)
            w.counters[k] = 1;
    double mx[10];
    int lim = 0;
    ks_spline *bs = as_msf_fit_xse_spline(
        hdr, iso, iso_v, st.normal_dist, n, p, count, 0, count - 1, start_mode, end_mode, 1, w.X,
        w.N0, st.one_sided ? nullptr : w.N1, st.g2_0, st.g2_1, w.k0, w.k1, st.one_sided, st.v_edge,
        st.xse_crv, w.u, w.c, hdr->dist_tol, st.angle, st.Z, 0.2, s0, nknots > 0 ? w.knots : nullptr,
        passes, max_spans, per_interval ? 1 : 0, per_interval ? w.counters : nullptr, mx, nullptr,
        &lim);
    // Exactly s0 spans means that the fit held with the pre-pass knots and added none, so a search
    // from one span upwards may find a shorter answer.
    if (bs && fit_type == 0 && s0 > 1 && distinct_spans(bs) == s0) {
        // Fewer spans may do as well from one span up.  Only fewer than s0
        // are taken, so that fit stops once it reaches s0 (the parameters
        // it corrects in w.u are not read after it).
        double mx2[10];
        int lim2 = 0;
        bool abandoned = false;
        ks_spline *b2 = msf::fit_xse_spline_below(
            hdr, iso, iso_v, st.normal_dist, n, p, count, 0, count - 1, start_mode, end_mode, 1,
            w.X, w.N0, st.one_sided ? nullptr : w.N1, st.g2_0, st.g2_1, w.k0, w.k1, st.one_sided,
            st.v_edge, st.xse_crv, w.u, w.c, hdr->dist_tol, st.angle, st.Z, 0.2, 1, nullptr,
            passes, s0, 0, nullptr, mx2, nullptr, &lim2, s0, &abandoned, false);
        // The second spline must have fewer spans and meet distance and angle on both sides: with
        // s0 = 5, one of three spans within tolerance replaces the first. Its errors and limit
        // flag are taken over with it, so the header reports the spline that was kept.
        if (b2 && distinct_spans(b2) < s0 && mx2[0] < hdr->dist_tol && mx2[5] < hdr->dist_tol &&
            mx2[1] < st.angle && mx2[6] < st.angle) {
            ks_db_bs(&bs);
            bs = b2;
            std::memcpy(mx, mx2, sizeof(mx));
            lim = lim2;
        } else if (b2) {
            ks_db_bs(&b2);
        }
    }
    if (!bs || watch.refused()) {
        if (bs)
            ks_db_bs(&bs);
        return -1;
    }
    ks_surface *srf = as_msf_srf_from_xse_spline(hdr, bs);
    ks_db_bs(&bs);
    if (srf) {
        // The list takes the surface; if it cannot be made, the surface is still owned here and is
        // freed.
        hdr->filSrfs = ks_bld_srfl(srf);
        if (!hdr->filSrfs)
            ks_db_srf(&srf);
    }
    if (hdr->filSrfs && watch.refused())
        ks_db_srfl(&hdr->filSrfs);
    if (!hdr->filSrfs)
        return -1;
    // Recorded only once a surface is stored, so a failed whole-rail fit leaves the maxima at -1.
    raise_maxima(hdr, st, mx);
    if (lim)
        *at_limit = 1;
    return 1;
}
