/*
 * Offsets 3-D surfaces by a distance d along their unit normal, in three ways. Planes, cylinders,
 * cones, spheres and tori get an exact offset by moving the control points of a copy.
 * ks_srf_prc_off can instead build a procedural surface, whose attached record holds a copy of the
 * base and the callbacks that evaluate, bound and free it. ks_srf_offset cuts singular sides away,
 * tries the exact offsets, then a fit within a tolerance, and extends the result back to the full
 * domain. The evaluating callbacks of both ways read base and distance from a ks_srf_off_data.
 */
#include "surface_construction/offset_surface.h"

#include <cmath>

#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "fit/surface_offset_fit.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_class.h"
#include "object/surface/surface_predicates.h"
#include "query/derivatives/derivative_grids.h"
#include "surface/blends/adaptive_interpolation.h"
#include "surface/procedural/procedural_surface_box.h"
#include "surface/procedural/procedural_surface_cake.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface/editing/sub_surface.h"
#include "object/model/temp_pools.h"
#include "surface/control_net/surface_copy.h"
#include "surface/editing/surface_extension.h"
#include "surface/recognition/surface_properties.h"

namespace {

// The key of the procedural record on a surface's sub list. ks_srf_prc_off stores with it and
// off_data looks up with it, so both must use the same value.
constexpr int kPrcKey = 38;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// A negative ratu or ratv marks coordinates stored already multiplied by the weight Pw[3];
// get_point and set_point divide and multiply by the weight only then. With a positive flag the
// coordinates are taken as they stand.
bool weighted(const ks_surface *s) { return s->ratu < 0 || s->ratv < 0; }
bool rational(const ks_surface *s) { return s->ratu || s->ratv; }

// Euclidean coordinates of a control point, and back.
void get_point(const ks_surface *s, const ks_snode *n, double *P)
{
    const double w = rational(s) && weighted(s) ? n->Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k)
        P[k] = n->Pw[k] / w;
}

void set_point(const ks_surface *s, ks_snode *n, const double *P)
{
    // The weight itself is left alone, so only the position changes. With weight 2 a stored (2, 4,
    // 6) is read as the point (1, 2, 3), and a new point (1, 2, 5) is stored as (2, 4, 10).
    const double w = rational(s) && weighted(s) ? n->Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k)
        n->Pw[k] = P[k] * w;
}

// Visits rows through vnext and the nodes of a row through unext, passing over nodes that have no
// control point.
template <class F> void each_point(ks_surface *s, F f)
{
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            if (n->Pw)
                f(n);
}

// Moves every control point of s by f, in Euclidean coordinates.
template <class F> void move_points(ks_surface *s, F f)
{
    // f edits the Euclidean point in place. The weights stay as they are, so when f is an affine
    // map the whole rational surface follows it exactly, not just its control points.
    each_point(s, [&](ks_snode *n) {
        double P[3];
        get_point(s, n, P);
        f(P);
        set_point(s, n, P);
    });
}

// Whether the surface's stored type names an analytic kind whose record
// could be made, although none is attached: attaching it met refused
// memory.
bool analytic_record_refused(ks_surface *srf)
{
    // Only these six types go on to the test; for any other type a missing record says nothing
    // about memory.
    switch (srf->stype) {
    case KS_PLANE:
    case KS_PLNQUAD:
    case KS_CYLINDER:
    case KS_CONE:
    case KS_SPHERE:
    case KS_TORUS: break;
    default: return false;
    }
    if (ks_q_srf_prc(srf))
        return false;
    // Works the record out again into a local variable. If that succeeds, the net does suit its
    // type, and only storing the record can have failed.
    ks_pro_rec rec;
    return ks_pro_srf(srf, &rec) != 0;
}

// The analytic offset's common start: type check, record, copy.  *refused
// (when given) is set when memory ran out on the way.
template <class R>
ks_surface *analytic_copy(ks_surface *srf, double d, int *err, int type1, int type2, R **pro,
                          bool *refused)
{
    // Makes no copy, despite the name: it returns srf itself as a yes and points *pro at the
    // record, which the callers read and do not free. A matching type without a record counts as
    // refused memory.
    if (err)
        *err = 0;
    if (!srf || srf->dim != 3 || !std::isfinite(d))
        return nullptr;
    const int t = ks_get_srf_type(srf);
    if (t != type1 && t != type2) {
        if (t == 0 && refused && analytic_record_refused(srf))
            *refused = true;
        return nullptr;
    }
    int e = 0;
    *pro = static_cast<R *>(ks_get_srf_pro(srf, &e));
    if (!*pro) {
        if (refused)
            *refused = true;
        return nullptr;
    }
    return srf;
}

ks_surface *fresh_copy(ks_surface *srf, bool *refused)
{
    // The copy is about to have its control points moved, so a box taken over from srf would no
    // longer bound it.
    ks_surface *c = ks_srf_copy(srf, nullptr);
    if (c)
        ks_boxdel(reinterpret_cast<ks_ob *>(c));
    else if (refused)
        *refused = true;
    return c;
}

// Cylinder and sphere offsets scale the net about the axis or the centre by
// the ratio of the offset radius to the present one; a radius that would
// vanish or turn inside out has no offset.
template <class R>
ks_surface *radius_scaled_copy(ks_surface *srf, double d, int *err, int type, R **pro,
                               double *scale, bool *refused)
{
    if (!analytic_copy(srf, d, err, type, type, pro, refused))
        return nullptr;
    // orient gives the sign of the normal against the outward direction. Radius 5 with orient -1
    // and d = 2 leaves 3, a scale of 0.6; d = 5 leaves 0 and gives no offset. The negated
    // comparison turns down NaN as well.
    const double r = (*pro)->radius + d * (*pro)->orient;
    if (!(r >= 1e-8) || !((*pro)->radius > 0.0))
        return nullptr;
    ks_surface *c = fresh_copy(srf, refused);
    if (c)
        *scale = r / (*pro)->radius;
    return c;
}

// ------------------------------------------------- local derivative grids

