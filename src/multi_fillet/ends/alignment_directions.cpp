// Section directions, angle laws and rail pairing of a fillet rebuilt with
// aligned ends.
#include "multi_fillet/ends/alignment_directions.h"

#include <cmath>
#include <cstring>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/rails/free_rail_sync.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/topology/topology_records.h"
#include "surface/editing/sub_surface.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/edits/face_shell_edits.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dist3;
using msf::dot;

// A point cell holds the rail parameter u, the rail point in 1 to 3, the unit section direction in
// 4 to 6 and that direction's frame angle in 7.
constexpr int kPointDim = 8;
// A pair holds the parameters on side 0 and side 1, then point and unit direction on side 0 (2 to
// 7) and the same on side 1 (8 to 13).
constexpr int kPairDim = 14;
// A face edge closer than this to the rail direction gives no direction.
const double kEdgeCos = std::cos(0.17453292519943295);

// Scales v in place. A vector that is too short or not finite is left as it was and answers false,
// so callers can treat a missing direction as a failure.
bool unit(double *v)
{
    const double n = std::sqrt(dot(v, v));
    if (!(n > KS_tol_mach10) || !std::isfinite(n))
        return false;
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
    return true;
}

void sub(const double *a, const double *b, double *c)
{
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

// The moving frame at a rail point: P the point, T the unit rail tangent, N the unit normal and X
// = N x T, which points across the rail within the tangent plane.
struct Frame {
    double P[3], T[3], N[3], X[3];
};

bool frame(as_msf_header *T, int side, double u, Frame &f)
{
    if (as_msf_align_frame(T, side, u, f.P, f.T, f.N) != 0)
        return false;
    cross(f.N, f.T, f.X);
    return unit(f.X);
}

// Angles run from T towards X, in -pi to pi: a direction along the rail gives 0 and one along X
// gives pi/2. A part of D along N does not change the result.
double frame_angle(const Frame &f, const double *D) { return std::atan2(dot(D, f.X), dot(D, f.T)); }

as_msf_freeRail_piece *pieces(as_msf_header *T, int side)
{
    if (!T || !T->freeRail)
        return nullptr;
    return side == 0 ? T->freeRail->pieces0 : T->freeRail->pieces1;
}

// The rail range of side: its first piece's start to its last piece's end.
bool rail_range(as_msf_header *T, int side, double r[2])
{
    as_msf_freeRail_piece *p = pieces(T, side);
    // The pieces form a ring, so the one before the first is the last and no walk is needed to
    // find the rail's end.
    if (!p || !p->pcrv || !p->prev->pcrv)
        return false;
    double d0[2], d1[2];
    if (ks::curve_domain(as_ob(p->pcrv), d0) < 0 || ks::curve_domain(as_ob(p->prev->pcrv), d1) < 0)
        return false;
    r[0] = d0[0];
    r[1] = d1[1];
    return r[0] < r[1];
}

double law_value(ks_spline *law, double u)
{
    // A missing law counts as zero. As the pairing laws are relative to the chord, a side without
    // a law takes the chord's own direction. Parameters past the law's ends take the end value.
    if (!law)
        return 0.0;
    double d[2];
    if (ks_domain(as_ob(law), d) < 0)
        return 0.0;
    u = std::fmin(std::fmax(u, d[0]), d[1]);
    double v = 0.0;
    if (ks_eval1_0(u, as_ob(law), &v) < 0)
        return 0.0;
    return v;
}

ks_spline *law_of(as_msf_header *T, int side)
{
    ks_ob *o = side == 0 ? T->freeRail->align_law0 : T->freeRail->align_law1;
    return reinterpret_cast<ks_spline *>(o);
}

void free_ob(ks_ob **o)
{
    if (*o)
        ks_delete(o);
    *o = nullptr;
}

void free_list(ks_cp_list **l)
{
    ks_ob *o = as_ob(*l);
    free_ob(&o);
    *l = nullptr;
}

ks_cpoint *cell_at(ks_cp_list *l, int i)
{
    ks_cpoint *c = l->cp1;
    for (int k = 0; k < i && c; ++k)
        c = c->next;
    return c;
}

bool append(ks_cp_list *l, const double *v)
{
    const int n = l->n;
    // The call's outcome is read from the count, which must have gone up by one.
    ks_cpl_app_pt(l, v, l->dim);
    return l->n == n + 1;
}

// Inserts a cell holding v before `before` (null: at the end).
bool insert_before(ks_cp_list *l, ks_cpoint *before, const double *v)
{
    if (!before)
        return append(l, v);
    ks_cpoint *c = ks_bld_cpt(before, before->prev, l->dim);
    if (!c)
        return false;
    std::memcpy(c->P, v, sizeof(double) * static_cast<size_t>(l->dim));
    // A new first cell moves the list's head. The tail needs no care here, because the new cell
    // goes in front of an existing one.
    if (before == l->cp1)
        l->cp1 = c;
    ++l->n;
    return true;
}

// Adds an alignment point keeping u ascending; a point within the knot
// tolerance of an existing u is dropped.  False when memory is refused.
bool add_point(ks_cp_list *l, const double *v)
{
    // The first point at a given u wins, so the order in which points are requested matters. With
    // cells at 0 and 10, a point at 4 stops at the cell for 10 and goes in before it; another at 4
    // is then dropped and still counts as success.
    ks_cpoint *c = l->cp1;
    for (; c; c = c->next) {
        if (std::fabs(c->P[0] - v[0]) <= KS_tol_knot)
            return true;
        if (c->P[0] > v[0])
            break;
    }
    return insert_before(l, c, v);
}

bool in_kept(const as_msf_align_data *A, double u)
{
    // Both ends of the kept range belong to it, widened by the knot tolerance, so a point placed
    // exactly at val[0] or val[1] counts as kept in spite of rounding.
    return A && A->flag && u >= A->val[0] - KS_tol_knot && u <= A->val[1] + KS_tol_knot;
}

// ----------------------------------------------------------- face edges

ks_curve *edge_curve(ks_tedge *te) { return te ? ks_edge_of_te(te) : nullptr; }

bool edge_tangent(ks_tedge *te, double t, double L[3])
{
    double P[3];
    ks_curve *c = edge_curve(te);
    return c && ks_eval1_1(t, as_ob(c), P, L) >= 0 && unit(L);
}

// The edge whose direction the rail takes where it meets te at t (3-D
// curve parameter): te itself, or its neighbour at a vertex when that one
// runs more across the rail.  False when the chosen edge runs within 10
// degrees of the rail direction Tr.
bool vertex_rule(ks_tedge *te, double t, const double Tr[3], double tol, ks_tedge **out,
                 double *tout)
{
    ks_curve *c = edge_curve(te);
    double d[2], E[3], V0[3], V1[3], L[3];
    if (!c || ks_domain(as_ob(c), d) < 0 || ks_eval1_0(t, as_ob(c), E) < 0 ||
        ks_eval1_0(d[0], as_ob(c), V0) < 0 || ks_eval1_0(d[1], as_ob(c), V1) < 0)
        return false;
    // The vertex nearer to the contact point is the one whose neighbour may take over. The tangent
    // of te is measured at that vertex, so that both edges are compared at the same place.
    const bool at_end = dist3(E, V1) < dist3(E, V0);
    const double tv = at_end ? d[1] : d[0];
    const double *V = at_end ? V1 : V0;
    if (!edge_tangent(te, tv, L))
        return false;
    *out = te;
    *tout = t;
    // An edge may run either way, so the size of the cosine counts: a smaller value means the edge
    // lies more across the rail.
    double best = std::fabs(dot(L, Tr));
    if (dist3(E, V) <= tol) {
        // The loop runs along the pedge; the 3-D curve's end is the loop
        // end of the edge unless the edge is reversed.
        const bool loop_end = at_end != (te->revedge != 0);
        // For an edge that is not reversed, the curve's end leads to the next edge and its start
        // to the previous one; a reversed edge swaps the two.
        ks_tedge *nb = loop_end ? ks_te_next_true(te) : ks_te_prev_true(te);
        ks_curve *nc = edge_curve(nb);
        double nd[2], L2[3];
        if (nb && nb != te && nc && ks_domain(as_ob(nc), nd) >= 0) {
            const bool nb_start = loop_end; // V is the next edge's loop start
            // The neighbour has the same rule: the next edge is entered at its loop start, which
            // is its curve's first parameter unless that edge is reversed.
            const bool param_start = nb_start != (nb->revedge != 0);
            const double nt = param_start ? nd[0] : nd[1];
            if (edge_tangent(nb, nt, L2) && std::fabs(dot(L2, Tr)) < best) {
                *out = nb;
                *tout = nt;
                best = std::fabs(dot(L2, Tr));
            }
        }
    }
    // The limit is about 0.985. An edge at 45 degrees to the rail gives 0.707 and is used, while
    // one at 5 degrees gives 0.996 and is refused.
    return best <= kEdgeCos;
}

// The direction of the face edge the rail meets at the rail point of
// piece p at uv.  0 found; 1 no usable edge; -1 failure.
int face_edge_direction(as_msf_multiSrf_srf *m, const double uv[2], const double Tr[3],
                        double tol, double D[3])
{
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    as_msf_get_fsrf(m, &face, &srf);
    if (!srf)
        return -1;
    ks_face *temp = nullptr;
    if (!face) {
        // A bare surface needs a face for the edge search. The face is built on a copy because it
        // is deleted at the end, and the member's own surface must outlive it. If the face cannot
        // be made, the copy is still ours to delete.
        ks_ob *copy = ks_copy(as_ob(srf));
        if (!copy)
            return -1;
        temp = ks_face_srf(reinterpret_cast<ks_surface *>(copy));
        if (!temp) {
            ks_delete(&copy);
            return -1;
        }
        face = temp;
    }
    int code = 0, flag = 0;
    double P[3], t = 0, tp = 0, dist = 0;
    ks_tedge *te = nullptr;
    ks_act_pt_face(face, uv, tol, &code, P, &te, &t, &tp, &dist, &flag);
    int r = 1;
    ks_tedge *e = nullptr;
    double te_t = 0;
    // D stays unset unless an edge is near enough, passes the angle limit and has a tangent. Each
    // of those misses answers 1, which the caller may replace with a default direction.
    if (code >= -2 && code <= 2 && te && vertex_rule(te, t, Tr, tol, &e, &te_t) &&
        edge_tangent(e, te_t, D))
        r = 0;
    // The temporary face goes last, because te and the chosen edge belong to it and D had to be
    // computed first.
    if (temp) {
        ks_ob *o = as_ob(temp);
        ks_delete(&o);
    }
    return r;
}

// The existing fillet's cross direction at u on side's edge.
bool kept_direction(as_msf_header *H, int side, double u, const double N[3], double D[3])
{
    if (!H || !H->filSrfs || !H->filSrfs->srfs0)
        return false;
    ks_srfs *cell = H->filSrfs->srfs0;
    ks_srfs *pick = cell;
    // Takes the first surface whose u range reaches u. If u lies past them all, pick is left at
    // the last one and u is clamped into its range below.
    for (ks_srfs *c = cell; c; c = c->next) {
        double dom[4];
        if (!c->srf || ks_domain(as_ob(c->srf), dom) != 0)
            return false;
        pick = c;
        if (u <= dom[2] + KS_tol_knot)
            break;
    }
    double dom[4];
    if (ks_domain(as_ob(pick->srf), dom) != 0)
        return false;
    const double uu = std::fmin(std::fmax(u, dom[0]), dom[2]);
    // The fillet's v runs from side 0 to side 1, so side 0 lies at the start of v and side 1 at
    // its end.
    const double v = side == 0 ? dom[1] : dom[3];
    double P[3], Su[3], Sv[3];
    if (ks_eval2_1(uu, v, as_ob(pick->srf), P, Su, Sv) < 0)
        return false;
    // Sv points from side 0 to side 1. Turning it round on side 1 makes the direction lead from
    // the rail into the fillet on both sides.
    const double s = side == 0 ? 1.0 : -1.0;
    // Taking off the part along N leaves the direction in the tangent plane. With N = (0,0,1) and
    // Sv = (1,0,2), k is 2 and side 0 gets (1,0,0).
    const double k = dot(Sv, N);
    for (int i = 0; i < 3; ++i)
        D[i] = s * (Sv[i] - k * N[i]);
    return unit(D);
}

// The angle in f of the unit chord from f's point to Q.
bool chord_angle(const Frame &f, const double Q[3], double *angle)
{
    double c[3];
    sub(Q, f.P, c);
    // Rails that meet at this point give no chord, and so no angle.
    if (!unit(c))
        return false;
    *angle = frame_angle(f, c);
    return true;
}

struct PointRequest {
    double u;
    // 0 takes a face edge's direction or adds no point, 1 does the same but falls back on the
    // default at a rail end, and 2 goes straight to the default, which exists at rail ends only.
    int type;
    int end; // -1 start, 1 end, 0 interior
};

} // namespace

