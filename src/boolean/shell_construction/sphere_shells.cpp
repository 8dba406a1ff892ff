#include "boolean/shell_construction/sphere_shells.h"

#include <cmath>

#include "topology/records/face_copy.h"
#include "boolean/records/orientation_edits.h"
#include "curve/conics/conic_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "curve/forms/spline_reparam.h"
#include "least_squares/revolution_fit.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/transform/object_transform.h"
#include "query/point_on/point_inversion.h"
#include "query/derivatives/surface_directions.h"
#include "surface/control_net/surface_copy.h"
#include "surface/editing/surface_orientation.h"
#include "numerics/ray_ray.h"
#include "topology/records/topology_builders.h"

namespace {

const double kSqrt2 = std::sqrt(2.0);
const double kHalfSqrt2 = std::sqrt(2.0) / 2.0;

template <class T> void drop(T *&ob)
{
    if (ob) {
        ks_ob *o = reinterpret_cast<ks_ob *>(ob);
        ks_delete(&o);
        ob = nullptr;
    }
}

// Computes the curve's form; its box, which that reads, is made first so
// that a refused allocation is not lost.  False when it cannot be made.
bool form_of(ks_curve *crv)
{
    if (!ks_box(reinterpret_cast<ks_ob *>(crv)))
        return false;
    ks_set_form_crv(crv);
    return true;
}

// Appends bs to crv, which takes it over; a null bs fails (false).
bool append(ks_curve *crv, ks_spline *bs)
{
    if (!bs)
        return false;
    ks_crv_app_bs(crv, bs);
    return true;
}

// Computes the cached boxes the in-place maps read (the face's, its
// surface's and those of every 3-D edge curve and its splines), so that a
// map cannot lose one to a refused allocation unnoticed.  False when one
// cannot be made.
bool boxes_ready(ks_face *face)
{
    if (!ks_box(reinterpret_cast<ks_ob *>(face->srf)))
        return false;
    ks_boundary *b = face->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            if (ks_curve *e = te->edge) {
                if (!ks_box(reinterpret_cast<ks_ob *>(e)))
                    return false;
                ks_spline *bs = e->bs0;
                for (int i = 0; bs && i < e->nbs; ++i, bs = bs->next)
                    if (!ks_box(reinterpret_cast<ks_ob *>(bs)))
                        return false;
            }
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != face->ob);
    return ks_box(reinterpret_cast<ks_ob *>(face)) != nullptr;
}

bool shell_boxes_ready(ks_shell *sh)
{
    ks_face *f = sh->face0;
    do {
        if (!boxes_ready(f))
            return false;
        f = f->next;
    } while (f != sh->face0);
    return ks_box(reinterpret_cast<ks_ob *>(sh)) != nullptr;
}

// ---------------------------------------------------------------- ks_sh_sph

// The rational biquadratic surface of the two-face sphere of radius sqrt(2):
// 1 span in u, 7 in v (three of them empty), rows of the table along v.
ks_surface *two_face_sphere_surface()
{
    const double a = kHalfSqrt2, b = kSqrt2 - 1.0, c = std::cos(M_PI / 8.0), s = kSqrt2;
    // Per v index: row 0 (x, y, z, w), row 1, row 2.
    const double table[9][3][4] = {
        {{a, a, 1, 1}, {s, s, 0, a}, {a, a, -1, 1}},
        {{b, 1, 1, c}, {2 * b, 2, 0, a * c}, {b, 1, -1, c}},
        {{0, 1, 1, 1}, {0, 2, 0, a}, {0, 1, -1, 1}},
        {{-1, 1, 1, a}, {-2, 2, 0, 0.5}, {-1, 1, -1, a}},
        {{-1, 0, 1, 1}, {-2, 0, 0, a}, {-1, 0, -1, 1}},
        {{-1, -1, 1, a}, {-2, -2, 0, 0.5}, {-1, -1, -1, a}},
        {{0, -1, 1, 1}, {0, -2, 0, a}, {0, -1, -1, 1}},
        {{b, -1, 1, c}, {2 * b, -2, 0, a * c}, {b, -1, -1, c}},
        {{a, -a, 1, 1}, {s, -s, 0, a}, {a, -a, -1, 1}},
    };
    double P[27 * 3], W[27];
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 3; ++i) {
            const int k = j * 3 + i;
            for (int d = 0; d < 3; ++d)
                P[3 * k + d] = table[j][i][d];
            W[k] = table[j][i][3];
        }
    const double uk[4] = {0, 0, 2, 2};
    const double vk[10] = {0.5, 0.5, 1, 1, 2, 2, 3, 3, 3.5, 3.5};
    return ks_srf_from_array(3, KS_SPHERE, 2, 2, 1, 7, 1, 1, P, W, 0, 0, uk, vk);
}