// A 6 x 6 grid of cells with their own coordinates, linked as the
// evaluators and the grid algebra expect.
struct LocalGrid {
    // cell[i][j] holds the derivative taken i times in u and j times in v. Six cells each way are
    // just enough, as ks_eval_srf_off asks for at most order 3 + 2 = 5. The cells point into this
    // object's own arrays, so a LocalGrid must not be copied.
    ks_spoint cell[6][6];
    double P[6][6][3];
    LocalGrid()
    {
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                ks_spoint &c = cell[i][j];
                c.unext = i < 5 ? &cell[i + 1][j] : nullptr;
                c.uprev = i > 0 ? &cell[i - 1][j] : nullptr;
                c.vnext = j < 5 ? &cell[i][j + 1] : nullptr;
                c.vprev = j > 0 ? &cell[i][j - 1] : nullptr;
                c.P = P[i][j];
                P[i][j][0] = P[i][j][1] = P[i][j][2] = 0.0;
            }
    }
};

// The first knot value after (above) the node's along u or v, or before
// (below) it; the node's own when there is none.
const double *knot_after(ks_snode *n, bool u)
{
    // Repeated knots are stepped over: from the first node of 0, 0, 0, 2 the result is 2. The
    // pointer leads into the net and is good only as long as the net is.
    const double t = u ? *n->u : *n->v;
    for (ks_snode *m = n; m; m = u ? m->unext : m->vnext) {
        const double *k = u ? m->u : m->v;
        if (k && *k > t + KS_tol_knot)
            return k;
    }
    return u ? n->u : n->v;
}

const double *knot_before(ks_snode *n, bool u)
{
    // The mirror of knot_after: from the last node of 8, 10, 10 it gives 8.
    const double t = u ? *n->u : *n->v;
    for (ks_snode *m = n; m; m = u ? m->uprev : m->vprev) {
        const double *k = u ? m->u : m->v;
        if (k && *k < t - KS_tol_knot)
            return k;
    }
    return u ? n->u : n->v;
}

} // namespace

extern "C" {

// ------------------------------------------------------- analytic offsets

static ks_surface *pln_off(ks_surface *srf, double d, int *err, bool *refused)
{
    // Each control point moves by the same vector d N, a translation, so the offset is exact and
    // keeps the knots and weights.
    ks_pro_pln *p = nullptr;
    if (!analytic_copy(srf, d, err, KS_PLANE, KS_PLNQUAD, &p, refused))
        return nullptr;
    ks_surface *c = fresh_copy(srf, refused);
    if (!c)
        return nullptr;
    move_points(c, [&](double *P) {
        for (int k = 0; k < 3; ++k)
            P[k] += d * p->N[k];
    });
    return c;
}

static ks_surface *cyl_off(ks_surface *srf, double d, int *err, bool *refused)
{
    ks_pro_cyl *p = nullptr;
    double s = 1.0;
    ks_surface *c = radius_scaled_copy(srf, d, err, KS_CYLINDER, &p, &s, refused);
    if (!c)
        return nullptr;
    // F is the foot of the point on the axis, which has to be of unit length for this. With the z
    // axis, radius 2 and d = 1 outward, s is 1.5 and the control point (2, 2, 7) goes to (3, 3,
    // 7): the height stays and the distance from the axis scales, also for control points that lie
    // off the circle.
    move_points(c, [&](double *P) {
        double D[3], F[3];
        for (int k = 0; k < 3; ++k)
            D[k] = P[k] - p->centre[k];
        const double a = dot3(D, p->axis);
        for (int k = 0; k < 3; ++k) {
            F[k] = p->centre[k] + a * p->axis[k];
            P[k] = F[k] + s * (P[k] - F[k]);
        }
    });
    return c;
}

// Scales the whole net about the centre, so radius 4 with d = 2 outward gives s = 1.5.
static ks_surface *sph_off(ks_surface *srf, double d, int *err, bool *refused)
{
    ks_pro_sph *p = nullptr;
    double s = 1.0;
    ks_surface *c = radius_scaled_copy(srf, d, err, KS_SPHERE, &p, &s, refused);
    if (!c)
        return nullptr;
    move_points(c, [&](double *P) {
        for (int k = 0; k < 3; ++k)
            P[k] = p->centre[k] + s * (P[k] - p->centre[k]);
    });
    return c;
}

// Leaves the major radius R alone and scales each meridian about its own centre by the ratio of
// the new tube radius to the old one. kind tells which parameter runs along the meridians; a kind
// other than 1 or 2 gives no offset.
static ks_surface *tor_off(ks_surface *srf, double d, int *err, bool *refused)
{
    ks_pro_tor *p = nullptr;
    if (!analytic_copy(srf, d, err, KS_TORUS, KS_TORUS, &p, refused))
        return nullptr;
    const double r = p->r + d * p->orient;
    if (!(r >= KS_tol_dist) || !(p->r > 0.0) || (p->kind != 1 && p->kind != 2))
        return nullptr;
    ks_surface *c = fresh_copy(srf, refused);
    if (!c)
        return nullptr;
    const double s = r / p->r;
    // kind 1: the lines along v (fixed u index) are meridians; kind 2: the
    // lines along u.
    const bool along_v = p->kind == 1;
    const double *cm = along_v ? p->cv : p->cu;
    double P00[3], s0[3];
    get_point(c, c->node0, P00);
    double D[3];
    for (int k = 0; k < 3; ++k)
        D[k] = P00[k] - cm[k];
    // s0 is the height of the first control point over cm, along the axis. It is measured once and
    // used for every meridian, so the first points of all meridians must lie at the same height.
    const double a = dot3(D, p->axis);
    for (int k = 0; k < 3; ++k)
        s0[k] = a * p->axis[k];
    double rho2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double q = P00[k] - s0[k] - p->centre[k];
        rho2 += q * q;
    }
    const double rho = std::sqrt(rho2);
    // A first point on the axis shows no direction towards the tube centre. The copy exists by now
    // and has to be freed.
    if (!(rho > 0.0)) {
        ks_db_srf(&c);
        return nullptr;
    }
    ks_snode *line = c->node0;
    while (line && line->Pw) {
        double first[3], K[3];
        get_point(c, line, first);
        // K is the centre of this meridian: its first point brought down by s0 and set at distance
        // R from the torus centre. With R = 10, r = 2 and the first point at (12, 0, 0), rho is 12
        // and K is (10, 0, 0); for s = 1.5 the point then moves to (13, 0, 0).
        for (int k = 0; k < 3; ++k)
            K[k] = p->centre[k] + (p->R / rho) * (first[k] - s0[k] - p->centre[k]);
        for (ks_snode *n = line; n && n->Pw; n = along_v ? n->vnext : n->unext) {
            double P[3];
            get_point(c, n, P);
            for (int k = 0; k < 3; ++k)
                P[k] = K[k] + s * (P[k] - K[k]);
            set_point(c, n, P);
        }
        line = along_v ? line->unext : line->vnext;
    }
    return c;
}