extern "C" int as_msf_align_frame(as_msf_header *T, int side, double u, double P[3],
                                  double Tn[3], double N[3])
{
    if (!T || !T->freeRail || (side != 0 && side != 1) || !std::isfinite(u))
        return -1;
    int where = 0;
    double uc, uv[2], duv[2], d2uv[2], D2[3];
    // Tn comes back as the rail's first derivative and is made unit below, so its length, the
    // speed along the rail, is lost to callers.
    if (!as_msf_find_srfRail_u(T, side, u, &where, &uc, uv, duv, d2uv, P, Tn, D2, N))
        return -1;
    return unit(Tn) && unit(N) ? 0 : -1;
}

extern "C" int as_msf_align_chord_angle(as_msf_header *T, int side, double u, double *angle)
{
    Frame f, o;
    // Both rails are read at the same u, so the angle depends on how the two sides are
    // parametrised. It changes when side 1 is synchronised again.
    if (!angle || !frame(T, side, u, f) || !frame(T, 1 - side, u, o))
        return -1;
    return chord_angle(f, o.P, angle) ? 0 : -1;
}

extern "C" int as_msf_align_pair_measure(as_msf_header *T, double a, double b, double *measure,
                                         double pair[14])
{
    if (!measure)
        return -1;
    // Each side's frame at its parameter, and the other side's point at
    // the same parameter for the chord.
    Frame f0, f1, o0, o1;
    if (!frame(T, 0, a, f0) || !frame(T, 1, b, f1) || !frame(T, 1, a, o1) ||
        !frame(T, 0, b, o0))
        return -1;
    double c0, c1;
    if (!chord_angle(f0, o1.P, &c0) || !chord_angle(f1, o0.P, &c1))
        return -1;
    // The laws store angles relative to the chord at the side's own parameter, so the chord angle
    // is added back to get an angle in the frame.
    double ang0 = law_value(law_of(T, 0), a) + c0;
    double ang1 = law_value(law_of(T, 1), b) + c1;
    double d10[3], d01[3];
    sub(f1.P, f0.P, d10);
    sub(f0.P, f1.P, d01);
    // The normal is turned towards the other point. X = N x T turns with it, so the angle changes
    // sign too and the direction built from them stays the same: sin(-x) times -X equals sin(x)
    // times X.
    if (dot(d10, f0.N) < 0) {
        for (double &x : f0.N)
            x = -x;
        ang0 = -ang0;
    }
    if (dot(d01, f1.N) < 0) {
        for (double &x : f1.N)
            x = -x;
        ang1 = -ang1;
    }
    double X0[3], X1[3], D0[3], D1[3];
    cross(f0.N, f0.T, X0);
    cross(f1.N, f1.T, X1);
    if (!unit(X0) || !unit(X1))
        return -1;
    for (int i = 0; i < 3; ++i) {
        D0[i] = std::cos(ang0) * f0.T[i] + std::sin(ang0) * X0[i];
        // Side 1's direction leads back towards side 0. The minus sign makes D1 run from side 0 to
        // side 1 like D0, so two directions in line have a dot product of 1.
        D1[i] = -(std::cos(ang1) * f1.T[i] + std::sin(ang1) * X1[i]);
    }
    if (!unit(D0) || !unit(D1))
        return -1;
    const double L = std::sqrt(dot(d10, d10));
    if (!(L >= KS_tol_mach10))
        return -1;
    // h is the cosine of half the angle between D0 and D1. The lower bound of 0 keeps rounding
    // from putting a negative number under the root when they are opposite.
    const double h = std::sqrt(std::fmax(0.0, (dot(D0, D1) + 1.0) / 2.0));
    // This is the handle length of a cubic Bezier standing for a circular arc with chord L. With L
    // = 3 and both directions along the chord, h is 1 and l is 1, so Q0 and Q1 cut the chord in
    // thirds.
    const double l = (2.0 / 3.0) * L / (h + 1.0);
    double Q0[3], Q1[3];
    for (int i = 0; i < 3; ++i) {
        Q0[i] = f0.P[i] + l * D0[i];
        Q1[i] = f1.P[i] - l * D1[i];
    }
    const double mid = dist3(Q0, Q1);
    // The measure is the middle leg's share of the control polygon, so it does not depend on size.
    // The straight case with legs 1, 1 and 1 gives 1/3, and as_msf_align_partner looks for the
    // smallest value.
    const double total = dist3(f0.P, Q0) + mid + dist3(Q1, f1.P);
    if (!(total > 0.0))
        return -1;
    *measure = mid / total;
    if (pair) {
        // Both stored directions lead from their own rail into the section, so side 1 gets the
        // opposite of D1, the same sense as the directions in the point cells.
        double E0[3], E1[3];
        sub(Q0, f0.P, E0);
        sub(Q1, f1.P, E1);
        if (!unit(E0) || !unit(E1))
            return -1;
        pair[0] = a;
        pair[1] = b;
        for (int i = 0; i < 3; ++i) {
            pair[2 + i] = f0.P[i];
            pair[5 + i] = E0[i];
            pair[8 + i] = f1.P[i];
            pair[11 + i] = E1[i];
        }
    }
    return 0;
}