// The closed seam: eight quarter circles of radius 1, piece k on [k - 1, k].
ks_curve *seam_curve()
{
    static const double pts[8][3][3] = {
        {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}},      {{1, 1, 0}, {1, 1, -1}, {0, 1, -1}},
        {{0, 1, -1}, {-1, 1, -1}, {-1, 0, -1}}, {{-1, 0, -1}, {-1, -1, -1}, {0, -1, -1}},
        {{0, -1, -1}, {1, -1, -1}, {1, -1, 0}}, {{1, -1, 0}, {1, -1, 1}, {0, -1, 1}},
        {{0, -1, 1}, {-1, -1, 1}, {-1, 0, 1}},  {{-1, 0, 1}, {-1, 1, 1}, {0, 1, 1}},
    };
    ks_curve *crv = ks_bld_crv(3);
    for (int k = 0; crv && k < 8; ++k) {
        const double t0 = k, t1 = k + 1;
        if (!append(crv, ks_bs_conic_w1(pts[k][0], pts[k][1], pts[k][2], kHalfSqrt2, &t0, &t1, 3, KS_CIRCLE)))
            drop(crv);
    }
    if (crv && !form_of(crv))
        drop(crv);
    return crv;
}

// The seam in the parameter plane of the two-face sphere surface: rational
// quadratic corners and straight runs, piece k on [k - 1, k].
ks_curve *seam_pcurve()
{
    struct Piece {
        double P0[2], P1[2], P2[2];
        bool line;
    };
    static const Piece pieces[8] = {
        {{0, 1}, {0, 0.5}, {1, 0.5}, false},   {{1, 0.5}, {2, 0.5}, {2, 1}, false},
        {{2, 1}, {0, 0}, {2, 2}, true},        {{2, 2}, {0, 0}, {2, 3}, true},
        {{2, 3}, {2, 3.5}, {1, 3.5}, false},   {{1, 3.5}, {0, 3.5}, {0, 3}, false},
        {{0, 3}, {0, 0}, {0, 2}, true},        {{0, 2}, {0, 0}, {0, 1}, true},
    };
    ks_curve *crv = ks_bld_crv(2);
    for (int k = 0; crv && k < 8; ++k) {
        const Piece &p = pieces[k];
        const double t0 = k, t1 = k + 1;
        ks_spline *bs = nullptr;
        if (p.line) {
            bs = ks_bs_line_2pt(p.P0, p.P2, 2);
            if (bs)
                ks_bs_chv_ln(bs, t0, t1);
        } else {
            bs = ks_bs_conic_w1(p.P0, p.P1, p.P2, 0.777875, &t0, &t1, 2, KS_BEZIER);
        }
        if (!append(crv, bs))
            drop(crv);
    }
    if (crv && !form_of(crv))
        drop(crv);
    return crv;
}