// Shifts each straight generator by d along its own normal, so it stays parallel to itself. The
// shift is a multiple of K - F, where K is the generator's control point on the circle of radius
// r1 and F is a point on the axis chosen to make K - F perpendicular to the generator.
static ks_surface *cne_off(ks_surface *srf, double d, int *err, bool *refused)
{
    ks_pro_cne *p = nullptr;
    if (!analytic_copy(srf, d, err, KS_CONE, KS_CONE, &p, refused))
        return nullptr;
    if (!(p->len > 0.0) || !(p->r1 > 0.0))
        return nullptr;
    double F[3];
    // For r0 = 0, r1 = 3 and len = 4, F lies 3 * 3 / 4 = 2.25 from centre1 along the axis. K - F
    // then has length sqrt(9 + 5.0625) = 3.75, which equals (e / len) * r1 = 1.25 * 3, the divisor
    // in f below.
    for (int k = 0; k < 3; ++k)
        F[k] = p->centre1[k] + ((p->r1 - p->r0) * p->r1 / p->len) * p->axis[k];
    const double e = std::sqrt(p->len * p->len + (p->r1 - p->r0) * (p->r1 - p->r0));
    // Which end of the net is the large circle.
    const bool axis_u = p->kind == 1 || p->kind == 3;
    double umin = *srf->node0->u, vmin = *srf->node0->v;
    double umax = *srf->noden->u, vmax = *srf->noden->v;
    double A[3], B[3];
    // A and B are the two ends of one generator, found by moving only the parameter that runs
    // along the axis.
    if (ks_eval_srf_0(umin, vmin, srf, A) < 0 ||
        ks_eval_srf_0(axis_u ? umax : umin, axis_u ? vmin : vmax, srf, B) < 0)
        return nullptr;
    auto dist = [&](const double *X) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k)
            s += (X[k] - p->centre1[k]) * (X[k] - p->centre1[k]);
        return std::fabs(std::sqrt(s) - p->r1);
    };
    // dist measures how far a point is from lying at distance r1 from centre1, so it vanishes on
    // the large circle. In the example above the apex gives 4 - 3 = 1, and the other end is
    // chosen.
    const bool start_large = dist(A) < dist(B);
    ks_surface *c = fresh_copy(srf, refused);
    if (!c)
        return nullptr;
    const double f = d * p->orient / ((e / p->len) * p->r1);
    // Generator lines run along the axis direction: along u for axis_u.
    ks_snode *gen = c->node0;
    // srf and its copy have the same layout and are walked in step: points are read from srf and
    // written to the copy.
    ks_snode *sgen = srf->node0;
    while (gen && gen->Pw) {
        ks_snode *end = gen;
        // With the large circle at the far end, K is the last control point of the generator
        // instead of the first.
        if (!start_large)
            while ((axis_u ? end->unext : end->vnext) && (axis_u ? end->unext : end->vnext)->Pw)
                end = axis_u ? end->unext : end->vnext;
        double K[3];
        // Read before the inner loop, which moves this end point along with the others.
        get_point(c, end, K);
        for (ks_snode *n = gen, *m = sgen; n && n->Pw;
             n = axis_u ? n->unext : n->vnext, m = axis_u ? m->unext : m->vnext) {
            double P[3];
            get_point(srf, m, P);
            for (int k = 0; k < 3; ++k)
                P[k] += f * (K[k] - F[k]);
            set_point(c, n, P);
        }
        gen = axis_u ? gen->vnext : gen->unext;
        sgen = axis_u ? sgen->vnext : sgen->unext;
    }
    // An apex opens out under the offset, because the generators that met there are each shifted
    // their own way. Pole and form data copied from the cone may therefore no longer hold.
    if (!ks_srf_fit_pole(c, KS_tol_dist)) {
        ks_boxdel(reinterpret_cast<ks_ob *>(c));
        ks_set_formuv(c);
    }
    return c;
}

// These five pass null for refused, so a null result does not tell a surface without an analytic
// offset from one for which memory ran out. The error code is no help either, as it stays 0.
ks_surface *ks_pln_off(ks_surface *srf, double d, int *err) { return pln_off(srf, d, err, nullptr); }
ks_surface *ks_cyl_off(ks_surface *srf, double d, int *err) { return cyl_off(srf, d, err, nullptr); }
ks_surface *ks_cne_off(ks_surface *srf, double d, int *err) { return cne_off(srf, d, err, nullptr); }
ks_surface *ks_sph_off(ks_surface *srf, double d, int *err) { return sph_off(srf, d, err, nullptr); }
ks_surface *ks_tor_off(ks_surface *srf, double d, int *err) { return tor_off(srf, d, err, nullptr); }

// The analytic offset of srf, null for a surface that has none; *refused
// set when one may exist but memory ran out on the way.
static ks_surface *analytic_offset(ks_surface *srf, double d, bool *refused)
{
    int e = 0;
    switch (ks_get_srf_type(srf)) {
    case KS_PLANE:
    case KS_PLNQUAD: return pln_off(srf, d, &e, refused);
    case KS_CYLINDER: return cyl_off(srf, d, &e, refused);
    case KS_CONE: return cne_off(srf, d, &e, refused);
    case KS_SPHERE: return sph_off(srf, d, &e, refused);
    case KS_TORUS: return tor_off(srf, d, &e, refused);
    // Type 0 is either a free-form surface or a quadric whose record could not be stored.
    // ks_srf_prc_off needs to know which, since only the first may go on to a procedural offset.
    case 0:
        *refused = analytic_record_refused(srf);
        return nullptr;
    default: return nullptr;
    }
}

// ------------------------------------------------------- knot value chains