extern "C" int as_msf_align_partner(as_msf_header *T, const as_msf_align_data *A, int side,
                                    double x, double *partner)
{
    if (!partner || (side != 0 && side != 1) || !std::isfinite(x))
        return -1;
    // Inside the kept range both rails share the existing fillet's parameter, so the partner is x
    // itself and no search is made.
    if (in_kept(A, x)) {
        *partner = x;
        return 0;
    }
    double r[2];
    if (!rail_range(T, 1 - side, r))
        return -1;
    double c = r[0], d = r[1];
    // Every pass halves the interval, so 20 passes leave about a millionth of the rail. The first
    // three sample it more finely, because a coarse look at a long rail could settle on the wrong
    // dip.
    for (int pass = 0; pass < 20; ++pass) {
        const int n = pass < 3 ? 100 : 10;
        int best = -1;
        double best_m = 0.0;
        for (int j = 0; j <= n; ++j) {
            const double s = static_cast<double>(j) / n;
            const double y = (1.0 - s) * c + s * d;
            double m;
            // A candidate whose pair cannot be measured is no candidate.
            const int ok = side == 0 ? as_msf_align_pair_measure(T, x, y, &m, nullptr)
                                     : as_msf_align_pair_measure(T, y, x, &m, nullptr);
            if (ok != 0)
                continue;
            // The strict comparison keeps the lowest parameter among equal measures.
            if (best < 0 || m < best_m) {
                best = j;
                best_m = m;
            }
        }
        if (best < 0)
            return -1;
        const double f = static_cast<double>(best) / n;
        const double w = d - c;
        // Near an end the half at that end is kept, so the interval stays on the rail; otherwise
        // half the width is centred on the best sample. From 0 to 8, a best at 0.1 leaves 0 to 4
        // and one at 0.5 leaves 2 to 6.
        if (f < 0.25) {
            d = 0.5 * (c + d);
        } else if (f > 0.75) {
            c = 0.5 * (c + d);
        } else {
            const double c0 = c;
            c = c0 + (f - 0.25) * w;
            d = c0 + (f + 0.25) * w;
        }
    }
    *partner = 0.5 * (c + d);
    return 0;
}

// ------------------------------------------------------------ the record