bool finite3(const double *P)
{
    return !P || (std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
}

// ------------------------------------------------------------ ks_sh_sph_wop

// The quarter turn about the y axis that carries one octant face to the next.
int quarter_turn_y(double *P, void *)
{
    const double x = P[0];
    P[0] = P[2];
    P[2] = -x;
    return 0;
}

// Negates the chosen coordinates of every control point of a 2-D curve.
void mirror_uv(ks_curve *crv, bool u, bool v)
{
    ks_spline *bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
        for (ks_cnode *n = bs->node0; n; n = n->next) {
            if (!n->Pw)
                continue;
            if (u)
                n->Pw[0] = -n->Pw[0];
            if (v)
                n->Pw[1] = -n->Pw[1];
        }
        ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(crv));
}

// A copy of a p-curve mirrored as asked and, when reverse is set, reversed
// (its domain [a, b] becoming [-b, -a]).
ks_curve *mirrored_copy(ks_curve *src, bool u, bool v, bool reverse)
{
    ks_curve *crv = ks_crv_copy(src, nullptr);
    if (!crv)
        return nullptr;
    mirror_uv(crv, u, v);
    if (reverse)
        ks_crv_rev_dir(crv);
    ks_set_form_crv_invalid(crv);
    return crv;
}

// The piece count of the curved p-curves and the tolerance they meet, from
// the tolerance asked for (relative to the radius when that exceeds 1).
struct PieceChoice {
    int pieces;
    double tol; // relative: multiplied by the radius
};

PieceChoice piece_choice(double pe_tol, double b)
{
    const double d = b > 1.0 ? pe_tol / b : pe_tol;
    static const PieceChoice table[] = {{2, 0.0011}, {3, 0.000149}, {4, 3.31e-5}, {6, 4.97e-6},
                                        {8, 1.76e-6}, {12, 2e-7}};
    for (const PieceChoice &c : table)
        if (d > c.tol)
            return c;
    return {16, 7.75e-8};
}

// The piece ends as fractions of the circle's range (pieces + 1 values).
void piece_fractions(int pieces, double *f)
{
    static const double f16[17] = {0,      0.1395, 0.2704, 0.3524, 0.4278, 0.506,
                                   0.5785, 0.6455, 0.7065, 0.7575, 0.8013, 0.837,
                                   0.8614, 0.8718, 0.8968, 0.9402, 1};
    static const double f12[13] = {0, 0.18, 0.324, 0.43, 0.535, 0.63, 0.7145,
                                   0.785, 0.839, 0.867, 0.882, 0.93, 1};
    const bool twelve = pieces % 3 == 0;
    const double *src = twelve ? f12 : f16;
    const int step = (twelve ? 12 : 16) / pieces;
    for (int i = 0; i <= pieces; ++i)
        f[i] = src[i * step];
}

// The uv point and uv direction on the patch of the circle's point at t.
bool circle_on_patch(ks_curve *circle, double t, ks_surface *patch, double *uv, double *duv)
{
    double P[3], T[3];
    if (ks_eval1_1(t, reinterpret_cast<ks_ob *>(circle), P, T) < 0)
        return false;
    int err = 0;
    double u = 0, v = 0;
    if (ks_pnt_on_sph(patch, P, &u, &v, 0.01 * KS_tol_dist, &err) != 1 || err)
        return false;
    if (std::fabs(u) < KS_tol_mach)
        u = 0.0;
    uv[0] = u;
    uv[1] = v;
    if (!duv)
        return true;
    double S[3], Su[3], Sv[3];
    if (ks_eval2_1(u, v, reinterpret_cast<ks_ob *>(patch), S, Su, Sv) < 0)
        return false;
    ks_set_ssx_pdir(T, Su, Sv, duv, &err);
    return err == 0;
}

double cross2(const double *A, const double *B, const double *M)
{
    return (A[0] - M[0]) * (B[1] - M[1]) - (A[1] - M[1]) * (B[0] - M[0]);
}

