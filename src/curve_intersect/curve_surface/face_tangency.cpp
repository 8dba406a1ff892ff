// Face tangency codes and the definition code of a trimming edge.
#include "curve_intersect/curve_surface/face_tangency.h"

#include <cmath>

#include "topology/classification/edge_continuity.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/overlap/overlap_point_test.h"

namespace {

// Squared diagonal of the face's box; false when there is none.
bool box_diag2(ks_face *f, double *d2)
{
    ks_mmbox *b = ks_box(f);
    if (!b || !b->min || !b->max)
        return false;
    const int dim = f->srf ? f->srf->dim : 0;
    if (dim < 2 || dim > 3)
        return false;
    double s = 0.0;
    for (int i = 0; i < dim; ++i) {
        double d = b->max[i] - b->min[i];
        s += d * d;
    }
    *d2 = s;
    return true;
}

bool planar_type(int type) { return type == 1 || type == 21; }

// The analytic type of the face's surface; false when a stored surface
// claims a type whose property record cannot be had (memory refused), so
// that no answer is made up from a type that was not read.
bool type_of(ks_face *f, int *type)
{
    *type = ks_get_srf_type(f->srf);
    return !(*type == 0 && f->srf && f->srf->stype != 0 && !ks_q_srf_prc(f->srf));
}

// The parameters of the point uv seen from the other side of the seams it
// lies on: on a surface closed in u (v), a point at one end of the u (v)
// range is the same point as at the other end, and the sheet beyond the
// seam is parametrised from there.  Up to three such images (u, v, both);
// answers how many were written.
int seam_images(ks_surface *srf, const double *uv, double out[3][2])
{
    double dom[4];
    if (!srf || (srf->formu <= 0 && srf->formv <= 0) || ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return 0;
    double alt[2][2] = {{uv[0], uv[0]}, {uv[1], uv[1]}};
    int n[2] = {1, 1};
    const int form[2] = {srf->formu, srf->formv};
    for (int d = 0; d < 2; ++d) {
        const double lo = dom[d], hi = dom[d + 2], eps = KS_tol_knot * (1.0 + hi - lo);
        if (form[d] <= 0 || !(hi > lo))
            continue;
        if (std::fabs(uv[d] - lo) <= eps)
            alt[d][n[d]++] = hi;
        else if (std::fabs(uv[d] - hi) <= eps)
            alt[d][n[d]++] = lo;
    }
    int k = 0;
    for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < n[1]; ++j)
            if (i || j) {
                out[k][0] = alt[0][i];
                out[k][1] = alt[1][j];
                ++k;
            }
    return k;
}

} // namespace

extern "C" {

int ks_ff_tan(ks_face *faceA, const double *uvA, const double *nA, ks_face *faceB,
              const double *uvB, const double *nB)
{
    if (!faceA || !faceB || !nA || !nB)
        return 0;
    // Compare the normals as the faces present them.
    double b = nA[0] * nB[0] + nA[1] * nB[1] + nA[2] * nB[2];
    if ((faceA->flipnorm != 0) != (faceB->flipnorm != 0))
        b = -b;

    // Parallel when the sine of the angle is at most KS_tol_dist over the
    // smaller box diagonal.
    double dA = 0.0, dB = 0.0;
    if (!box_diag2(faceA, &dA) || !box_diag2(faceB, &dB))
        return 0;
    double L2 = dA < dB ? dA : dB;
    double c[3] = {nA[1] * nB[2] - nA[2] * nB[1], nA[2] * nB[0] - nA[0] * nB[2],
                   nA[0] * nB[1] - nA[1] * nB[0]};
    double cross2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    if (!(cross2 * L2 <= KS_tol_dist2)) // also refuses NaN normals
        return 0;

    int tA = 0, tB = 0;
    if (!type_of(faceA, &tA) || !type_of(faceB, &tB))
        return 0;
    if (planar_type(tA) && planar_type(tB)) {
        if (b > KS_tol_parall)
            return 2;
        if (b < -KS_tol_parall)
            return -2;
        return 0;
    }
    if (!uvA || !uvB)
        return b > 0.0 ? 1 : -1;
    int err = 0;
    int ov = ks_xss_q_ov_pt(uvA, faceA->srf, uvB, faceB->srf, KS_tol_dist, &err);
    if (ov != 0)
        return b > 0.0 ? 2 : -2;
    // A point on a seam has a sheet on either side of it, each with its own
    // parameters; the surfaces lie on each other if any sheet of one does
    // on any sheet of the other.  Where a surface closes only with one
    // tangent (not with its curvature), its sheet on the far side of the
    // seam is not the near sheet's continuation to second order, and the
    // test of those two sheets alone would call the faces merely tangent.
    double imA[4][2] = {{uvA[0], uvA[1]}}, imB[4][2] = {{uvB[0], uvB[1]}};
    const int kA = 1 + seam_images(faceA->srf, uvA, imA + 1), kB = 1 + seam_images(faceB->srf, uvB, imB + 1);
    for (int i = 0; i < kA; ++i)
        for (int j = 0; j < kB; ++j) {
            if (i == 0 && j == 0)
                continue;
            err = 0;
            if (ks_xss_q_ov_pt(imA[i], faceA->srf, imB[j], faceB->srf, KS_tol_dist, &err) != 0)
                return b > 0.0 ? 2 : -2;
        }
    return b > 0.0 ? 1 : -1;
}

int ks_def_tedge(ks_tedge *te)
{
    if (!te)
        return 0;
    const ks_tedge *holder = te->edge ? te : (te->twin && te->twin->edge ? te->twin : nullptr);
    if (holder && holder->e_tol == 0.0)
        return 1;
    if (te->pedge && te->pe_tol == 0.0)
        return 2;
    ks_tedge *tw = te->twin;
    if (!tw)
        return 4;
    if (tw->pedge && tw->pe_tol == 0.0)
        return 3;
    if (!tw->owner || !tw->owner->owner)
        return 4;
    if (te->owner && te->owner->owner) {
        int err = 0;
        return ks_gcon_of_te(te, &err) != 0 ? 4 : 6;
    }
    return 5;
}

} // extern "C"