namespace {

// A view of a caller's trim list with its two ends. It owns nothing, and curves added through it
// stay in the caller's list.
struct TrimList {
    ks_crvs_list *l;
    ks_crvs *first() const { return l ? l->crvs0 : nullptr; }
    ks_crvs *last() const
    {
        ks_crvs *c = first();
        while (c && c->next)
            c = c->next;
        return c;
    }
};

bool crv_domain(const ks_crvs *c, double d[2])
{
    return c && c->crv && ks::curve_domain(as_ob(c->crv), d) >= 0;
}

// The tag is the index of the member a trim curve runs on, kept in the ctype of its first spline;
// -1 stands for a curve without one.
int crv_tag(const ks_crvs *c) { return c->crv && c->crv->bs0 ? c->crv->bs0->ctype : -1; }

// First and last break of a trim list: where the member changes.
bool breaks(const TrimList &t, double *first, double *last)
{
    bool any = false;
    for (ks_crvs *c = t.first(); c && c->next; c = c->next) {
        // Neighbouring curves with one tag lie on the same member, so their joint is no break.
        if (crv_tag(c) == crv_tag(c->next))
            continue;
        double d[2];
        if (!crv_domain(c, d))
            continue;
        // The first break is set once, while the last is overwritten at each one found. Tags 0, 0,
        // 1, 2 on curves ending at 2, 4, 7, 9 give 4 and 7.
        if (!any)
            *first = d[1];
        *last = d[1];
        any = true;
    }
    return any;
}

bool surface_normal(ks_surface *s, const double uv[2], double N[3])
{
    double P[3], Su[3], Sv[3];
    if (ks_eval2_1(uv[0], uv[1], as_ob(s), P, Su, Sv) < 0)
        return false;
    cross(Su, Sv, N);
    return unit(N);
}

// Flag of a new extension member: 1 when its normal points away from the
// side's own surface at P (the point on the existing contact curve).
int extension_flag(as_msf_header *H, int side, ks_surface *S, const double uvS[2])
{
    double P[3];
    if (ks_eval2_0(uvS[0], uvS[1], as_ob(S), P) < 0)
        return 0;
    as_msf_multiSrf_srf *node = nullptr;
    double uv[2];
    // The side's own surface must be found within the distance tolerance of P. If it is not, or a
    // normal fails, there is nothing to compare with and the flag stays 0.
    if (as_msf_pt_to_multiSrf(H, side, P, H->dist_tol, H->dist_tol, 0, &node, uv) != 1 || !node)
        return 0;
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    as_msf_get_fsrf(node, &f, &s);
    double N[3], NS[3];
    if (!s || !surface_normal(s, uv, N) || !surface_normal(S, uvS, NS))
        return 0;
    // The member's normal is turned by its flip first, so that the new member is compared with the
    // side as it is oriented and not with the bare surface.
    if (node->flip)
        for (double &x : N)
            x = -x;
    return dot(N, NS) < 0 ? 1 : 0;
}

// Adds a straight uv extension of side on F over [u0, u1] (the half of F
// on side's edge) to H's side list and to the trim list (first or last).
// The line runs at v = v_edge from u0 to u1; P_at is the u of the point on
// the existing contact curve.  False when something cannot be made.
bool add_extension(as_msf_header *H, int side, TrimList &t, ks_surface *F, double u0, double u1,
                   double u_at, bool at_start, int *idx)
{
    double dom[4];
    if (ks_domain(as_ob(F), dom) != 0)
        return false;
    const double vs = dom[1], ve = dom[3], vm = 0.5 * (vs + ve);
    const double v = side == 0 ? vs : ve;
    // Each side takes the half of the v range that holds its edge. For v from 0 to 1, side 0 gets
    // 0 to 0.5 and side 1 gets 0.5 to 1.
    const double box0[2] = {u0, side == 0 ? vs : vm}, box1[2] = {u1, side == 0 ? vm : ve};
    ks_surface *S = ks_srf_sub_uvbox(box0, box1, F);
    if (!S)
        return false;
    const double A[2] = {u0, v}, B[2] = {u1, v};
    // The line's parameter equals the u it passes through, so the new trim curve continues the
    // rail's parameter without rescaling.
    ks_spline *line = ks_bs_line_t2pt(u0, u1, A, B, 2);
    ks_curve *crv = line ? ks_crv_bs(line) : nullptr;
    ks_ob *So = as_ob(S);
    if (!crv) {
        ks_ob *lo = as_ob(line);
        free_ob(&lo);
        free_ob(&So);
        return false;
    }
    // The count before the addition is the new member's index. The curve's tag must carry it, as
    // breaks compares tags to tell members apart.
    const int index = H->multiSrf[side] ? H->multiSrf[side]->count : 0;
    line->ctype = index;
    const double uvS[2] = {u_at, v};
    const int flag = extension_flag(H, side, S, uvS);
    ks_crvs *cell = nullptr;
    if (at_start) {
        // A start extension becomes the head of the list; an end extension follows the last cell,
        // or becomes the head of an empty list.
        ks_crvs *f0 = t.first();
        cell = ks_bld_crvs(f0, nullptr, crv);
        if (cell)
            t.l->crvs0 = cell;
    } else {
        cell = ks_bld_crvs(nullptr, t.last(), crv);
        if (cell && !t.l->crvs0)
            t.l->crvs0 = cell;
    }
    ks_ob *co = as_ob(crv);
    if (!cell) {
        // Without a cell nobody else holds the curve or the surface, so both are freed here.
        free_ob(&co);
        free_ob(&So);
        return false;
    }
    ++t.l->n;
    // A successful addition answers the flag it was given. Any other answer means the surface was
    // not taken, and the trim list must lose the curve again, since its tag would name a member
    // that does not exist.
    if (as_msf_add_srf_to_multiSrf(H, So, side, 0, flag) != flag) {
        // Take the curve back out of the list.
        if (t.l->crvs0 == cell)
            t.l->crvs0 = cell->next;
        if (cell->next)
            cell->next->prev = cell->prev;
        if (cell->prev)
            cell->prev->next = cell->next;
        // The links are cleared before the cell is deleted, so the deletion cannot run on into the
        // rest of the list.
        cell->next = cell->prev = nullptr;
        if (t.l->crvs == cell)
            t.l->crvs = t.l->crvs0;
        ks_db_crvsl(&cell);
        --t.l->n;
        free_ob(&So);
        return false;
    }
    *idx = index;
    return true;
}

} // namespace