// The p-curve on P1 of the quarter great circle from (b, 0, 0) to (0, b, 0)
// (parameter range [0, c]): a chain of rational quadratics, each through the
// circle's ends and middle with its end tangents.  Null with *err 6 when a
// point cannot be carried onto the patch, 7 when memory runs out.
ks_curve *great_circle_pcurve(ks_curve *circle, ks_surface *patch, double c, int pieces, int *err)
{
    double f[17];
    piece_fractions(pieces, f);
    double uv[17][2], duv[17][2];
    for (int i = 0; i <= pieces; ++i)
        if (!circle_on_patch(circle, f[i] * c, patch, uv[i], duv[i])) {
            *err = 6;
            return nullptr;
        }
    ks_curve *crv = ks_bld_crv(2);
    if (!crv) {
        *err = 7;
        return nullptr;
    }
    for (int i = 0; i < pieces; ++i) {
        double M[2];
        if (!circle_on_patch(circle, 0.5 * (f[i] + f[i + 1]) * c, patch, M, nullptr)) {
            drop(crv);
            *err = 6;
            return nullptr;
        }
        const double *P0 = uv[i], *P1 = uv[i + 1];
        double Q[2];
        const int met = ks_tri_rayray(P0, duv[i], P1, duv[i + 1], Q, 2);
        const double bq = cross2(P1, Q, M), cc = cross2(P0, P1, M), dq = cross2(Q, P0, M);
        const bool one_sign = (bq > 0 && cc > 0 && dq > 0) || (bq < 0 && cc < 0 && dq < 0);
        double w = 1.0;
        if (met && one_sign && std::fabs(bq) >= KS_tol_mach10 && std::fabs(cc) >= KS_tol_mach10 &&
            std::fabs(dq) >= KS_tol_mach10) {
            w = std::fabs(cc) / (2.0 * std::sqrt(std::fabs(bq) * std::fabs(dq)));
            if (!(w >= 0.01 && w <= 99.0))
                w = 1.0;
        }
        const double t0 = f[i] * c, t1 = f[i + 1] * c;
        if (!append(crv, ks_bs_conic_w1(P0, Q, P1, w, &t0, &t1, 2, -1))) {
            drop(crv);
            *err = 7;
            return nullptr;
        }
    }
    crv->bs0->node0->Pw[0] = c / 2.0;
    crv->bs0->node0->Pw[1] = 0.0;
    ks_boxdel(reinterpret_cast<ks_ob *>(crv->bs0));
    ks_boxdel(reinterpret_cast<ks_ob *>(crv));
    if (!form_of(crv)) {
        drop(crv);
        *err = 7;
    }
    return crv;
}

// The quarter-turn patch about the axis (1, 0, -1)/sqrt(2) swept from the
// quarter circle P0, M, P2 (profile range [-c/2, c/2]); sphere type, range
// [v0, v0 + c] along the sweep.  Null with *err set.
ks_surface *octant_patch(const double *P0, const double *M, const double *P2, double c, double v0,
                         int *err)
{
    const double lo = -c / 2.0, hi = c / 2.0;
    ks_spline *profile = ks_bs_conic_w1(P0, M, P2, kHalfSqrt2, &lo, &hi, 3, KS_CIRCLE);
    if (!profile) {
        *err = 7;
        return nullptr;
    }
    static const double O[3] = {0, 0, 0};
    const double D[3] = {kHalfSqrt2, 0, -kHalfSqrt2};
    int fit_err = 0;
    ks_surface *srf = ks_srf_rev_seg_fit(profile, O, D, 0.0, M_PI / 2.0, 0, 0.0, &fit_err);
    ks_spline *p = profile;
    ks_db_bs(&p);
    if (!srf) {
        *err = fit_err ? fit_err : 7;
        return nullptr;
    }
    srf->stype = KS_SPHERE;
    ks_srf_chv_lnv(srf, v0, v0 + c);
    return srf;
}

