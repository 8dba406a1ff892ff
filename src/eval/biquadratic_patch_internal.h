// One clamped rational biquadratic patch evaluated by its Bernstein
// polynomials: for the searches and integrals that take many points of one
// patch (a sphere octant, a piece of a surface of revolution), far cheaper
// than the general surface evaluator.
#ifndef KS_EVAL_BIQUADRATIC_PATCH_INTERNAL_H
#define KS_EVAL_BIQUADRATIC_PATCH_INTERNAL_H

namespace ks {

struct BiquadraticPatch {
    double u0, u1, v0, v1; // the parameter box
    double lu, lv;         // 1 / (u1 - u0), 1 / (v1 - v0)
    double H[3][3][4];     // homogeneous control points (x w, y w, z w, w), row j (v), column i (u)

    void set_box(double a0, double a1, double b0, double b1)
    {
        u0 = a0;
        u1 = a1;
        v0 = b0;
        v1 = b1;
        lu = 1.0 / (u1 - u0);
        lv = 1.0 / (v1 - v0);
    }

    // The point at (u, v) and its derivative along the parameter direction
    // (du, dv); the box set by set_box.
    void along(double u, double v, double du, double dv, double P[3], double dP[3]) const
    {
        const double s = (u - u0) * lu, t = (v - v0) * lv, s1 = 1.0 - s, t1 = 1.0 - t;
        const double au = du * lu, av = dv * lv;
        const double Nu[3] = {s1 * s1, 2.0 * s * s1, s * s};
        const double Du[3] = {-2.0 * s1 * au, 2.0 * (s1 - s) * au, 2.0 * s * au};
        const double Nv[3] = {t1 * t1, 2.0 * t * t1, t * t};
        const double Dv[3] = {-2.0 * t1 * av, 2.0 * (t1 - t) * av, 2.0 * t * av};
        double A[4] = {0, 0, 0, 0}, Ad[4] = {0, 0, 0, 0};
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 4; ++k) {
                const double R = Nu[0] * H[b][0][k] + Nu[1] * H[b][1][k] + Nu[2] * H[b][2][k];
                const double Rd = Du[0] * H[b][0][k] + Du[1] * H[b][1][k] + Du[2] * H[b][2][k];
                A[k] += Nv[b] * R;
                Ad[k] += Nv[b] * Rd + Dv[b] * R;
            }
        const double iw = 1.0 / A[3];
        for (int k = 0; k < 3; ++k) {
            P[k] = A[k] * iw;
            dP[k] = (Ad[k] - P[k] * Ad[3]) * iw;
        }
    }

    // The point at (u, v) and both partials.
    void partials(double u, double v, double P[3], double Pu[3], double Pv[3]) const
    {
        const double s = (u - u0) * lu, t = (v - v0) * lv, s1 = 1.0 - s, t1 = 1.0 - t;
        const double Nu[3] = {s1 * s1, 2.0 * s * s1, s * s};
        const double Du[3] = {-2.0 * s1 * lu, 2.0 * (s1 - s) * lu, 2.0 * s * lu};
        const double Nv[3] = {t1 * t1, 2.0 * t * t1, t * t};
        const double Dv[3] = {-2.0 * t1 * lv, 2.0 * (t1 - t) * lv, 2.0 * t * lv};
        double A[4] = {0, 0, 0, 0}, Au[4] = {0, 0, 0, 0}, Av[4] = {0, 0, 0, 0};
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 4; ++k) {
                const double R = Nu[0] * H[b][0][k] + Nu[1] * H[b][1][k] + Nu[2] * H[b][2][k];
                const double Ru = Du[0] * H[b][0][k] + Du[1] * H[b][1][k] + Du[2] * H[b][2][k];
                A[k] += Nv[b] * R;
                Au[k] += Nv[b] * Ru;
                Av[k] += Dv[b] * R;
            }
        const double iw = 1.0 / A[3];
        for (int k = 0; k < 3; ++k) {
            P[k] = A[k] * iw;
            Pu[k] = (Au[k] - P[k] * Au[3]) * iw;
            Pv[k] = (Av[k] - P[k] * Av[3]) * iw;
        }
    }
};

} // namespace ks

#endif