extern "C" int as_msf_align_record(as_msf_header *H, ks_crvs_list *trims0, ks_crvs_list *trims1,
                                   int req[3], as_msf_align_data *A)
{
    if (!H || !req || !A)
        return -1;
    TrimList t[2] = {{trims0}, {trims1}};
    double r0[2], r1[2], e[2];
    if (!crv_domain(t[0].first(), r0) || !crv_domain(t[0].last(), e))
        return -1;
    const double a0 = r0[0], b0 = e[1];
    if (!crv_domain(t[1].first(), r1) || !crv_domain(t[1].last(), e))
        return -1;
    const double c0 = r1[0], d0 = e[1];
    // One test covers the four ends, because a NaN or infinity in any of them carries into the
    // sum.
    if (!std::isfinite(a0 + b0 + c0 + d0))
        return -1;
    const double umin = std::fmin(a0, c0), umax = std::fmax(b0, d0);
    A->u_range[0] = umin;
    A->u_range[1] = umax;
    // Without an extension the start and end intervals are empty: both values sit at the limit of
    // the joint range.
    A->u_start[0] = A->u_start[1] = umin;
    A->u_end[0] = A->u_end[1] = umax;
    A->flag = 0;
    // Slots 0 and 1 are for a start extension on side 0 and side 1, slots 2 and 3 for an end
    // extension; -1 means none was made.
    for (int &i : A->idx)
        i = -1;

    ks_srfs_list *L = H->filSrfs;
    ks_surface *Ffirst = L && L->srfs0 ? L->srfs0->srf : nullptr;
    ks_surface *Flast = nullptr;
    for (ks_srfs *c = L ? L->srfs0 : nullptr; c; c = c->next)
        Flast = c->srf;
    const double tol = KS_tol_knot;
    // Of the ext_ends values, 1 asks for both ends, 2 for the start and 3 for the end. An end that
    // is to be cut (req not 0) gets no extension.
    if (req[0] == 0 && (H->ext_ends == 1 || H->ext_ends == 2) && Ffirst) {
        bool ok = true;
        // The side that starts later is extended back to where the other one starts. With a0 = 2
        // and c0 = 0, side 0 gets a line over 0 to 2 that joins the existing contact curve at 2,
        // and u_start becomes 0 and 2.
        if (a0 > c0 + tol) {
            ok = add_extension(H, 0, t[0], Ffirst, c0, a0, a0, true, &A->idx[0]);
            A->u_start[0] = c0;
            A->u_start[1] = a0;
        } else if (c0 > a0 + tol) {
            ok = add_extension(H, 1, t[1], Ffirst, a0, c0, c0, true, &A->idx[1]);
            A->u_start[0] = a0;
            A->u_start[1] = c0;
        }
        if (!ok)
            return -1;
    }
    if (req[2] == 0 && (H->ext_ends == 1 || H->ext_ends == 3) && Flast) {
        bool ok = true;
        // The mirror case at the end: the side that stops first is carried on to the other's end.
        // With b0 = 5 and d0 = 8, side 0 gets a line over 5 to 8.
        if (b0 < d0 - tol) {
            ok = add_extension(H, 0, t[0], Flast, b0, d0, b0, false, &A->idx[2]);
            A->u_end[0] = b0;
            A->u_end[1] = d0;
        } else if (d0 < b0 - tol) {
            ok = add_extension(H, 1, t[1], Flast, d0, b0, d0, false, &A->idx[3]);
            A->u_end[0] = d0;
            A->u_end[1] = b0;
        }
        if (!ok)
            return -1;
    }
    // a to b is the range both sides covered before the extensions. The breaks are read after
    // them, so the joint with a new extension counts as a break too.
    const double a = std::fmax(a0, c0), b = std::fmin(b0, d0);
    double f0 = 0, l0 = 0, f1 = 0, l1 = 0;
    const bool has0 = breaks(t[0], &f0, &l0), has1 = breaks(t[1], &f1, &l1);
    double E, w;
    if (has0 || has1) {
        const double D = has0 && has1 ? std::fmin(f0, f1) : (has0 ? f0 : f1);
        const double F = has0 && has1 ? std::fmax(l0, l1) : (has0 ? l0 : l1);
        // The kept range begins halfway between the common start and the first break, and ends
        // halfway between the last break and the common end. With a = 0, b = 10 and breaks at 4
        // and 8, E is 2 and w is 9.
        E = 0.5 * (D + a);
        w = 0.5 * (F + b);
    } else {
        // With no breaks a tenth is left free at each end: 0 to 10 gives 1 and 9. A request to
        // align at member changes has nothing to work on, so the caller's req[1] is changed from 1
        // to 2.
        E = 0.9 * a + 0.1 * b;
        w = 0.1 * a + 0.9 * b;
        if (req[1] == 1)
            req[1] = 2;
    }
    if ((req[0] == 1 || req[0] == 2) && req[1] == 0) {
        // With a cut at the start the old fillet is kept from E on: up to w when the end is cut as
        // well, otherwise to the end of the joint range.
        A->val[0] = E;
        A->val[1] = req[2] ? w : umax;
        A->flag = 1;
    } else if (req[0] == 0 && req[1] == 0 && req[2]) {
        A->val[0] = umin;
        A->val[1] = w;
        A->flag = 1;
    } else if (req[0] == 0 && req[2] == 0 && (req[1] == 0 || req[1] == 2)) {
        // Neither end is cut and no alignment at member changes is asked for. The answer 3 sets
        // this case apart from success and failure, though extensions may already have been added.
        return 3;
    }
    return 0;
}

// ------------------------------------------------------------ points