// Builds a trimming edge after prev (a ring of one for a null prev); the
// edge takes over both curves; null (curves freed) when it cannot be made,
// also when a 3-D curve was to be made (own_edge) and is missing.
ks_tedge *edge_after(ks_tedge *prev, bool own_edge, ks_curve *edge, int revedge, ks_curve *pedge,
                     double pe_tol)
{
    ks_tedge *te = nullptr;
    if (pedge && (edge || !own_edge))
        te = ks_bld_te(nullptr, prev, nullptr, edge, 0.0, revedge, 2, 1, pedge, pe_tol, nullptr);
    if (!te) {
        drop(edge);
        drop(pedge);
    }
    return te;
}

// A face on srf (taken over) with one loop of the three edges; on failure
// the edges and the surface are freed.
ks_face *triangle_face(ks_surface *srf, ks_tedge *e0)
{
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, e0);
    if (!bnd) {
        ks_db_te_l(&e0);
        drop(srf);
        return nullptr;
    }
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    if (!face) {
        ks_db_bnd(&bnd);
        drop(srf);
    }
    return face;
}

// Frees a linear run of faces not yet in any ring of a shell.
void drop_faces(ks_face **faces, int n)
{
    for (int i = 0; i < n; ++i)
        if (faces[i]) {
            faces[i]->next = faces[i]->prev = faces[i];
            ks_db_face(&faces[i]);
        }
}

ks_tedge *nth_edge(ks_face *face, int i)
{
    ks_tedge *te = face->ob->te0;
    while (i-- > 0)
        te = te->next;
    return te;
}

void make_twins(ks_tedge *a, ks_tedge *b)
{
    a->twin = b;
    b->twin = a;
}

// F and three copies of it, each turned a quarter turn about the y axis
// from the one before.  False (the copies freed, F kept) on failure.
bool four_turns(ks_face *F, ks_face **out)
{
    out[0] = F;
    for (int k = 1; k < 4; ++k) {
        out[k] = ks_face_copy(out[k - 1], 0);
        if (!out[k] || !boxes_ready(out[k])) {
            drop_faces(out + 1, k);
            return false;
        }
        ks_tr_face(out[k], quarter_turn_y, nullptr, nullptr);
    }
    return true;
}

} // namespace