static ks_cpoint *distinct_knots(ks_surface *srf, bool u)
{
    // Compares with the last value kept, not with the neighbouring node, so 0, 0, 0, 0.5, 0.5, 1,
    // 1, 1 gives 0, 0.5, 1. The caller owns the chain. If a cell is refused, the part already
    // built is freed and the result is null.
    if (!srf || !srf->node0 || !srf->noden)
        return nullptr;
    ks_cpoint *first = nullptr, *last = nullptr;
    double prev = 0.0;
    bool have = false;
    const double end = u ? *srf->noden->u : *srf->noden->v;
    for (ks_snode *n = srf->node0; n; n = u ? n->unext : n->vnext) {
        const double t = u ? *n->u : *n->v;
        if (have && !(t > prev + KS_tol_knot))
            continue;
        ks_cpoint *c = ks_bld_cpt(nullptr, last, 1);
        if (!c) {
            ks_db_cpts(&first, 1);
            return nullptr;
        }
        c->P[0] = t;
        if (!first)
            first = c;
        last = c;
        prev = t;
        have = true;
        // The end of the domain is reached, and further nodes could add nothing but repeats or
        // knots outside it.
        if (t >= end - KS_tol_knot)
            break;
    }
    return first;
}

ks_cpoint *ks_cpts_u_kn(ks_surface *srf) { return distinct_knots(srf, true); }
ks_cpoint *ks_cpts_v_kn(ks_surface *srf) { return distinct_knots(srf, false); }

// ------------------------------------------------------ procedural offset

void ks_db_prc_sf_off(ks_prc_srf **record, int, int)
{
    // Frees the base copy and the data but not the record itself, and clears data so that a second
    // call does nothing.
    if (!record || !*record || !(*record)->data)
        return;
    auto *data = static_cast<ks_srf_off_data *>((*record)->data);
    if (data->base)
        ks_db_srf(&data->base);
    void *mem = data;
    ks_dal_mem(&mem, sizeof(ks_srf_off_data));
    (*record)->data = nullptr;
}

// Knows an offset record by its evaluator. The data pointer has no type of its own, so a record
// with another evaluator must not be cast to ks_srf_off_data.
static ks_srf_off_data *off_data(ks_surface *srf)
{
    if (!srf)
        return nullptr;
    auto *rec = static_cast<ks_prc_srf *>(ks_sub_str_get(&srf->sub, kPrcKey));
    if (!rec || !rec->ops || rec->ops->eval_fn != ks_eval_srf_off || !rec->data)
        return nullptr;
    return static_cast<ks_srf_off_data *>(rec->data);
}

// Number of kernel-order outputs for orders (nu, nv).
static int out_index(int i, int j, int nu, int nv)
{
    // Gives the place of derivative (i, j) in out: rows by rising j, where row jj holds i from 0
    // to the smaller of nu and K - jj. For nu = nv = 2 the rows have 3, 2 and 1 entries, so (1, 1)
    // is entry 4 and (0, 2) is entry 5.
    const int K = nu > nv ? nu : nv;
    int idx = 0;
    for (int jj = 0; jj < j; ++jj)
        idx += (nu < K - jj ? nu : K - jj) + 1;
    return idx + i;
}

// Evaluates S + d N and its derivatives from the base. The result is 1 when out was filled as
// meant, and 0 for bad arguments or when no normal could be formed. A surface without an offset
// record is evaluated from its own control net. The span cursors of srf and of the base may be
// moved by the call.
int ks_eval_srf_off(double u, double v, int nu, int nv, ks_surface *srf, double **out)
{
    if (nu > 3 || nv > 3 || nu < 0 || nv < 0 || !srf || !out)
        return 0;
    ks_srf_off_data *data = off_data(srf);
    if (!data || !data->base) {
        ks_find_snode(u, v, srf);
        ks_eval_bisp(u, v, nu, nv, srf, out);
        return 1;
    }
    ks_surface *base = data->base;
    const double d = data->dist;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    u = u < umin ? umin : (u > umax ? umax : u);
    v = v < vmin ? vmin : (v > vmax ? vmax : v);
    // Position alone needs just the base's point and normal. If that evaluation reports anything
    // but 0, the general way below is tried, which can also take limits at collapsed sides.
    if (nu == 0 && nv == 0) {
        double P[3], N[3];
        if (ks_eval_srf_0_n(u, v, base, P, N) == 0) {
            if (out[0])
                for (int k = 0; k < 3; ++k)
                    out[0][k] = P[k] + d * N[k];
            return 1;
        }
    }
    // The base's span that holds the middle of the offset's current span,
    // so one-sided limits at knots follow the offset's span.
    ks_find_snode(u, v, srf);
    // With the offset's cursor on the span from 0.5 to 1, mu is 0.75. The base is then read from
    // the span to the right of 0.5 even when u is exactly 0.5.
    const ks_snode *c = srf->node;
    const double mu = c && c->unext ? 0.5 * (*c->u + *c->unext->u) : u;
    const double mv = c && c->vnext ? 0.5 * (*c->v + *c->vnext->v) : v;
    // Numbers the collapsed side nearby: 1 for the v minimum, 2 for the u maximum, 3 for the v
    // maximum, 4 for the u minimum. In poleu and polev, 1 stands for the minimum end, 2 for the
    // maximum and 3 for both.
    int side = 0;
    if (srf->poleu || srf->polev) {
        const double tv = std::fmax(KS_tol_knot, 1e-5 * (vmax - vmin));
        const double tu = std::fmax(KS_tol_knot, 1e-5 * (umax - umin));
        if ((srf->polev == 1 || srf->polev == 3) && std::fabs(v - vmin) < tv)
            side = 1;
        else if ((srf->poleu == 2 || srf->poleu == 3) && std::fabs(u - umax) < tu)
            side = 2;
        else if ((srf->polev == 2 || srf->polev == 3) && std::fabs(v - vmax) < tv)
            side = 3;
        else if ((srf->poleu == 1 || srf->poleu == 3) && std::fabs(u - umin) < tu)
            side = 4;
    }
    // A second round happens only when the first finds a vanishing normal with no side chosen; it
    // then repeats the work for the side picked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        LocalGrid S, Nn, O;
        ks_find_snode(mu, mv, base);
        // The normal is built from first partials, so its derivatives need the base one order
        // higher, or two when the mixed partial stands in for a first partial.
        const int extra = side ? 2 : 1;
        ks_eval_spsp(u, v, nu + extra, nv + extra, base, &S.cell[0][0]);
        // Entered at cell[1][0], the linked cells read as a grid of the derivatives of Su; the
        // other two pointers do the same for Sv and Suv without copying.
        const ks_spoint *Su = &S.cell[1][0], *Sv = &S.cell[0][1], *Suv = &S.cell[1][1];
        if (!side) {
            ks_D2_AxB(Su, Sv, &Nn.cell[0][0], nu, nv);
        } else if (side == 1 || side == 3) {
            // On a collapsed v side Su vanishes and grows like Suv times the distance in v. Suv x
            // Sv therefore keeps the direction of Su x Sv but not its zero factor. On a u side Suv
            // replaces Sv for the same reason.
            ks_D2_AxB(Suv, Sv, &Nn.cell[0][0], nu, nv);
        } else {
            ks_D2_AxB(Su, Suv, &Nn.cell[0][0], nu, nv);
        }
        // Near a collapsed side the normal is the limit of Su x Sv, which
        // is the mixed-partial form times the (signed) distance from the
        // side: at the maximum sides that factor is negative, so the form
        // is turned round there to keep the base's own normal.
        if (side == 2 || side == 3)
            for (auto &row : Nn.P)
                for (auto &cellp : row)
                    for (double &x : cellp)
                        x = -x;
        const double n2 = dot3(Nn.P[0][0], Nn.P[0][0]);
        // NaN ends up here too. If no side was set, the shorter of Su and Sv is taken as the
        // collapsed partial: a short Su points to the nearer v side, a short Sv to the nearer u
        // side.
        if (!(n2 > KS_tol_mach)) {
            if (side)
                break;
            // Degenerate normal: the limit form of a collapsed side.
            if (dot3(Su->P, Su->P) < dot3(Sv->P, Sv->P))
                side = v - vmin <= vmax - v ? 1 : 3;
            else
                side = u - umin <= umax - u ? 4 : 2;
            continue;
        }
        int e = 0;
        // Turns the grid of N into that of N / |N| in place, after which the next call forms S + d
        // N for every derivative at once.
        ks_D2_unit(&Nn.cell[0][0], &Nn.cell[0][0], nu, nv, 3, &e);
        if (e)
            break;
        ks_D2_ApbB(&S.cell[0][0], d, &Nn.cell[0][0], &O.cell[0][0], nu, nv, 3);
        const int K = nu > nv ? nu : nv;
        // Goes no higher than total order K, matching the layout of out_index. A null entry in out
        // is skipped.
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu && i + j <= K; ++i) {
                double *dst = out[out_index(i, j, nu, nv)];
                if (dst)
                    for (int k = 0; k < 3; ++k)
                        dst[k] = O.P[i][j][k];
            }
        return 1;
    }
    // No normal could be formed: out gets the values of the base itself, without any offset, and
    // the 0 returned tells the caller so.
    ks_find_snode(u, v, base);
    ks_eval_bisp(u, v, nu, nv, base, out);
    return 0;
}