extern "C" ks_cp_list *as_msf_align_points(as_msf_header *T, as_msf_header *H,
                                           const as_msf_align_data *A, const int req[3],
                                           int side)
{
    double rk[2], ro[2];
    if (!req || (side != 0 && side != 1) || !rail_range(T, side, rk) ||
        !rail_range(T, 1 - side, ro))
        return nullptr;
    const double tol = T->dist_tol;
    // Request 1 looks for a face edge first, requests 0 and 2 go straight to the default
    // direction, and other values accept a face edge only.
    auto type_of = [](int r) { return r == 0 ? 2 : r == 1 ? 1 : r == 2 ? 2 : 0; };

    // The requests: kept range ends, rail ends, member changes.
    PointRequest fixed[4];
    int nfixed = 0;
    // The kept range ends come before the rail ends because add_point drops a later point at the
    // same u. Where they coincide, the kept range end stays.
    if (A && A->flag) {
        fixed[nfixed++] = {A->val[0], 0, 0};
        fixed[nfixed++] = {A->val[1], 0, 0};
    }
    fixed[nfixed++] = {rk[0], type_of(req[0]), -1};
    fixed[nfixed++] = {rk[1], type_of(req[2]), 1};

    ks_cp_list *out = ks_bld_cpl(nullptr, nullptr, 0, kPointDim);
    if (!out)
        return nullptr;

    // Makes one point: 0 when it was added or left out on purpose, -1 when something failed. The
    // loops that call it stop on a negative answer only.
    auto make = [&](const PointRequest &q) -> int {
        Frame f;
        int where = 0;
        double uc, uv[2], duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
        as_msf_freeRail_piece *p =
            as_msf_find_srfRail_u(T, side, q.u, &where, &uc, uv, duv, d2uv, P, D1, D2, N);
        if (!p || !frame(T, side, q.u, f))
            return -1;
        double D[3];
        double Pt[3] = {f.P[0], f.P[1], f.P[2]};
        const bool kept = in_kept(A, q.u);
        if (kept) {
            // In the kept range the direction comes from the old fillet in H, so the new sections
            // join it smoothly. It already leads into the fillet and skips the sign test below.
            if (!kept_direction(H, side, q.u, f.N, D))
                return -1;
        } else {
            bool use_default = q.type == 2;
            if (q.type == 0 || q.type == 1) {
                const int r = face_edge_direction(p->srf, uv, f.T, tol, D);
                if (r < 0)
                    return -1;
                // No usable edge: an interior point is simply left out, and so is a type 0
                // request, while a type 1 request at a rail end takes the default.
                if (r == 1) {
                    if (q.type == 0 || q.end == 0)
                        return 0;
                    use_default = true;
                }
            }
            if (use_default) {
                if (q.end == 0)
                    return 0;
                Frame o;
                // The default points to the matching end of the other rail, start to start or end
                // to end, and is then laid into the tangent plane. The cut so follows the chord
                // between the two rail ends even where their parameters differ.
                if (!frame(T, 1 - side, q.end < 0 ? ro[0] : ro[1], o))
                    return -1;
                sub(o.P, f.P, D);
                const double k = dot(D, f.N);
                for (int i = 0; i < 3; ++i)
                    D[i] -= k * f.N[i];
                if (!unit(D))
                    return -1;
            }
            Frame o;
            if (!frame(T, 1 - side, q.u, o))
                return -1;
            double d[3];
            // An edge tangent may point either way. D is turned to the side of the rail on which
            // the other rail lies at the same u: with d along X at 3 and D along X at -0.4, D is
            // negated.
            sub(o.P, f.P, d);
            const bool positive = dot(d, f.X) > 0;
            if ((positive && dot(D, f.X) < 0) || (!positive && dot(D, f.X) > 0))
                for (double &x : D)
                    x = -x;
        }
        const double v[kPointDim] = {q.u, Pt[0], Pt[1], Pt[2], D[0], D[1], D[2],
                                     frame_angle(f, D)};
        return add_point(out, v) ? 0 : -1;
    };

    for (int i = 0; i < nfixed; ++i)
        if (make(fixed[i]) < 0) {
            free_list(&out);
            return nullptr;
        }
    if (req[1] == 1) {
        as_msf_freeRail_piece *head = pieces(T, side), *p = head;
        do {
            // A point goes where one piece ends and the next lies on another member. The last
            // piece is left out, since its link only closes the ring.
            if (p->next != head && p->next->srf != p->srf) {
                double d[2];
                if (!p->pcrv || ks::curve_domain(as_ob(p->pcrv), d) < 0 || make({d[1], 0, 0}) < 0) {
                    free_list(&out);
                    return nullptr;
                }
            }
            p = p->next;
        } while (p != head);
    }
    return out;
}

// ------------------------------------------------------------ laws

extern "C" ks_spline *as_msf_align_law(as_msf_header *T, int side, const ks_cp_list *points,
                                       int mode)
{
    if (!points || points->dim < kPointDim || points->n < 2 || (side != 0 && side != 1))
        return nullptr;
    const int n = points->n;
    double prev = -INFINITY;
    for (ks_cpoint *c = points->cp1; c; c = c->next) {
        // The parameters become the law's knots, so they must rise by more than the knot
        // tolerance; equal or falling ones refuse the whole list.
        if (!(c->P[0] > prev + KS_tol_knot))
            return nullptr;
        prev = c->P[0];
    }
    ks_spline *law = ks_bld_bs_kn(1, nullptr, nullptr, 0, 1, n - 1, 0, 0, 1);
    if (!law)
        return nullptr;
    ks_cnode *node = law->node0;
    for (ks_cpoint *c = points->cp1; c; c = c->next, node = node->next) {
        const double u = c->P[0], ang = c->P[7];
        Frame f, o;
        double value = 0.0;
        // Nodes and points are walked in step, so running out of nodes counts as a failure just as
        // a missing frame does.
        bool ok = node && frame(T, side, u, f) && frame(T, 1 - side, u, o);
        if (ok && mode == 0) {
            double chord;
            ok = as_msf_align_chord_angle(T, side, u, &chord) == 0;
            // Mode 0 stores the angle from the chord: 1.8 with a chord at 1.5 gives 0.3, and
            // as_msf_align_pair_measure adds the 1.5 back. It serves the search for partners.
            value = ang - chord;
        } else if (ok) {
            // The frame on the chord: q across from this rail to the
            // other, r = N x q along the rail.
            const Frame &f0 = side == 0 ? f : o, &f1 = side == 0 ? o : f;
            // d runs from side 0 to side 1 whichever side the law is for, so both laws orient the
            // two normals in the same way.
            double d[3], N0[3], N1[3], t0[3], t1[3];
            sub(f1.P, f0.P, d);
            std::memcpy(N0, f0.N, sizeof N0);
            std::memcpy(N1, f1.N, sizeof N1);
            cross(d, f0.T, t0);
            cross(d, f1.T, t1);
            // Each normal is turned to the side of chord x tangent, so the mean of the two does
            // not depend on how the surfaces happen to be oriented.
            if (dot(t0, N0) < 0)
                for (double &x : N0)
                    x = -x;
            if (dot(t1, N1) < 0)
                for (double &x : N1)
                    x = -x;
            double m[3], Nk[3], q[3], r[3], po[3];
            for (int i = 0; i < 3; ++i)
                m[i] = 0.5 * (N0[i] + N1[i]);
            std::memcpy(Nk, side == 0 ? N0 : N1, sizeof Nk);
            sub(o.P, f.P, po);
            // These factors make q lie in the plane of po and the mean normal m while staying
            // normal to Nk, since the two parts along Nk cancel. With Nk = m = (0,0,1) and po =
            // (2,0,1), a and b are 1 and q is (2,0,0).
            const double a = dot(Nk, m), b = dot(Nk, po);
            for (int i = 0; i < 3; ++i)
                q[i] = a * po[i] - b * m[i];
            ok = unit(q);
            cross(Nk, q, r);
            if (dot(r, f.T) < 0)
                for (double &x : r)
                    x = -x;
            double v[3];
            for (int i = 0; i < 3; ++i)
                v[i] = std::cos(ang) * f.T[i] + std::sin(ang) * f.X[i];
            // The angle is measured from q towards r, so 0 is a section straight across and a
            // positive value leans along the rail's direction.
            value = std::atan2(dot(v, r), dot(v, q));
        }
        if (!ok) {
            ks_ob *o2 = as_ob(law);
            free_ob(&o2);
            return nullptr;
        }
        *node->t = u;
        node->Pw[0] = value;
    }
    return law;
}

// ------------------------------------------------------------ pairing