extern "C" ks_shell *ks_sh_sph(double *centre, double radius)
{
    if (!std::isfinite(radius) || !finite3(centre))
        return nullptr;
    const double r = radius == 0.0 ? kSqrt2 : std::fabs(radius);
    const int flip = radius < 0.0 ? 1 : 0;
    const double pe_tol = 0.002 * r / kSqrt2;

    ks_surface *S = two_face_sphere_surface();
    ks_surface *S2 = S ? ks_srf_copy(S, nullptr) : nullptr;
    if (S2 && !ks_box(reinterpret_cast<ks_ob *>(S2)))
        drop(S2);
    ks_curve *edge = seam_curve();
    ks_curve *pc1 = seam_pcurve();
    ks_curve *pc2 = pc1 ? ks_crv_copy(pc1, nullptr) : nullptr;
    if (pc2)
        ks_crv_re_par(-8.0, pc2); // piece k on [k - 9, k - 8]
    ks_tedge *te1 = nullptr, *te2 = nullptr;
    if (S && S2 && edge && pc1 && pc2) {
        te1 = ks_bld_te(nullptr, nullptr, nullptr, edge, 0.0, 0, 2, 1, pc1, pe_tol, nullptr);
        if (te1) {
            edge = pc1 = nullptr;
            te2 = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, 2, 1, pc2, pe_tol, te1);
            if (te2)
                pc2 = nullptr;
        }
    }
    drop(edge);
    drop(pc1);
    drop(pc2);
    ks_boundary *b1 = te1 && te2 ? ks_bld_bnd(nullptr, nullptr, nullptr, 0, te1) : nullptr;
    ks_boundary *b2 = b1 ? ks_bld_bnd(nullptr, nullptr, nullptr, 0, te2) : nullptr;
    ks_face *f1 = b2 ? ks_bld_face(nullptr, nullptr, nullptr, S, flip, 0, b1) : nullptr;
    ks_face *f2 = f1 ? ks_bld_face(nullptr, f1, nullptr, S2, flip, 0, b2) : nullptr;
    ks_shell *sh = f2 ? ks_bld_sh(nullptr, nullptr, nullptr, flip ? -1 : 1, f1) : nullptr;
    if (!sh) {
        // Unwind from the outermost record built.
        if (f1 && f2) {
            ks_db_face_l(&f1);
        } else if (f1) {
            ks_db_face(&f1);
            ks_db_bnd(&b2);
            drop(S2);
        } else {
            if (b1)
                ks_db_bnd(&b1);
            else if (te1)
                ks_db_te(&te1);
            if (b2)
                ks_db_bnd(&b2);
            else if (te2)
                ks_db_te(&te2);
            drop(S);
            drop(S2);
        }
        return nullptr;
    }
    // The second face lies on the first's surface turned by
    // (x, y, z) -> (-x, z, y).
    double r0[4] = {-1, 0, 0, 0}, r1[4] = {0, 0, 1, 0}, r2[4] = {0, 1, 0, 0}, r3[4] = {0, 0, 0, 1};
    double *M[4] = {r0, r1, r2, r3};
    ks_tr_srf_rot(S2, M);
    const double lo[3] = {-kSqrt2, -kSqrt2, -kSqrt2}, hi[3] = {kSqrt2, kSqrt2, kSqrt2};
    ks_ob *ob = reinterpret_cast<ks_ob *>(sh);
    static const double O[3] = {0, 0, 0};
    bool ok = shell_boxes_ready(sh) && ks_box_set(ob, lo, hi) >= 0;
    if (ok && std::fabs(r - kSqrt2) > KS_tol_mach * kSqrt2)
        ok = ks_scale(ob, O, r / kSqrt2) >= 0;
    if (ok && centre && (centre[0] != 0.0 || centre[1] != 0.0 || centre[2] != 0.0))
        ok = ks_translate(ob, centre) >= 0;
    if (!ok) {
        ks_delete(&ob);
        return nullptr;
    }
    return sh;
}