// Returns 0 when done and 1 on failure. Mode 0 bounds the whole surface and mode 1 the span under
// the cursor of srf; any other mode returns 0 with the box untouched.
int ks_srf_box_off(ks_surface *srf, int mode, ks_mmbox *box)
{
    ks_srf_off_data *data = off_data(srf);
    if (!data || !data->base || !box)
        return 1;
    if (mode != 0 && mode != 1)
        return 0;
    // The offset vector has length |d|, so no coordinate leaves the base by more than that,
    // whatever the sign of d.
    const double delta = std::fabs(data->dist);
    if (mode == 1) {
        // The control box of the base's span, trimmed to the offset's span
        // when that lies inside it, widened by |d| bounds the offset there.
        const ks_snode *c = srf->node;
        ks_surface *b = data->base;
        if (c && c->unext && c->vnext) {
            const double ua = *c->u, ub = *c->unext->u, va = *c->v, vb = *c->vnext->v;
            ks_find_snode(0.5 * (ua + ub), 0.5 * (va + vb), b);
            const ks_snode *bc = b->node;
            if (bc && bc->unext && bc->vnext) {
                const double ba = *bc->u, bb = *bc->unext->u, bva = *bc->v, bvb = *bc->vnext->v;
                const double tk = KS_tol_knot;
                const bool same = std::fabs(ua - ba) <= tk && std::fabs(ub - bb) <= tk &&
                                  std::fabs(va - bva) <= tk && std::fabs(vb - bvb) <= tk;
                const bool inside = ua >= ba - tk && ub <= bb + tk && va >= bva - tk &&
                                    vb <= bvb + tk;
                if (same || inside) {
                    // The patch is borrowed and has to go back through ks_ret_bi_Bez whether or
                    // not the conversion works. Its degrees and rational flags are those of the
                    // base.
                    ks_surface *patch = ks_get_bi_Bez(b->mu, b->mv, b->ratu, b->ratv, b->dim);
                    int e = 0;
                    if (patch && ks_srf_sp_to_Bez(b, patch, &e)) {
                        // When the offset's span is the smaller one, bounding the full patch would
                        // still be correct but looser.
                        if (!same) {
                            const double uv0[2] = {ua, va}, uv1[2] = {ub, vb};
                            ks_srf_sub_trim(uv0, uv1, patch);
                        }
                        bool first = true;
                        // The first point overwrites the box, whose contents on entry are
                        // therefore never read; the later points only widen it.
                        each_point(patch, [&](ks_snode *n) {
                            double P[3];
                            get_point(patch, n, P);
                            for (int k = 0; k < 3; ++k) {
                                if (first || P[k] - delta < box->min[k])
                                    box->min[k] = P[k] - delta;
                                if (first || P[k] + delta > box->max[k])
                                    box->max[k] = P[k] + delta;
                            }
                            first = false;
                        });
                        ks_ret_bi_Bez(&patch);
                        return 0;
                    }
                    ks_ret_bi_Bez(&patch);
                }
            }
        }
        return ks_srf_box_gen(srf, 1, box) < 0 ? 1 : 0;
    }
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    ks_surface *b = data->base;
    // The base's box covers the base's own domain, so it can be used only when all four ends of
    // the two domains agree. Otherwise the general box routine has to look at the offset itself.
    if (std::fabs(umin - *b->node0->u) <= KS_tol_knot && std::fabs(umax - *b->noden->u) <= KS_tol_knot &&
        std::fabs(vmin - *b->node0->v) <= KS_tol_knot && std::fabs(vmax - *b->noden->v) <= KS_tol_knot) {
        ks_mmbox *bb = ks_box(reinterpret_cast<ks_ob *>(b));
        if (!bb)
            return 1;
        for (int k = 0; k < 3; ++k) {
            box->min[k] = bb->min[k] - delta;
            box->max[k] = bb->max[k] + delta;
        }
        return 0;
    }
    return ks_srf_box_gen(srf, 0, box) < 0 ? 1 : 0;
}