namespace {

void set_law(as_msf_header *T, int side, ks_spline *law)
{
    ks_ob **slot = side == 0 ? &T->freeRail->align_law0 : &T->freeRail->align_law1;
    // The rail owns its laws, so the old one is freed before the slot takes the new one; a null
    // law just empties the slot.
    free_ob(slot);
    *slot = as_ob(law);
}

// Inserts v where both its first two values lie strictly between 1 % and
// 99 % of one interval of consecutive entries (columns c0 and c1).
bool insert_inside(ks_cp_list *l, const double *v, int c0, int c1, bool *inserted)
{
    *inserted = false;
    for (ks_cpoint *c = l->cp1; c && c->next; c = c->next) {
        const double *p = c->P, *q = c->next->P;
        // The position is a fraction of the interval. Between (0,0) and (10,20) the pair (4,5)
        // lies at 0.4 and 0.25 and goes in. A pair whose two values fall in different intervals
        // would cross its neighbours and is dropped, which still answers true.
        const double s0 = (v[c0] - p[c0]) / (q[c0] - p[c0]);
        if (!(s0 > 0.01 && s0 < 0.99))
            continue;
        if (c1 >= 0) {
            const double s1 = (v[c1] - p[c1]) / (q[c1] - p[c1]);
            if (!(s1 > 0.01 && s1 < 0.99))
                continue;
        }
        *inserted = true;
        return insert_before(l, c->next, v);
    }
    return true;
}

// One-dimensional list of column col of the cells of l whose keep flag is set.
ks_cp_list *column(ks_cp_list *l, int col, const char *keep)
{
    ks_cp_list *out = ks_bld_cpl(nullptr, nullptr, 0, 1);
    if (!out)
        return nullptr;
    int i = 0;
    for (ks_cpoint *c = l->cp1; c; c = c->next, ++i)
        if ((!keep || keep[i]) && !append(out, &c->P[col])) {
            free_list(&out);
            return nullptr;
        }
    return out;
}

bool rail_point(as_msf_header *T, int side, double u, double P[3])
{
    Frame f;
    if (!frame(T, side, u, f))
        return false;
    std::memcpy(P, f.P, sizeof f.P);
    return true;
}

// Holds the working lists so that an early return frees them. A list handed on to another owner
// must have its pointer here set to null first.
struct Work {
    ks_cp_list *pts[2] = {nullptr, nullptr};
    ks_cp_list *pairs = nullptr;
    ks_cp_list *c0 = nullptr, *c1 = nullptr;
    ~Work()
    {
        free_list(&pts[0]);
        free_list(&pts[1]);
        free_list(&pairs);
        free_list(&c0);
        free_list(&c1);
    }
};

// Matches the points of side 0 (i) with those of side 1 (partner[i]); see
// as_msf_align_pair_rails.
void match_points(as_msf_header *T, const as_msf_align_data *A, ks_cp_list *p0,
                  ks_cp_list *p1, int *partner, char *used1)
{
    const int n0 = p0->n, n1 = p1->n;
    auto u_at = [](ks_cp_list *l, int i) { return cell_at(l, i)->P[0]; };
    for (int i = 0; i < n0; ++i)
        partner[i] = -1;
    for (int k = 0; k < n1; ++k)
        used1[k] = 0;
    // The rail ends belong together whatever their parameters, which also gives the searches below
    // a matched point at both ends. Both lists need two points or more; the caller checks this.
    partner[0] = 0;
    used1[0] = 1;
    partner[n0 - 1] = n1 - 1;
    used1[n1 - 1] = 1;
    for (int i = 1; i < n0 - 1; ++i) {
        const double ui = u_at(p0, i);
        if (!in_kept(A, ui))
            continue;
        for (int k = 1; k < n1 - 1; ++k)
            if (!used1[k] && std::fabs(u_at(p1, k) - ui) <= KS_tol_knot) {
                partner[i] = k;
                used1[k] = 1;
                break;
            }
    }
    // This stands for the distance when a rail point cannot be evaluated. It is larger than
    // fit_tol, the most a match may be off, so it cannot win.
    const double fail = 1000.0 * (T->fit_tol + T->dist_tol + KS_tol_dist);
    // Each new match narrows the range open to its neighbours, so the scan starts over after it.
    // It ends because a round without a match stops the loop and every match uses up a point.
    for (bool again = true; again;) {
        again = false;
        for (int i = 1; i < n0 - 1 && !again; ++i) {
            const double ui = u_at(p0, i);
            if (partner[i] >= 0 || in_kept(A, ui))
                continue;
            int lo = i - 1, hi = i + 1;
            while (partner[lo] < 0)
                --lo;
            while (partner[hi] < 0)
                ++hi;
            const double u0lo = u_at(p0, lo), u0hi = u_at(p0, hi);
            const double u1lo = u_at(p1, partner[lo]), u1hi = u_at(p1, partner[hi]);
            int best = -1;
            double best_d = T->fit_tol;
            // Partners are sought strictly between those of the nearest matched neighbours, so the
            // matches keep the same order on both rails.
            for (int k = partner[lo] + 1; k < partner[hi]; ++k) {
                if (used1[k])
                    continue;
                const double uk = u_at(p1, k);
                // h and g place the two points as fractions of their intervals, and each is
                // carried over to the other rail. With 0 to 10 on side 0, 0 to 20 on side 1, ui =
                // 4 and uk = 9, h = 0.45 lands at 4.5 and g = 0.4 at 8; the nearer of the two
                // comparisons, 4 with 4.5 or 8 with 9, is used.
                const double h = (uk - u1lo) / (u1hi - u1lo);
                const double g = (ui - u0lo) / (u0hi - u0lo);
                double A0[3], B0[3], A1[3], B1[3];
                const double d0 = rail_point(T, 0, ui, A0) &&
                                          rail_point(T, 0, u0lo + h * (u0hi - u0lo), B0)
                                      ? dist3(A0, B0)
                                      : fail;
                const double d1 = rail_point(T, 1, u1lo + g * (u1hi - u1lo), A1) &&
                                          rail_point(T, 1, uk, B1)
                                      ? dist3(A1, B1)
                                      : fail;
                const double d = std::fmin(d0, d1);
                if (d < best_d) {
                    best_d = d;
                    best = k;
                }
            }
            if (best >= 0) {
                partner[i] = best;
                used1[best] = 1;
                again = true;
            }
        }
    }
}

} // namespace

