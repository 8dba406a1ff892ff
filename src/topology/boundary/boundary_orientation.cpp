// Orientation of a loop by one trustworthy ray crossing.
#include "topology/boundary/boundary_orientation.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "topology/boundary/boundary_rays.h"

namespace {

constexpr int kRoutine = 7760;
constexpr int kTries = 20;
// An irrational-looking fraction keeps the ray off vertices and knots of
// loops built on round numbers.
constexpr double kFraction = 0.65717610598;

int failed(int location, int *err)
{
    int code = 2;
    ks_error(kRoutine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = location;
    return 1;
}

} // namespace

extern "C" {

int ks_q_bnd_type_x(ks_boundary *bnd, int *err)
{
    if (err)
        *err = 0;
    if (!bnd)
        return -2;
    const ks_mmbox *box = ks_box(bnd);
    if (!box || !box->min || !box->max)
        return failed(1, err);
    const double umin = box->min[0], vmin = box->min[1];
    const double umax = box->max[0], vmax = box->max[1];
    double w = umax - umin, h = vmax - vmin;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0.0 || h < 0.0)
        return failed(1, err);
    const double f = 10.0 * KS_tol_knot;
    for (int k = 0; k < kTries; ++k) {
        if (w < f && h < f)
            return failed(2, err);
        const bool vertical = w > h;
        ks_tedge *te = nullptr;
        double t = 0.0, low = 0.0;
        int code = 0, e = 0, r;
        if (vertical) {
            low = vmax + 1.0;
            r = ks_x_bnd_rayu_vmin(umin + kFraction * w, bnd, 0.0, &low, &te, &t, &code, &e);
        } else {
            low = umax + 1.0;
            r = ks_x_bnd_rayv_umin(vmin + kFraction * h, bnd, 0.0, &low, &te, &t, &code, &e);
        }
        if (r < 0 && e == 0)
            return -1;
        // A piece of the loop running along the ray (code 2) has no
        // crossing direction: its tangent would call every loop clockwise.
        bool trusted = r > 0 && e == 0 && code != 2 && te && te->pedge;
        double P[3] = {0.0, 0.0, 0.0}, D[3] = {0.0, 0.0, 0.0};
        if (trusted) {
            if (ks_eval1_1(t, te->pedge, P, D) < 0 || !std::isfinite(D[0]) || !std::isfinite(D[1]))
                return failed(1, err);
            // The tangent component across the ray tells the sense.
            trusted = (vertical ? D[0] : D[1]) != 0.0;
        }
        if (!trusted) {
            if (vertical)
                w *= kFraction;
            else
                h *= kFraction;
            continue;
        }
        if (vertical)
            return D[0] > 0.0 ? 0 : 1;
        return D[1] < 0.0 ? 0 : 1;
    }
    return failed(3, err);
}

int ks_q_bnd_type(ks_boundary *bnd)
{
    int err = 0;
    return ks_q_bnd_type_x(bnd, &err);
}

} // extern "C"