// Builds a surface on the distinct knots of srf and attaches the offset record to it. The record
// gets its own copy of srf, so the result does not depend on what the caller later does with srf.
ks_surface *ks_srf_prc_off(ks_surface *srf, double d, int exact)
{
    if (!srf || srf->dim != 3 || !std::isfinite(d) || !srf->node0 || !srf->noden)
        return nullptr;
    if (exact) {
        // Memory refused on the way to the analytic offset gives no
        // offset: the procedural one would be sound, but another surface
        // than the call makes with its memory.
        bool refused = false;
        if (ks_surface *r = analytic_offset(srf, d, &refused))
            return r;
        if (refused)
            return nullptr;
    }
    ks_cpoint *uk = ks_cpts_u_kn(srf);
    ks_cpoint *vk = uk ? ks_cpts_v_kn(srf) : nullptr;
    // Declared and cleared before the first goto, because C++ forbids a jump past an initialised
    // declaration in the same scope and because the code at fail tests each of them.
    ks_spline *su = nullptr, *sv = nullptr;
    ks_surface *out = nullptr;
    ks_srf_off_data *data = nullptr;
    ks_prc_srf *rec = nullptr;
    int nu = 0, nv = 0;
    // Counts spans, one fewer than knots: 0, 0.5, 1 gives 2.
    for (ks_cpoint *c = uk; c && c->next; c = c->next)
        ++nu;
    for (ks_cpoint *c = vk; c && c->next; c = c->next)
        ++nv;
    if (!uk || !vk || nu < 1 || nv < 1)
        goto fail;
    su = ks_bld_bs_kn(1, nullptr, nullptr, 0, 1, nu, 0, 0, 1);
    sv = su ? ks_bld_bs_kn(1, nullptr, nullptr, 0, 1, nv, 0, 0, 1) : nullptr;
    if (!sv)
        goto fail;
    {
        // Writes the distinct knots over the parameter values from node0 to noden, one for each
        // node, so the new surface has the same domain as srf.
        ks_cpoint *c = uk;
        for (ks_cnode *n = su->node0; c && n != su->noden->next; n = n->next, c = c->next)
            *n->t = c->P[0];
        c = vk;
        for (ks_cnode *n = sv->node0; c && n != sv->noden->next; n = n->next, c = c->next)
            *n->t = c->P[0];
    }
    out = ks_bld_srf_uv_bs(3, su, sv);
    if (!out)
        goto fail;
    data = static_cast<ks_srf_off_data *>(ks_al_mem(sizeof(ks_srf_off_data)));
    if (!data)
        goto fail;
    data->dist = d;
    data->base = ks_srf_copy(srf, nullptr);
    if (!data->base)
        goto fail;
    // Plain control net first, so the record's evaluator has a cursor to
    // work with before the exact points replace it.
    each_point(out, [](ks_snode *n) { n->Pw[0] = n->Pw[1] = n->Pw[2] = 0.0; });
    rec = ks_prc_srf_bld(out, 0.0, 1, nullptr, data, ks_eval_srf_off, ks_srf_box_off,
                         ks_db_prc_sf_off);
    if (!rec)
        goto fail;
    if (!ks_sub_str_add(&out->sub, rec, kPrcKey, sizeof(ks_prc_srf), 1)) {
        ks_srf_db_prc(&rec, 0, 0); // frees data and its base copy
        data = nullptr;
        goto fail;
    }
    data = nullptr; // owned by the record now
    // The refresh computes the box; a box that could not be made is a
    // refused allocation like any other.
    if (ks_srf_prc_bicof(out) != 0 || !ks_box(reinterpret_cast<ks_ob *>(out)))
        goto fail;
    // The two curves only served to lay out the surface, which is complete without them.
    ks_db_bs(&su);
    ks_db_bs(&sv);
    ks_db_cpts(&uk, 1);
    ks_db_cpts(&vk, 1);
    return out;

fail:
    // data is still set here only if the record has not taken it over. The base copy is thus freed
    // either here or together with the record, not twice.
    if (data) {
        if (data->base)
            ks_db_srf(&data->base);
        void *mem = data;
        ks_dal_mem(&mem, sizeof(ks_srf_off_data));
    }
    if (out)
        ks_db_srf(&out);
    if (su)
        ks_db_bs(&su);
    if (sv)
        ks_db_bs(&sv);
    ks_db_cpts(&uk, 1);
    ks_db_cpts(&vk, 1);
    return nullptr;
}

// ------------------------------------------------- approximated offset

static int off_point(double u, double v, void *pd, double *out)
{
    // One of four callbacks that ks_srf_proc samples; pd is the ks_srf_off_data made in
    // ks_srf_offset. Where the normal vanishes the result is the base point itself, which avoids a
    // division by almost zero.
    auto *data = static_cast<ks_srf_off_data *>(pd);
    double P[3], Su[3], Sv[3], N[3];
    ks_eval_srf_1(u, v, data->base, P, Su, Sv);
    cross3(Su, Sv, N);
    const double len = std::sqrt(dot3(N, N));
    for (int k = 0; k < 3; ++k)
        out[k] = len < KS_tol_mach ? P[k] : P[k] + (data->dist / len) * N[k];
    return 0;
}