extern "C" int as_msf_align_pair_rails(as_msf_header *T, as_msf_header *H, as_msf_align_data *A,
                                       const int req[3])
{
    if (!T || !T->freeRail || !A || !req)
        return -1;
    Work w;
    // 1. Points and their chord-relative laws.
    set_law(T, 0, nullptr);
    set_law(T, 1, nullptr);
    for (int s = 0; s < 2; ++s) {
        w.pts[s] = as_msf_align_points(T, H, A, req, s);
        ks_spline *law = w.pts[s] ? as_msf_align_law(T, s, w.pts[s], 0) : nullptr;
        if (!law) {
            set_law(T, 0, nullptr);
            return -1;
        }
        // The law must be in the rail before the partner search, because as_msf_align_pair_measure
        // reads it from there.
        set_law(T, s, law);
    }
    // 2. Pairs: the ends, then every interior point with its partner.
    w.pairs = ks_bld_cpl(nullptr, nullptr, 0, kPairDim);
    if (!w.pairs) {
        set_law(T, 0, nullptr);
        set_law(T, 1, nullptr);
        return -1;
    }
    bool ok = true;
    for (int end = 0; end < 2 && ok; ++end) {
        const double *p = end == 0 ? w.pts[0]->cp1->P : w.pts[0]->cpn->P;
        const double *q = end == 0 ? w.pts[1]->cp1->P : w.pts[1]->cpn->P;
        // Columns 0 to 6 of the two point cells are laid out as a pair, in the order
        // as_msf_align_pair_measure writes. The frame angle is left out, as it would not hold
        // after the rails are synchronised.
        const double v[kPairDim] = {p[0], q[0], p[1], p[2], p[3], p[4], p[5],
                                    p[6], q[1], q[2], q[3], q[4], q[5], q[6]};
        ok = append(w.pairs, v);
    }
    for (int s = 0; s < 2 && ok; ++s)
        for (ks_cpoint *c = w.pts[s]->cp1->next; c && c->next && ok; c = c->next) {
            double y, v[kPairDim], m;
            // A point without a partner or a measurable pair is passed over and does not fail the
            // call. Points of side 1 search on side 0, and a stays the side 0 parameter in both
            // cases.
            if (as_msf_align_partner(T, A, s, c->P[0], &y) != 0)
                continue;
            const double a = s == 0 ? c->P[0] : y, b = s == 0 ? y : c->P[0];
            if (as_msf_align_pair_measure(T, a, b, &m, v) != 0)
                continue;
            bool inserted;
            ok = insert_inside(w.pairs, v, 0, 1, &inserted);
        }
    // 3. Laws and points go; side 1 follows the pairs.
    set_law(T, 0, nullptr);
    // The laws served the partner search alone. They and the points belong to the old parameters
    // of side 1 and must go before it is changed.
    set_law(T, 1, nullptr);
    free_list(&w.pts[0]);
    free_list(&w.pts[1]);
    if (!ok)
        return -1;
    w.c0 = column(w.pairs, 0, nullptr);
    w.c1 = column(w.pairs, 1, nullptr);
    if (!w.c0 || !w.c1)
        return -1;
    as_msf_freeRail_sync_to_uPairs(T, w.c0, w.c1);
    free_list(&w.c0);
    free_list(&w.c1);
    // 4. Points again, reduced to matching ones.
    for (int s = 0; s < 2; ++s) {
        // Side 1 has new parameters now, so points and directions are computed afresh for both
        // sides.
        w.pts[s] = as_msf_align_points(T, H, A, req, s);
        if (!w.pts[s] || w.pts[s]->n < 2)
            return -1;
    }
    const int n0 = w.pts[0]->n, n1 = w.pts[1]->n;
    int *partner = msf::new_array<int>(n0);
    char *used1 = msf::new_array<char>(n1);
    char *keep0 = msf::new_array<char>(n0);
    if (!partner || !used1 || !keep0) {
        msf::free_array(&partner, n0);
        msf::free_array(&used1, n1);
        msf::free_array(&keep0, n0);
        return -1;
    }
    match_points(T, A, w.pts[0], w.pts[1], partner, used1);
    // keep0 marks the matched points of side 0 as used1 does for side 1. Both columns then have
    // the same length and order, so entry i of one belongs to entry i of the other.
    for (int i = 0; i < n0; ++i)
        keep0[i] = partner[i] >= 0;
    w.c0 = column(w.pts[0], 0, keep0);
    w.c1 = column(w.pts[1], 0, used1);
    msf::free_array(&partner, n0);
    msf::free_array(&used1, n1);
    msf::free_array(&keep0, n0);
    if (!w.c0 || !w.c1 || w.c0->n != w.c1->n)
        return -1;
    // 5.
    const int r = as_msf_freeRail_sync_to_uPairs(T, w.c0, w.c1);
    // The pairs replace those of an earlier run and now belong to the record, where
    // as_msf_align_final_laws reads them. The pointer in w is cleared so that its destructor
    // leaves them alone.
    ks_ob *old = A->obj[4];
    free_ob(&old);
    A->obj[4] = as_ob(w.pairs);
    w.pairs = nullptr;
    return r;
}

extern "C" int as_msf_align_final_laws(as_msf_header *T, as_msf_header *H, as_msf_align_data *A,
                                       const int req[3])
{
    if (!T || !T->freeRail || !A || !req)
        return -1;
    Work w;
    for (int s = 0; s < 2; ++s) {
        w.pts[s] = as_msf_align_points(T, H, A, req, s);
        if (!w.pts[s])
            return -1;
    }
    ks_cp_list *pairs = reinterpret_cast<ks_cp_list *>(A->obj[4]);
    // The first and last pair are the rail ends, which the point lists already have, so only lists
    // with something in between add directions. Without stored pairs the laws rest on the points
    // alone.
    if (pairs && pairs->n > 2) {
        for (ks_cpoint *c = pairs->cp1->next; c && c->next; c = c->next)
            for (int s = 0; s < 2; ++s) {
                // The start columns follow the pair layout: point at 2 and direction at 5 for side
                // 0, point at 8 and direction at 11 for side 1.
                const double *P = c->P + (s == 0 ? 2 : 8), *D = c->P + (s == 0 ? 5 : 11);
                double u;
                Frame f;
                // The stored parameters are out of date after the synchronisation, so u is found
                // again from the point in space. A pair point that cannot be placed is left out.
                if (as_msf_freeRail_close_pt(T, s, P, nullptr, &u) != 1 || !frame(T, s, u, f))
                    continue;
                const double v[kPointDim] = {u, P[0], P[1], P[2], D[0], D[1], D[2],
                                             frame_angle(f, D)};
                bool inserted;
                // With -1 for the second column only u decides the place. A point too close to an
                // existing one is dropped, so the directions set by as_msf_align_points take
                // precedence.
                if (!insert_inside(w.pts[s], v, 0, -1, &inserted))
                    return -1;
            }
    }
    // Mode 1 measures from the direction across the section. Both laws are made before either is
    // stored, so a failure leaves the rail with the laws it had.
    ks_spline *l0 = as_msf_align_law(T, 0, w.pts[0], 1);
    ks_spline *l1 = l0 ? as_msf_align_law(T, 1, w.pts[1], 1) : nullptr;
    if (!l0 || !l1) {
        ks_ob *o = as_ob(l0);
        free_ob(&o);
        return -1;
    }
    set_law(T, 0, l0);
    set_law(T, 1, l1);
    return 0;
}