extern "C" ks_shell *ks_sh_sph_wop(double *centre, double radius, double pe_tol, int *err)
{
    int local_err = 0;
    if (!err)
        err = &local_err;
    *err = 0;
    if (!std::isfinite(radius) || !std::isfinite(pe_tol) || !finite3(centre)) {
        *err = 5;
        return nullptr;
    }
    const double b = radius == 0.0 ? kSqrt2 : std::fabs(radius);
    const double c = b * M_PI / 2.0;
    const PieceChoice choice = piece_choice(pe_tol, b);
    const double tol = choice.tol * b;

    // Upper octant face F1 on P1.
    const double A0[3] = {0, 0, b}, AM[3] = {b, 0, b}, A2[3] = {b, 0, 0};
    ks_surface *P1 = octant_patch(A0, AM, A2, c, 0.0, err);
    if (!P1)
        return nullptr;
    const double zero = 0.0;
    const double E0[3] = {b, 0, 0}, EM[3] = {b, b, 0}, E2[3] = {0, b, 0};
    ks_curve *circle = ks_crv_conic_w1(E0, EM, E2, kHalfSqrt2, &zero, &c, 3, KS_CIRCLE);
    if (circle && !form_of(circle))
        drop(circle);
    ks_curve *pc_E2 = circle ? great_circle_pcurve(circle, P1, c, choice.pieces, err) : nullptr;
    if (!circle && !*err)
        *err = 7;
    if (!pc_E2) {
        drop(circle);
        drop(P1);
        return nullptr;
    }
    ks_tedge *e1 = edge_after(nullptr, true, ks_crv_srf_e(P1, 0), 0, ks_crv_srf_uv_e(P1, 0), tol);
    ks_tedge *e2 = e1 ? edge_after(e1, true, circle, 0, ks_crv_copy(pc_E2, nullptr), tol) : nullptr;
    if (!e1)
        drop(circle);
    ks_tedge *e3 = e2 ? edge_after(e2, false, nullptr, 1, mirrored_copy(pc_E2, true, false, true), tol) : nullptr;
    ks_face *F1 = e3 ? triangle_face(P1, e1) : nullptr;
    if (!F1) {
        if (!e3) {
            if (e1)
                ks_db_te_l(&e1);
            drop(P1);
        }
        drop(pc_E2);
        *err = 7;
        return nullptr;
    }

    // Lower octant face F2 on P2, whose sweep ends where P1's starts.
    const double s = b / kSqrt2;
    const double B0[3] = {-b / 2, -s, b / 2}, BM[3] = {0, -b * kSqrt2, 0}, B2[3] = {b / 2, -s, -b / 2};
    ks_surface *P2 = octant_patch(B0, BM, B2, c, -c, err);
    ks_face *F2 = nullptr;
    if (P2) {
        const double mc = -c;
        const double C0[3] = {0, -b, 0}, CM[3] = {b, -b, 0};
        ks_tedge *n1 = edge_after(nullptr, false, nullptr, 1, ks_crv_srf_uv_e(P2, 2), tol);
        ks_tedge *n2 = n1 ? edge_after(n1, false, nullptr, 1, mirrored_copy(pc_E2, true, true, false), tol) : nullptr;
        ks_tedge *n3 = n2 ? edge_after(n2, true, ks_crv_conic_w1(C0, CM, E0, kHalfSqrt2, &mc, &zero, 3, KS_CIRCLE), 0,
                                       mirrored_copy(pc_E2, false, true, true), tol)
                          : nullptr;
        if (n3) {
            F2 = triangle_face(P2, n1);
        } else {
            if (n1)
                ks_db_te_l(&n1);
            drop(P2);
        }
        if (!F2)
            *err = 7;
    }
    drop(pc_E2);
    ks_face *upper[4] = {}, *lower[4] = {};
    if (!F2 || !four_turns(F1, upper)) {
        ks_db_face(&F1);
        if (F2)
            ks_db_face(&F2);
        if (!*err)
            *err = 7;
        return nullptr;
    }
    if (!four_turns(F2, lower)) {
        drop_faces(upper, 4);
        ks_db_face(&F2);
        *err = 7;
        return nullptr;
    }
    // Twins: along z = 0 and x = 0 within each ring, along y = 0 between
    // the rings.
    for (int k = 0; k < 4; ++k) {
        make_twins(nth_edge(upper[k], 1), nth_edge(upper[(k + 1) % 4], 2));
        make_twins(nth_edge(lower[k], 2), nth_edge(lower[(k + 1) % 4], 1));
        make_twins(nth_edge(lower[k], 0), nth_edge(upper[k], 0));
    }
    ks_face *all[8] = {upper[0], upper[1], upper[2], upper[3], lower[0], lower[1], lower[2], lower[3]};
    for (int k = 0; k < 8; ++k) {
        all[k]->next = all[(k + 1) % 8];
        all[k]->prev = all[(k + 7) % 8];
    }
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 1, all[0]);
    if (!sh) {
        ks_db_face_l(&all[0]);
        *err = 7;
        return nullptr;
    }
    if (radius < 0.0)
        ks_sh_flipnrm(sh);
    ks_ob *ob = reinterpret_cast<ks_ob *>(sh);
    bool ok = shell_boxes_ready(sh);
    if (ok && centre && std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]) > KS_tol_dist)
        ok = ks_translate(ob, centre) >= 0;
    if (!ok) {
        ks_delete(&ob);
        *err = 7;
        return nullptr;
    }
    return sh;
}