// Differentiates S + d N / |N| in u or v. With N = Su x Sv, the product rule gives its derivative
// Nd as the sum of a and b, and the derivative of the unit normal is (N.N Nd - (N.Nd) N) / |N|^3.
static void off_partial(double u, double v, ks_srf_off_data *data, bool in_u, double *out)
{
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], N[3], Nd[3], a[3], b[3];
    ks_eval_srf_2(u, v, data->base, P, Su, Sv, Suu, Suv, Svv);
    cross3(Su, Sv, N);
    if (in_u) {
        cross3(Suu, Sv, a);
        cross3(Su, Suv, b);
    } else {
        cross3(Suv, Sv, a);
        cross3(Su, Svv, b);
    }
    for (int k = 0; k < 3; ++k)
        Nd[k] = a[k] + b[k];
    const double n2 = dot3(N, N);
    const double n3 = n2 * std::sqrt(n2);
    const double nn = dot3(N, Nd);
    const double *D = in_u ? Su : Sv;
    for (int k = 0; k < 3; ++k) {
        // For N = (0, 0, 2) and Nd = (1, 0, 3), br is 4 * (1, 0, 3) - 6 * (0, 0, 2) = (4, 0, 0),
        // and dividing by 8 leaves (0.5, 0, 0). The part of Nd along N drops out, as only the
        // direction of the normal matters.
        const double br = n2 * Nd[k] - nn * N[k];
        out[k] = D[k] + data->dist * (n3 < KS_tol_mach ? br : br / n3);
    }
}

static int off_du(double u, double v, void *pd, double *out)
{
    off_partial(u, v, static_cast<ks_srf_off_data *>(pd), true, out);
    return 0;
}

static int off_dv(double u, double v, void *pd, double *out)
{
    off_partial(u, v, static_cast<ks_srf_off_data *>(pd), false, out);
    return 0;
}

// Takes the mixed partial from the derivative grids instead of a written-out formula. The base is
// evaluated to order 3 because the offset to order 2 needs one order more. Unlike the other three
// callbacks this one can report an error.
static int off_twist(double u, double v, void *pd, double *out)
{
    auto *data = static_cast<ks_srf_off_data *>(pd);
    LocalGrid S, O;
    ks_eval_srf(u, v, 3, 3, data->base, &S.cell[0][0]);
    int e = 0;
    ks_D2_off(&S.cell[0][0], data->dist, 0, &O.cell[0][0], 2, 2, &e);
    for (int k = 0; k < 3; ++k)
        out[k] = O.P[1][1][k];
    return e;
}

// Whether o is the offset of srf by d at the same parameters: o(u, v) =
// S(u, v) + d N(u, v) within bound on a 9 x 9 grid of the domain (points
// where srf has no normal, such as a cone's apex, are passed over).
static bool offset_at_grid(ks_surface *srf, ks_surface *o, double d, double bound)
{
    constexpr int kSteps = 8;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    // The ends are compared exactly, since moving control points leaves the knots of a copy
    // unchanged.
    if (*o->node0->u != u0 || *o->noden->u != u1 || *o->node0->v != v0 || *o->noden->v != v1)
        return false;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
            const double u = u0 + (u1 - u0) * i / kSteps, v = v0 + (v1 - v0) * j / kSteps;
            double P[3], N[3], Q[3];
            if (ks_eval_srf_0_n(u, v, srf, P, N) < 0)
                continue;
            if (ks_eval_srf_0(u, v, o, Q) < 0)
                return false;
            double e = 0.0;
            for (int k = 0; k < 3; ++k)
                e += (P[k] + d * N[k] - Q[k]) * (P[k] + d * N[k] - Q[k]);
            // Written as a negation so that a NaN distance also counts as a miss.
            if (!(std::sqrt(e) <= bound))
                return false;
        }
    return true;
}

// A surface whose net is a cylinder's, cone's, sphere's or torus's but which
// carries no such type (a surface of revolution of a line or an arc, read
// from a file or a host's own revolve) has the quadric's exact offset too, much
// cheaper than a fitted one.  A copy is tagged as each quadric in turn: the
// type's record, computed from the net, accepts only its own kind.  The
// offset is then compared with S + d N on a grid, so a net that passes the
// record's few tests by chance is not taken.  Null when none fits, with
// *refused set when memory ran out before every kind was tried (the exact
// offset is then not traded for a fitted one).
static ks_surface *recognised_quadric_offset(ks_surface *srf, double d, double tol, bool *refused)
{
    // Each quadric's net runs round its axis in rational quadratic circles.
    if ((srf->stype != KS_STYPE_NONE && srf->stype != KS_SRF_REV) || srf->dim != 3 ||
        (srf->mu != 2 && srf->mv != 2))
        return nullptr;
    // The smaller of the two, so that a loose tol cannot let a surface that is merely close to a
    // quadric pass for an exact one.
    const double bound = std::fmin(tol, KS_tol_dist);
    const int kinds[] = {KS_CYLINDER, KS_CONE, KS_SPHERE, KS_TORUS};
    for (int kind : kinds) {
        // Each kind is tried on its own copy, so neither a type nor a record from one trial
        // reaches the next one or srf.
        ks_surface *tagged = ks_srf_copy(srf, nullptr);
        if (!tagged) {
            *refused = true;
            return nullptr;
        }
        tagged->stype = kind;
        ks_surface *res = nullptr;
        if (ks_get_srf_type(tagged) == kind) {
            int e = 0;
            switch (kind) {
            case KS_CYLINDER: res = cyl_off(tagged, d, &e, refused); break;
            case KS_CONE: res = cne_off(tagged, d, &e, refused); break;
            case KS_SPHERE: res = sph_off(tagged, d, &e, refused); break;
            default: res = tor_off(tagged, d, &e, refused); break;
            }
            // ks_db_srf has to leave res null here, because the test further down reads it to
            // decide whether to go on to the next kind.
            if (res && (e != 0 || !offset_at_grid(srf, res, d, bound)))
                ks_db_srf(&res);
        } else if (analytic_record_refused(tagged)) {
            *refused = true;
        }
        ks_db_srf(&tagged);
        if (*refused) {
            ks_db_srf(&res);
            return nullptr;
        }
        if (res) {
            // The offset is exact, but of a surface the caller did not type:
            // it stays untyped like its base.
            res->stype = KS_STYPE_NONE;
            ks_boxdel(reinterpret_cast<ks_ob *>(res));
            return res;
        }
    }
    return nullptr;
}

