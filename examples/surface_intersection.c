/* A host program: surface/surface intersections and the lengths of their
 * curves.  A unit sphere against a coaxial cylinder of radius 0.6 meets it
 * in two circles of length 2 pi 0.6; two cylinders of radii 1 and 0.5 whose
 * axes cross at right angles meet in two closed curves, every point of which
 * lies on both (checked through the cylinders' implicit equations). */
#include <ks.h>
#include <math.h>
#include <stdio.h>

/* Intersects A and B, prints each curve's length and the largest distance
 * of its points from both surfaces as measured by dist(P); answers the
 * number of curves, -1 on failure. */
static int intersect(const char *what, ks_surface *A, ks_surface *B, double (*dist)(const double *),
                     double *largest)
{
    int err = 0, n = 0;
    ks_crvs *c;
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(A, B, NULL, NULL, NULL, 1e-6);
    if (!h)
        return -1;
    ks_x_srf_srf_eps(h, 1e-6, 0, 1, &err);
    if (err) {
        ks_db_ssxh(&h);
        return -1;
    }
    *largest = 0.0;
    for (c = ((ks_crvs_list *)h->x_crvs)->crvs0; c; c = c->next) {
        double dom[2], P[3];
        int i, count = 0;
        const double len = ks_len_crv(c->crv, 1e-9, &count);
        if (ks_dom_def_crv(c->crv, dom) != 0)
            continue;
        for (i = 0; i <= 200; ++i) {
            ks_eval_crv_0(dom[0] + (dom[1] - dom[0]) * i / 200.0, (ks_ob *)c->crv, P);
            if (dist(P) > *largest)
                *largest = dist(P);
        }
        printf("%s: curve %d, length %.9f\n", what, ++n, len);
    }
    ks_db_ssxh(&h);
    return n;
}

/* Distances of P from the sphere |P| = 1 and the cylinder x^2 + y^2 = 0.36. */
static double off_sphere_and_cylinder(const double *P)
{
    const double s = fabs(sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 1.0);
    const double c = fabs(hypot(P[0], P[1]) - 0.6);
    return s > c ? s : c;
}

/* Distances of P from the cylinders x^2 + y^2 = 1 and y^2 + z^2 = 0.25. */
static double off_both_cylinders(const double *P)
{
    const double a = fabs(hypot(P[0], P[1]) - 1.0);
    const double b = fabs(hypot(P[1], P[2]) - 0.5);
    return a > b ? a : b;
}

int main(void)
{
    const double pi = 4.0 * atan(1.0);
    const double O[3] = {0, 0, 0}, z0[3] = {0, 0, -2}, z1[3] = {0, 0, 2};
    const double x0[3] = {-2, 0, 0}, x1[3] = {2, 0, 0};
    int err = 0, n, status = 0;
    double off = 0.0;
    ks_surface *sphere, *cyl, *wide, *thin;

    ks_init();
    sphere = ks_srf_sph(O, 1.0, &err);
    cyl = ks_srf_cyl(z0, z1, 0.6, &err);
    wide = ks_srf_cyl(z0, z1, 1.0, &err);
    thin = ks_srf_cyl(x0, x1, 0.5, &err);
    if (!sphere || !cyl || !wide || !thin) {
        printf("could not make the surfaces\n");
        status = 1;
    } else {
        n = intersect("sphere and cylinder", sphere, cyl, off_sphere_and_cylinder, &off);
        printf("  %d curves (2 circles of length %.9f expected), largest distance %.1e\n", n,
               2 * pi * 0.6, off);
        if (n != 2 || !(off < 1e-6))
            status = 2;
        n = intersect("two cylinders", wide, thin, off_both_cylinders, &off);
        printf("  %d curves (2 expected), largest distance %.1e\n", n, off);
        if (n != 2 || !(off < 1e-5))
            status = 3;
    }
    ks_db_srf(&sphere);
    ks_db_srf(&cyl);
    ks_db_srf(&wide);
    ks_db_srf(&thin);
    ks_cleanup();
    return status;
}
