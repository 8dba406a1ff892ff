// IGES surface entities: plane (108), parametric spline surface (114),
// surface of revolution (120), rational B-spline surface (128) and offset
// surface (140).
#include "object/parametric/curve_domain_internal.h"
#include "simple_api/iges/iges_entity_converters.h"

#include <algorithm>
#include <cmath>

#include "curve/editing/curve_merge.h"
#include "eval/surface_eval.h"
#include "least_squares/revolution_fit.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_record.h"
#include "object/list/object_list.h"
#include "simple_api/conversions.h"
#include "simple_api/curve_end_points.h"
#include "simple_api/directions.h"
#include "simple_api/surface_constructors.h"
#include "simple_api/iges/iges_check.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_messages_internal.h"
#include "simple_api/iges/iges_parameter_maps.h"
#include "simple_api/iges/iges_parameters.h"
#include "simple_api/settings.h"
#include "surface/knots/knot_removal.h"
#include "surface_construction/offset_surface.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/control_net/span_patch.h"
#include "surface/editing/sub_surface.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"
#include "topology/records/planar_faces.h"

namespace ks {

namespace {

void free_surface(ks_surface *srf)
{
    ks_ob *gone = srf;
    ks_delete(&gone);
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Sets the control points of b's first row (v) or column (u) that lie
// within ten distance tolerances of a's last one onto them, so that patches
// written with rounded coefficients still join.
void snap_edge(ks_surface *a, ks_surface *b, bool along_u)
{
    ks_snode *pa = a->node0;
    if (along_u) {
        while (pa->unext)
            pa = pa->unext;
    } else {
        while (pa->vnext)
            pa = pa->vnext;
    }
    ks_snode *pb = b->node0;
    while (pa && pb) {
        if (dist3(pa->Pw, pb->Pw) <= 10.0 * KS_tol_dist)
            std::copy(pa->Pw, pa->Pw + 3, pb->Pw);
        pa = along_u ? pa->vnext : pa->unext;
        pb = along_u ? pb->vnext : pb->unext;
    }
}

// X's offset from the axis through P along the unit A.
void radial(const double *X, const double *P, const double *A, double *r)
{
    double h = 0.0;
    for (int i = 0; i < 3; ++i) {
        r[i] = X[i] - P[i];
        h += r[i] * A[i];
    }
    for (int i = 0; i < 3; ++i)
        r[i] -= h * A[i];
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Where the surface of revolution srf of profile about the axis through P
// along A (unit, IGES's direction) starts: the angle *start turned
// right-handedly about A from the profile to the surface's v-start edge,
// and *sign, +1 when v rises turning right-handedly, else -1.  Measured at
// the profile's point farthest from the axis; false when it lies on it.
bool revolution_start(ks_surface *srf, ks_spline *profile, const double *P, const double *A, double *start,
                      double *sign)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v;
    double best = 0.0, ub = u0, rg[3] = {0, 0, 0};
    for (int k = 0; k <= 4; ++k) {
        const double u = u0 + (u1 - u0) * k / 4.0;
        double X[3], r[3];
        if (ks_eval1_0(u, profile, X) < 0)
            continue;
        radial(X, P, A, r);
        const double len = std::sqrt(dot3(r, r));
        if (len > best) {
            best = len;
            ub = u;
            std::copy(r, r + 3, rg);
        }
    }
    double S[3], Su[3], Sv[3], rs[3], c[3];
    if (!(best > 100.0 * KS_tol_dist) || ks_eval_srf_1(ub, v0, srf, S, Su, Sv) < 0)
        return false;
    radial(S, P, A, rs);
    cross3(rg, rs, c);
    *start = std::atan2(dot3(c, A), dot3(rg, rs));
    cross3(rs, Sv, c);
    *sign = dot3(c, A) >= 0.0 ? 1.0 : -1.0;
    return std::isfinite(*start);
}

} // namespace

int iges_plane(std::FILE *fp, ks_ob **out)
{
    double v[4];
    if (!iges_reals(fp, v, 4))
        return -2;
    const int ptr = ks_iges_int(fp);
    double N[3] = {v[0], v[1], v[2]};
    const double d = v[3];
    double P[3] = {0, 0, 0};
    const double ax = std::fabs(N[0]), ay = std::fabs(N[1]), az = std::fabs(N[2]);
    if (az > ax && az > ay)
        P[2] = d / N[2];
    else if (ay > ax)
        P[1] = d / N[1];
    else if (ax > 0.0)
        P[0] = d / N[0];
    else
        return -2;
    ks_ob *bound = iges_object(ptr);
    ks_curve *crv = bound ? iges_curve_of(bound) : nullptr;
    if (crv && crv->bs0) {
        double Q[3], T[3];
        if (ks_eval1_1(*crv->bs0->node0->t, bound, Q, T) >= 0) {
            const double len = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
            const double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
            if (len > 0.0 && nl > 0.0) {
                double X[3], Y[3], U[3];
                for (int i = 0; i < 3; ++i) {
                    X[i] = T[i] / len;
                    U[i] = N[i] / nl;
                }
                Y[0] = U[1] * X[2] - U[2] * X[1];
                Y[1] = U[2] * X[0] - U[0] * X[2];
                Y[2] = U[0] * X[1] - U[1] * X[0];
                std::copy(Q, Q + 3, P);
                ks_face *face = ks_face_planer_crv(&crv, P, U, X, Y);
                if (face) {
                    ks_ob *gone = crv;
                    ks_delete(&gone);
                    *out = face;
                    return ks_iges_check(out, 108);
                }
            }
        }
    }
    if (crv) {
        ks_ob *gone = crv;
        ks_delete(&gone);
    }
    double mn[3], mx[3];
    for (int i = 0; i < 3; ++i) {
        mn[i] = P[i] - 1000.0;
        mx[i] = P[i] + 1000.0;
    }
    ks_mmbox box{mn, mx};
    *out = ks_srf_ipl(P, N, &box);
    return ks_iges_check(out, 108);
}

int iges_parametric_spline_surface(std::FILE *fp, ks_ob **out)
{
    ks_iges_int(fp); // CTYPE
    ks_iges_int(fp); // PTYPE
    const int m = ks_iges_int(fp);
    const int n = ks_iges_int(fp);
    // Each factor fits the text first, so that the product cannot overflow.
    if (m <= 0 || n <= 0 || !iges_fields_fit(48LL * m) || !iges_fields_fit(48LL * n) ||
        !iges_fields_fit(48LL * m * n + m + n + 2))
        return -2;
    IgesDoubles tuv;
    if (!tuv.allocate(m + n + 2LL) || !iges_text_reals(fp, tuv.data(), m + n + 2LL))
        return -2;
    const double *tu = tuv.data(), *tv = tuv.data() + m + 1;
    for (int i = 0; i < m; ++i)
        if (!(tu[i + 1] > tu[i]))
            return -2;
    for (int j = 0; j < n; ++j)
        if (!(tv[j + 1] > tv[j]))
            return -2;
    ks_surface *whole = nullptr;
    for (int i = 0; i < m; ++i) {
        ks_surface *strip = nullptr;
        for (int j = 0; j <= n; ++j) {
            double c[48];
            if (!iges_text_reals(fp, c, 48)) {
                free_surface(strip);
                free_surface(whole);
                return -2;
            }
            if (j == n)
                break; // the strip's terminal patch
            const double du = tu[i + 1] - tu[i], dv = tv[j + 1] - tv[j];
            ks_surface *patch = ks_get_bi_Bez(3, 3, 0, 0, 3);
            if (!patch) {
                free_surface(strip);
                free_surface(whole);
                return -2;
            }
            ks_snode *row = patch->node0;
            for (int q = 0; q < 4 && row; ++q, row = row->vnext) {
                ks_snode *nd = row;
                for (int p = 0; p < 4 && nd; ++p, nd = nd->unext) {
                    const double f = std::pow(du, p) * std::pow(dv, q);
                    for (int x = 0; x < 3; ++x)
                        nd->Pw[x] = c[16 * x + 4 * q + p] * f;
                }
            }
            patch->stype = 101;
            ks_srf_pow_to_Bez(patch);
            ks_srf_to_real(patch);
            patch->stype = 0;
            if (!ks_srf_chv_lnu(patch, tu[i], tu[i + 1]) || !ks_srf_chv_lnv(patch, tv[j], tv[j + 1])) {
                free_surface(patch);
                free_surface(strip);
                free_surface(whole);
                return -2;
            }
            if (!strip) {
                strip = patch;
                continue;
            }
            snap_edge(strip, patch, false);
            ks_srf_mrg_v(strip, &patch);
            if (patch) {
                free_surface(patch);
                free_surface(strip);
                free_surface(whole);
                return -2;
            }
        }
        if (!whole) {
            whole = strip;
            continue;
        }
        snap_edge(whole, strip, true);
        ks_srf_mrg_u(whole, &strip);
        if (strip) {
            free_surface(strip);
            free_surface(whole);
            return -2;
        }
    }
    whole->stype = 0;
    int err = 0;
    ks_srf_rem_kn_red(whole, KS_tol_dist, 3, &err);
    // The check judges coincident points against the box's size.
    ks_box(whole);
    *out = whole;
    return ks_iges_check(out, 114);
}

int iges_surface_of_revolution(std::FILE *fp, int flag, ks_ob **out)
{
    const int axis_ptr = ks_iges_int(fp);
    const int gen_ptr = ks_iges_int(fp);
    double a[2];
    if (!iges_reals(fp, a, 2))
        return -2;
    ks_ob *axis = iges_object(axis_ptr);
    ks_ob *gen = iges_object(gen_ptr);
    if (!axis)
        return flag ? -2 : 0;
    if (!gen)
        return flag ? -3 : 0;
    // The axis is a line: a pointer naming a surface or a face names no
    // axis (and its domain would not fit a curve's two parameters).
    double dom[2], P0[3], P1[3];
    if (ks_domain_dim(axis) != 1 || ks::curve_domain(axis, dom) != 0 || ks_eval1_0(dom[0], axis, P0) < 0 ||
        ks_eval1_0(dom[1], axis, P1) < 0)
        return -2;
    // IGES turns the generatrix right-handedly about the axis directed from
    // the line's start to its end, the angles measured from the generatrix;
    // the revolution fits turn the other way about their direction, so they
    // get the axis reversed.
    const double D[3] = {P0[0] - P1[0], P0[1] - P1[1], P0[2] - P1[2]};
    ks_spline *profile = nullptr;
    bool temporary = true;
    if (ks_id_object(gen) == KS_SPLINE_ID) {
        profile = static_cast<ks_spline *>(gen);
        temporary = false;
    } else if (ks_id_object(gen) == KS_CURVE_ID) {
        profile = ks_bs_crv(static_cast<ks_curve *>(gen));
    } else if (Ks_convert_to_bs(gen, &profile) != 0 && profile) {
        ks_db_bs(&profile);
    }
    if (!profile)
        return flag ? -3 : 0;
    if (temporary && profile->next != profile) {
        ks_db_bs_loop(&profile);
        return -3;
    }
    double tol_deg = 0.5;
    Ks_get_angle_tolerance(&tol_deg);
    const double sweep = std::fabs(a[1] - a[0]) * 57.29577951308232;
    int err = 0;
    ks_surface *srf = nullptr;
    const bool full = sweep <= tol_deg || std::fabs(sweep - 360.0) <= tol_deg;
    if (full)
        srf = ks_srf_rev_fit(profile, P0, D, 0, 0.0, &err);
    else
        srf = ks_srf_rev_seg_fit(profile, P0, D, a[0], a[1], 0, 0.0, &err);
    // The file runs u over the generatrix's own range (a line's is [0, 1],
    // the kernel's line its length) and v over the angle in radians from
    // the generatrix, turning right-handedly about the axis from the line's
    // start to its end.
    double start = 0.0, sign = 1.0;
    bool measured = false;
    if (srf) {
        const double len = std::sqrt(dot3(D, D));
        const double A[3] = {-D[0] / len, -D[1] / len, -D[2] / len};
        measured = len > 0.0 && revolution_start(srf, profile, P0, A, &start, &sign);
    }
    if (temporary)
        ks_db_bs(&profile);
    if (!srf)
        return ks_iges_check(out, 120);
    // A part starts at SA: the measured start, taken by whole turns to the
    // file's angles.  A generatrix on the axis gives no turn to measure (nor
    // will the loops' mapping, which then drops them).
    if (!measured)
        start = full ? 0.0 : a[0];
    else if (!full)
        start += 6.283185307179586 * std::round((a[0] - start) / 6.283185307179586);
    // u is the generatrix entity's own parameter: its record carries it onto
    // the generatrix curve's, which the surface's u follows affinely (an
    // entity that recorded none runs over the curve's own parameter).
    IgesUvMap map;
    double gdom[2];
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    if (ks_domain_dim(gen) == 1 && ks::curve_domain(gen, gdom) == 0 && gdom[1] > gdom[0] && u1 > u0) {
        map.d[0].b = (u1 - u0) / (gdom[1] - gdom[0]);
        map.d[0].a = u0 - map.d[0].b * gdom[0];
        map.d[0].curve = iges_curve_map_index(iges_entry(gen_ptr));
    }
    map.d[1].turn = true;
    map.d[1].a = start;
    map.d[1].b = sign;
    if (!iges_set_uv_map(map)) {
        free_surface(srf);
        return -2;
    }
    *out = srf;
    return ks_iges_check(out, 120);
}

namespace {

// Removes surplus knots of one direction of a control grid (rows of `row`
// points of dimh doubles, `rows` of them; u runs along a row).  along_u
// works the u knots, else the v knots; counts shrink in place.  False when
// a run cannot be repaired without changing the shape.
bool repair_grid_knots(double *knots, int *nk, double *P, double *W, int *cols, int *rows, int m, bool along_u)
{
    auto same = [&](int a, int b) {
        const int lines = along_u ? *rows : *cols;
        for (int l = 0; l < lines; ++l) {
            const int ia = along_u ? l * *cols + a : a * *cols + l;
            const int ib = along_u ? l * *cols + b : b * *cols + l;
            if (std::fabs(W[ia] - W[ib]) > KS_tol_knot)
                return false;
            for (int x = 0; x < 3; ++x)
                if (std::fabs(P[3 * ia + x] - P[3 * ib + x]) > KS_tol_dist)
                    return false;
        }
        return true;
    };
    auto drop = [&](int knot, int point) {
        std::copy(knots + knot + 1, knots + *nk, knots + knot);
        --*nk;
        // Compact the grid without the point's column (u) or row (v).
        int w = 0;
        for (int r = 0; r < *rows; ++r)
            for (int c = 0; c < *cols; ++c) {
                if ((along_u ? c : r) == point)
                    continue;
                const int from = r * *cols + c;
                std::copy(P + 3 * from, P + 3 * from + 3, P + 3 * w);
                W[w] = W[from];
                ++w;
            }
        if (along_u)
            --*cols;
        else
            --*rows;
    };
    int *np = along_u ? cols : rows;
    while (*nk > 2 * m + 2 && knots[m + 1] == knots[0] && *np > m + 1)
        drop(0, 0);
    while (*nk > 2 * m + 2 && knots[*nk - m - 2] == knots[*nk - 1] && *np > m + 1)
        drop(*nk - 1, *np - 1);
    for (int i = m + 1; i < *nk - m - 1;) {
        int run = 1;
        while (i + run < *nk && knots[i + run] == knots[i])
            ++run;
        if (run <= m || i + run > *nk - m - 1) {
            i += run;
            continue;
        }
        if (*np <= m + 1 || (run == m + 1 && !same(i - 1, i)))
            return false;
        drop(i, i);
    }
    return true;
}

// Logs the runs of equal knots longer than the degree.
void log_runs(const double *k, long long nk, int m, char dir)
{
    for (long long i = 0; i < nk;) {
        long long run = 1;
        while (i + run < nk && k[i + run] == k[i])
            ++run;
        if (run > m)
            iges_trace("  mult %d > m%c %d at %c[%d} = %.15g\n", static_cast<int>(run), dir, m, dir,
                        static_cast<int>(i), k[i]);
        i += run;
    }
}

} // namespace

int iges_rational_bspline_surface(std::FILE *fp, ks_ob **out)
{
    const int k1 = ks_iges_int(fp), k2 = ks_iges_int(fp);
    const int m1 = ks_iges_int(fp), m2 = ks_iges_int(fp);
    const int p1 = ks_iges_int(fp), p2 = ks_iges_int(fp);
    ks_iges_int(fp); // PROP3 polynomial
    const int p4 = ks_iges_int(fp), p5 = ks_iges_int(fp);
    if (k1 < 1 || k2 < 1 || m1 < 1 || m2 < 1 || m1 > k1 || m2 > k2)
        return -2;
    iges_trace("typ 128   nu, nv  %d, %d    mu, mv  %d,%d\n", k1 - m1 + 1, k2 - m2 + 1, m1, m2);
    const long long nku = static_cast<long long>(k1) + m1 + 2, nkv = static_cast<long long>(k2) + m2 + 2;
    // Each side of the grid fits the text first, so that the counts below
    // cannot overflow.
    if (!iges_fields_fit(nku) || !iges_fields_fit(nkv))
        return -2;
    const long long np = (static_cast<long long>(k1) + 1) * (static_cast<long long>(k2) + 1);
    if (!iges_fields_fit(nku + nkv + 4 * np + 4))
        return -2;
    IgesDoubles ku, kv, w, p;
    if (!ku.allocate(nku) || !kv.allocate(nkv) || !w.allocate(np) || !p.allocate(3 * np))
        return -2;
    if (!iges_text_reals(fp, ku.data(), nku) || !iges_text_reals(fp, kv.data(), nkv) ||
        !iges_text_reals(fp, w.data(), np) || !iges_text_reals(fp, p.data(), 3 * np))
        return -2;
    double dom[4];
    if (!iges_reals(fp, dom, 4))
        return -2;
    log_runs(ku.data(), nku, m1, 'u');
    log_runs(kv.data(), nkv, m2, 'v');
    for (long long i = 0; i + 1 < nku; ++i)
        if (ku[i] > ku[i + 1])
            return -2;
    for (long long i = 0; i + 1 < nkv; ++i)
        if (kv[i] > kv[i + 1])
            return -2;
    int nu = static_cast<int>(nku), nv = static_cast<int>(nkv);
    int cols = k1 + 1, rows = k2 + 1;
    if (!repair_grid_knots(ku.data(), &nu, p.data(), w.data(), &cols, &rows, m1, true) ||
        !repair_grid_knots(kv.data(), &nv, p.data(), w.data(), &cols, &rows, m2, false)) {
        ks_iges_log("  knot multiplicity above the degree cannot be removed\n");
        return -2;
    }
    bool rat = false;
    for (int i = 0; i < cols * rows; ++i) {
        if (!(w[i] > 0.0))
            return -2;
        rat = rat || w[i] != 1.0;
    }
    const int fu = p4 ? 2 : p1 ? 1 : 0, fv = p5 ? 2 : p2 ? 1 : 0;
    ks_surface *srf = ks_srf_from_array(3, 0, m1, m2, cols - m1, rows - m2, rat, rat, p.data(), w.data(), fu, fv,
                                        ku.data() + 1, kv.data() + 1);
    if (!srf)
        return -2;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    if ((std::fabs(dom[0] - u0) > KS_tol_knot || std::fabs(dom[1] - u1) > KS_tol_knot ||
         std::fabs(dom[2] - v0) > KS_tol_knot || std::fabs(dom[3] - v1) > KS_tol_knot) &&
        dom[0] < dom[1] && dom[2] < dom[3]) {
        const double a[2] = {dom[0], dom[2]}, b[2] = {dom[1], dom[3]};
        ks_srf_sub_trim(a, b, srf);
    }
    ks_set_poleuv(srf);
    srf->formu = 0;
    srf->formv = 0;
    ks_set_formuv(srf);
    ks_box(srf);
    *out = srf;
    return ks_iges_check(out, 128);
}

int iges_offset_surface(std::FILE *fp, ks_ob **out)
{
    double v[4];
    if (!iges_reals(fp, v, 4))
        return -2;
    ks_iges_de *base = iges_entry(ks_iges_int(fp));
    if (!base || !base->ob)
        return -2;
    if (ks_id_object(base->ob) != KS_SURFACE_ID) {
        ks_surface *srf = nullptr;
        const bool converts = Ks_convert_to_srf(base->ob, &srf) == 0 && srf;
        free_surface(srf);
        return converts ? -4 : -3;
    }
    auto *bsrf = static_cast<ks_surface *>(base->ob);
    // The offset of a surface of revolution that is a cylinder, a cone, a
    // sphere or a torus (a line or an arc about an axis) is exact, on the
    // same parametrisation: ks_srf_offset recognises them.
    int err = 0;
    ks_surface *off = ks_srf_offset(bsrf, v[3], 0.001, 0, &err);
    if (!off)
        return -5;
    // The file's loops on an offset surface are written in its base's
    // parameters.
    if (!iges_set_uv_map(iges_offset_uv_map(iges_uv_map(base), bsrf, off))) {
        free_surface(off);
        return -5;
    }
    *out = off;
    return ks_iges_check(out, 140);
}

} // namespace ks

namespace ks {

int iges_ruled_surface(std::FILE *fp, ks_ob **out)
{
    ks_iges_de *d1 = iges_entry(ks_iges_int(fp));
    ks_iges_de *d2 = iges_entry(ks_iges_int(fp));
    const int dirflg = ks_iges_int(fp);
    if (!d1 || !d1->ob)
        return -2;
    if (!d2 || !d2->ob)
        return -3;
    ks_ob *c1 = iges_curve_of(d1->ob);
    if (!c1)
        return -4;
    ks_ob *c2 = iges_curve_of(d2->ob);
    if (!c2) {
        ks_delete(&c1);
        return -5;
    }
    if (dirflg != 0 && Ks_flip_direction(&c2) != 0) {
        ks_delete(&c1);
        ks_delete(&c2);
        return -5;
    }
    auto *rails = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    // Each rail belongs to the list once it is linked in; a link refused
    // for want of memory leaves it with us.
    if (rails) {
        ks_add_link(rails, c1, 1);
        if (rails->length == 1) {
            c1 = nullptr;
            ks_add_link(rails, c2, 1);
            if (rails->length == 2)
                c2 = nullptr;
        }
    }
    ks_delete(&c1);
    ks_delete(&c2);
    ks_ob *list = rails;
    if (!rails || rails->length != 2) {
        ks_delete(&list);
        return -6;
    }
    ks_shell *shell = nullptr;
    const int r = Ks_constr_srf_ruled(list, &shell);
    ks_delete(&list);
    if (r != 0 || !shell) {
        ks_ob *gone = shell;
        ks_delete(&gone);
        return -6;
    }
    *out = shell;
    return ks_iges_check(out, 118);
}

int iges_tabulated_cylinder(std::FILE *fp, ks_ob **out)
{
    ks_iges_de *d = iges_entry(ks_iges_int(fp));
    double L[3];
    if (!iges_reals(fp, L, 3))
        return -2;
    if (!d || !d->ob)
        return -2;
    double P0[3];
    if (Ks_get_start_pt(d->ob, P0) != 0)
        return -2;
    double V[3] = {L[0] - P0[0], L[1] - P0[1], L[2] - P0[2]};
    const double len = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    if (!(len >= KS_tol_dist) || !std::isfinite(len))
        return -3;
    for (double &x : V)
        x /= len;
    ks_ob *result = nullptr;
    if (Ks_constr_srf_tabcyl(d->ob, V, len, &result) != 0 || !result) {
        ks_delete(&result);
        return -4;
    }
    // The file runs u over [0, 1] as the directrix entity's own parameter
    // from its start to its end (which its record carries onto the
    // directrix curve's), the surface over the directrix's domain.
    if (ks_id_object(result) == KS_SURFACE_ID) {
        const auto *srf = static_cast<const ks_surface *>(result);
        IgesUvMap map;
        map.d[0].a = *srf->node0->u;
        map.d[0].b = *srf->noden->u - *srf->node0->u;
        double gdom[2], f0 = 0.0, f1 = 1.0;
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        if (iges_curve_ends(d, &f0, &f1) && ks_domain_dim(d->ob) == 1 && ks::curve_domain(d->ob, gdom) == 0 &&
            gdom[1] > gdom[0] && u1 > u0) {
            map.d[0].b = (u1 - u0) / (gdom[1] - gdom[0]);
            map.d[0].a = u0 - map.d[0].b * gdom[0];
            map.d[0].curve = iges_curve_map_index(d);
            map.d[0].fa = f0;
            map.d[0].fb = f1 - f0;
        }
        map.d[1].a = *srf->node0->v;
        map.d[1].b = *srf->noden->v - *srf->node0->v;
        if (!iges_set_uv_map(map)) {
            ks_delete(&result);
            return -4;
        }
    }
    *out = result;
    return ks_iges_check(out, 122);
}

} // namespace ks