// Chooses the cheapest way that works: exact offset by type, exact offset of a recognised quadric,
// then a fit, by ks_srf_proc for mode 1 and above and by least squares otherwise. *err is -1 for
// bad input, -2 for refused memory or a failed cut, 2 when the knots, the ks_srf_proc fit or the
// final extension failed, and 3 when least squares failed. A null err gives null at once.
ks_surface *ks_srf_offset(ks_surface *srf, double d, double tol, int mode, int *err)
{
    if (!err)
        return nullptr;
    *err = 0;
    if (!srf || srf->dim != 3 || !srf->node0 || !srf->noden || !std::isfinite(d) ||
        !std::isfinite(tol) || !(tol > 0.0)) {
        *err = -1;
        return nullptr;
    }
    ks_surface *work = srf;
    ks_surface *cut = nullptr;
    bool side_cut[4] = {false, false, false, false};
    double cutpar[4] = {0, 0, 0, 0};
    // The normal is not defined by Su x Sv on a singular side, so such sides are cut off first and
    // put back at the end. Surfaces typed as spheres are left whole, as their offset only scales
    // the net.
    if (srf->stype != KS_SPHERE && mode != 0) {
        ks_snode *n0 = srf->node0, *nn = srf->noden;
        // Sides are numbered 0 for low v, 1 for high u, 2 for high v and 3 for low u, which
        // differs from the numbering in ks_eval_srf_off.
        for (int s = 0; s < 4; ++s)
            side_cut[s] = ks_q_srf_sing_crnr(srf, s) != 0;
        // Each cut lies a tenth of the way into the outermost non-empty span: for knots 0 and 2 at
        // the low end it falls at 0.2, and for 8 and 10 at the high end at 9.8.
        if (side_cut[3]) // u-left
            cutpar[3] = 0.9 * *n0->u + 0.1 * *knot_after(n0, true);
        if (side_cut[1])
            cutpar[1] = 0.9 * *nn->u + 0.1 * *knot_before(nn, true);
        if (side_cut[0])
            cutpar[0] = 0.9 * *n0->v + 0.1 * *knot_after(n0, false);
        if (side_cut[2])
            cutpar[2] = 0.9 * *nn->v + 0.1 * *knot_before(nn, false);
        if (side_cut[0] || side_cut[1] || side_cut[2] || side_cut[3]) {
            cut = ks_srf_copy(srf, nullptr);
            if (!cut) {
                *err = -2;
                return nullptr;
            }
            // After the first failure the remaining cuts are skipped, since && does not evaluate
            // its right side.
            bool ok = true;
            if (side_cut[3])
                ok = ok && ks_srf_xtd_u_left(cut, cutpar[3]);
            if (side_cut[1])
                ok = ok && ks_srf_xtd_u_right(cut, cutpar[1]);
            if (side_cut[0])
                ok = ok && ks_srf_xtd_v_down(cut, cutpar[0]);
            if (side_cut[2])
                ok = ok && ks_srf_xtd_v_up(cut, cutpar[2]);
            if (!ok) {
                ks_db_srf(&cut);
                *err = -2;
                return nullptr;
            }
            work = cut;
        }
    }
    ks_surface *res = nullptr;
    *err = 0;
    int e = 0;
    // A null from any of these, whatever the reason, leads on to the tries below; e is not looked
    // at.
    switch (ks_get_srf_type(work)) {
    case KS_PLANE:
    case KS_PLNQUAD: res = ks_pln_off(work, d, &e); break;
    case KS_CYLINDER: res = ks_cyl_off(work, d, &e); break;
    case KS_CONE: res = ks_cne_off(work, d, &e); break;
    case KS_SPHERE: res = ks_sph_off(work, d, &e); break;
    case KS_TORUS: res = ks_tor_off(work, d, &e); break;
    default: break;
    }
    bool refused = false;
    if (!res)
        res = recognised_quadric_offset(work, d, tol, &refused);
    if (refused) {
        *err = -2;
    } else if (!res) {
        if (mode >= 1) {
            ks_cpoint *uk = ks_cpts_u_kn(work);
            ks_cpoint *vk = uk ? ks_cpts_v_kn(work) : nullptr;
            if (!vk) {
                *err = 2;
            } else {
                // Borrows work and lives on the stack, which is enough because the callbacks are
                // used only during the ks_srf_proc call. It must not be given to ks_db_prc_sf_off.
                ks_srf_off_data data{d, work};
                int niter = 0, pe = 0;
                res = ks_srf_proc(off_point, off_du, off_dv, off_twist, uk, vk, &data, tol, mode,
                                  &niter, &pe);
                // A fitted surface has its poles adjusted within a tenth of tol, though not below
                // KS_tol_dist.
                if (!res)
                    *err = 2;
                else
                    ks_srf_fit_pole(res, std::fmax(0.1 * tol, KS_tol_dist));
            }
            ks_db_cpts(&uk, 1);
            ks_db_cpts(&vk, 1);
        } else {
            double dev1 = 0, dev2 = 0;
            int flag = 0, fe = 0;
            // A surface that comes back together with an error code is thrown away, so *err 3 goes
            // with a null result.
            res = ks_srf_off_lsq(work, nullptr, nullptr, d, 0, 0, tol, &dev1, &dev2, &flag, &fe);
            if (!res || fe) {
                if (res)
                    ks_db_srf(&res);
                *err = 3;
            }
        }
    }
    if (cut) {
        ks_db_srf(&cut);
        if (res) {
            // Takes the ends from srf, as the offset covers only the cut domain. The strips that
            // were cut off are filled by extending the result, not by offsetting srf there.
            const double umin = *srf->node0->u, umax = *srf->noden->u;
            const double vmin = *srf->node0->v, vmax = *srf->noden->v;
            bool ok = true;
            if (side_cut[2])
                ok = ok && ks_srf_xtd_v_up(res, vmax);
            if (side_cut[0])
                ok = ok && ks_srf_xtd_v_down(res, vmin);
            if (side_cut[1])
                ok = ok && ks_srf_xtd_u_right(res, umax);
            if (side_cut[3])
                ok = ok && ks_srf_xtd_u_left(res, umin);
            if (!ok) {
                ks_db_srf(&res);
                *err = 2;
            }
        }
    }
    // Has to follow the extensions, which change the sides where poles can lie.
    if (res)
        ks_set_poleuv(res);
    return res;
}

} // extern "C"
