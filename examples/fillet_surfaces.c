/* A host program: the fillet where a cylinder stands on a plane.
 *
 * The plane z = 0 and the cylinder of radius R = 1 about the z axis meet
 * in a circle.  A ball of radius r = 0.25 rolled around the outside of the
 * cylinder on top of the plane sweeps the fillet, a quarter of a torus:
 * its centre circle has radius R + r at height r, its tube radius r, and
 * it touches the plane along the circle of radius R + r and the cylinder
 * along the circle at height r.  Every surface the kernel answers is
 * sampled on a 21 x 21 grid and measured against that quarter torus and
 * its edges against those contact circles; the program fails when one
 * lies farther than the tolerance it passed.
 *
 * Which side the ball runs on follows the surfaces' normals, so they are
 * printed first.  The two calls:
 *  - ks_rbf_srf_srf(plane, cylinder, r1, r2, reverse, ftol, sintol, &err):
 *    the ball's centre lies r1 from the plane and r2 from the cylinder,
 *    signed along each surface's unit normal.  All four sign pairs are
 *    tried: each answers the fillet in the corner its signs name, so a
 *    wrong sign gives a fillet on the other side, not a failure.  Here
 *    ftol = 1e-5 and sintol = 0.01.
 *  - as_rbf_srf_srf(plane, cylinder, r, tol, ang, fit_tol, &status): one
 *    radius; the ball rolls on the normal sides of both surfaces.  To
 *    fillet the other side a host turns a surface's normal, here with
 *    ks_srf_rev_dir_u (reversing u negates Su x Sv).  Here tol = fit_tol
 *    = 1e-4 and ang = 0.01, and again at 1e-5 (a positive status with no
 *    list would count the stretches it could not fit within the
 *    tolerance).
 *
 * Both answer lists of fillet surfaces, not a filleted solid: the plane and
 * the cylinder are left as they came. */
#include <ks.h>
#include <math.h>
#include <stdio.h>

static const double R = 1.0; /* cylinder radius */
static const double r = 0.25; /* fillet radius */

/* What measure() finds on one fillet surface. */
typedef struct {
    double torus; /* largest distance of a sample from the quarter torus */
    double edge0; /* largest distance of the v-min edge from the plane's contact circle */
    double edge1; /* the same for the v-max edge and the cylinder's contact circle */
    double turn;  /* degrees the v-min edge turns about the z axis */
} fit;

/* The distance of P from the quarter torus filling the corner where the
 * ball's centre lies at height sz * r and at radius R + sc * r from the
 * axis (sz, sc = +1 or -1): in the half plane through the axis and P, the
 * distance from the quarter circle of radius r about that centre that runs
 * from the contact with the plane to the contact with the cylinder. */
static double off_quarter_torus(const double *P, double sz, double sc)
{
    const double rc = R + sc * r, zc = sz * r;
    const double a = hypot(P[0], P[1]) - rc, b = P[2] - zc;
    if (sc * a <= 0.0 && sz * b <= 0.0)
        return fabs(hypot(a, b) - r);
    /* Beyond the quarter: the nearer of its two ends. */
    {
        const double to_plane = hypot(a, b + sz * r), to_cylinder = hypot(a + sc * r, b);
        return to_plane < to_cylinder ? to_plane : to_cylinder;
    }
}

/* Samples the surface on a 21 x 21 grid of its domain, its v-min edge on
 * the plane and its v-max edge on the cylinder, and its v-min edge at 201
 * points for the turn.  -1 when an evaluation fails. */
static int measure(ks_surface *s, double sz, double sc, fit *f)
{
    const double pi = 4.0 * atan(1.0);
    double u[2], v[2], P[3], prev = 0.0;
    int i, j;
    ks_dom_def_srf(s, u, v);
    f->torus = f->edge0 = f->edge1 = f->turn = 0.0;
    for (i = 0; i <= 20; ++i)
        for (j = 0; j <= 20; ++j) {
            double d;
            if (ks_eval_srf_0(u[0] + (u[1] - u[0]) * i / 20.0, v[0] + (v[1] - v[0]) * j / 20.0, s,
                              P) < 0)
                return -1;
            d = off_quarter_torus(P, sz, sc);
            if (d > f->torus)
                f->torus = d;
            if (j == 0) {
                d = hypot(hypot(P[0], P[1]) - (R + sc * r), P[2]);
                if (d > f->edge0)
                    f->edge0 = d;
            } else if (j == 20) {
                d = hypot(hypot(P[0], P[1]) - R, P[2] - sz * r);
                if (d > f->edge1)
                    f->edge1 = d;
            }
        }
    for (i = 0; i <= 200; ++i) {
        double a;
        if (ks_eval_srf_0(u[0] + (u[1] - u[0]) * i / 200.0, v[0], s, P) < 0)
            return -1;
        a = atan2(P[1], P[0]);
        if (i > 0) {
            double d = a - prev;
            while (d > pi)
                d -= 2.0 * pi;
            while (d < -pi)
                d += 2.0 * pi;
            f->turn += d * 180.0 / pi;
        }
        prev = a;
    }
    return 0;
}

/* x, or 0 when it would print as -0.00. */
static double tidy(double x)
{
    return fabs(x) < 0.005 ? 0.0 : x;
}

/* The surface's point and unit normal at the middle of its domain. */
static void print_normal(const char *name, ks_surface *s)
{
    double P[3], N[3];
    ks_eval_srf_norm_mid(s, P, N);
    printf("  %s: at (%.2f, %.2f, %.2f) the unit normal is (%.2f, %.2f, %.2f)\n", name,
           tidy(P[0]), tidy(P[1]), tidy(P[2]), tidy(N[0]), tidy(N[1]), tidy(N[2]));
}

/* The largest distances off the torus and off the contact circles so far,
 * and the turn of the edges about the axis, with one more surface's. */
static void gather(const fit *f, double *surf, double *edges, double *turn)
{
    *surf = f->torus > *surf ? f->torus : *surf;
    *edges = f->edge0 > *edges ? f->edge0 : *edges;
    *edges = f->edge1 > *edges ? f->edge1 : *edges;
    *turn += fabs(f->turn);
}

/* The constant-distance fillet with signed distances r1, r2 (magnitude r),
 * measured against the corner they name; cyl_out is +1 when the cylinder's
 * normal points away from the axis, -1 when towards it.  0 when every
 * surface holds within ftol and the ring is whole, else 1. */
static int constant_distance(ks_surface *plane, ks_surface *cyl, double r1, double r2,
                             double cyl_out, double ftol)
{
    const double sz = r1 > 0.0 ? 1.0 : -1.0, sc = (r2 > 0.0 ? 1.0 : -1.0) * cyl_out;
    double surf = 0.0, edges = 0.0, turn = 0.0;
    int err = 0, n = 0, bad = 0;
    ks_srfs_list *l = ks_rbf_srf_srf(plane, cyl, r1, r2, 0, ftol, 0.01, &err);
    ks_srfs *c;
    printf("  r1 %+.2f, r2 %+.2f: ", r1, r2);
    if (!l) {
        printf("no fillet (err %d)\n", err);
        return 1;
    }
    for (c = l->srfs0; c && n < l->n; c = c->next, ++n) {
        fit f;
        if (measure(c->srf, sz, sc, &f) != 0) {
            bad = 1;
            break;
        }
        gather(&f, &surf, &edges, &turn);
    }
    printf("%d surface%s, the ball %s the plane and %s the cylinder\n"
           "    off the quarter torus by %.1e, edges off the contact circles by %.1e, "
           "turns %.1f degrees\n",
           l->n, l->n == 1 ? "" : "s", sz > 0 ? "above" : "below", sc > 0 ? "outside" : "inside",
           surf, edges, turn);
    ks_db_srfl(&l);
    return bad || !(surf <= ftol) || !(edges <= ftol) || !(fabs(turn - 360.0) < 1e-6);
}

/* The rolling-ball fillet of radius r on the normal sides, measured against
 * the corner above the plane, outside (cyl_out +1) or inside (-1) the
 * cylinder, its contact curves in the parameter planes mapped through their
 * surfaces onto the contact circles.  0 when everything holds within tol
 * and the ring is whole; 1 otherwise, and for no fillet when must is set. */
static int rolling_ball(ks_surface *plane, ks_surface *cyl, double cyl_out, double tol, int must)
{
    int status = -9, bad = 0;
    double surf = 0.0, edges = 0.0, pcurves = 0.0, turn = 0.0;
    as_fillets_list *l = as_rbf_srf_srf(plane, cyl, r, tol, 0.01, tol, &status);
    as_fillets_cell *c;
    printf("  tolerance %.0e: ", tol);
    if (!l) {
        printf("no fillet (status %d%s)\n", status,
               status > 0 ? ": the ring gave no fillet within the tolerance" : "");
        return must;
    }
    for (c = l->first; c; c = c->next) {
        as_fillet *fl = c->fillet;
        fit f;
        int side, i;
        if (measure(fl->srf, 1.0, cyl_out, &f) != 0) {
            bad = 1;
            break;
        }
        gather(&f, &surf, &edges, &turn);
        /* pcrvA runs in the plane's (u, v), pcrvB in the cylinder's. */
        for (side = 0; side < 2; ++side) {
            ks_spline *pc = side == 0 ? fl->pcrvA : fl->pcrvB;
            ks_surface *base = side == 0 ? plane : cyl;
            const double t0 = *pc->node0->t, t1 = *pc->noden->t;
            for (i = 0; i <= 200; ++i) {
                double uv[2], P[3], d;
                if (ks_eval_bs_0(t0 + (t1 - t0) * i / 200.0, (ks_ob *)pc, uv) < 0 ||
                    ks_eval_srf_0(uv[0], uv[1], base, P) < 0) {
                    bad = 1;
                    break;
                }
                d = side == 0 ? hypot(hypot(P[0], P[1]) - (R + cyl_out * r), P[2])
                              : hypot(hypot(P[0], P[1]) - R, P[2] - r);
                pcurves = d > pcurves ? d : pcurves;
            }
        }
    }
    printf("status %d, %d fillet%s\n"
           "    off the quarter torus by %.1e, edges off the contact circles by %.1e,\n"
           "    contact curves in the parameter planes off them by %.1e, turns %.1f degrees\n",
           status, l->count, l->count == 1 ? "" : "s", surf, edges, pcurves, turn);
    as_db_fillets_list(&l, 0);
    return bad || status != 0 || !(surf <= tol) || !(edges <= tol) || !(pcurves <= tol) ||
           !(fabs(turn - 360.0) < 1e-6);
}

int main(void)
{
    const double P00[3] = {-3, -3, 0}, P10[3] = {3, -3, 0}, P01[3] = {-3, 3, 0};
    const double A0[3] = {0, 0, -1}, A1[3] = {0, 0, 2};
    const double ftol = 1e-5, tol = 1e-4;
    int err = 0, status = 0;
    ks_surface *plane, *cyl;

    ks_init();
    /* u from P00 to P10, v from P00 to P01: Su x Sv points up. */
    plane = ks_srf_pln(P00, P10, P01);
    /* u around the axis, v along it from A0 to A1. */
    cyl = ks_srf_cyl(A0, A1, R, &err);
    if (!plane || !cyl) {
        printf("could not make the surfaces (err %d)\n", err);
        ks_db_srf(&plane);
        ks_db_srf(&cyl);
        ks_cleanup();
        return 1;
    }
    printf("The surfaces as made:\n");
    print_normal("plane z = 0 (ks_srf_pln)   ", plane);
    print_normal("cylinder R = 1 (ks_srf_cyl)", cyl);

    printf("ks_rbf_srf_srf, radius %.2f, fit tolerance %.0e: the signs of r1 (plane) and r2 "
           "(cylinder) choose the corner\n",
           r, ftol);
    status |= constant_distance(plane, cyl, r, r, 1.0, ftol);
    status |= constant_distance(plane, cyl, r, -r, 1.0, ftol);
    status |= constant_distance(plane, cyl, -r, r, 1.0, ftol);
    status |= constant_distance(plane, cyl, -r, -r, 1.0, ftol);

    printf("The cylinder's normal turned with ks_srf_rev_dir_u:\n");
    ks_srf_rev_dir_u(cyl);
    print_normal("cylinder                   ", cyl);
    printf("  the same fillet outside the cylinder now takes r2 = -r:\n");
    status |= constant_distance(plane, cyl, r, -r, -1.0, ftol);
    ks_srf_rev_dir_u(cyl);

    printf("as_rbf_srf_srf, radius %.2f, the ball on the normal sides:\n", r);
    printf(" normals up and out: the fillet outside the cylinder\n");
    status |= rolling_ball(plane, cyl, 1.0, tol, 1);
    status |= rolling_ball(plane, cyl, 1.0, 0.1 * tol, 1);
    ks_srf_rev_dir_u(cyl);
    printf(" the cylinder's normal turned in (ks_srf_rev_dir_u): the fillet inside it\n");
    status |= rolling_ball(plane, cyl, -1.0, tol, 1);
    ks_srf_rev_dir_u(cyl);

    printf("The answers are surfaces, not a filleted solid:\n"
           "  ks_rbf_srf_srf answers a ks_srfs_list of surfaces (free it with ks_db_srfl), u\n"
           "  along the ring, v across from the first surface (v = 0) to the second (v = L,\n"
           "  L about the length of a cross-section); as_rbf_srf_srf answers an\n"
           "  as_fillets_list (free it with as_db_fillets_list) of fillets, each a surface\n"
           "  (u along, v from 0 on the first surface to 1 on the second) with its contact\n"
           "  curves in space and in the two surfaces' parameter planes.  Neither trims the\n"
           "  plane or the cylinder nor joins anything: cutting them back to the contact\n"
           "  curves and sewing the fillet in is the host's work, not done here.\n");
    printf("%s\n", status ? "FAILED" : "all within their tolerances");
    ks_db_srf(&plane);
    ks_db_srf(&cyl);
    ks_cleanup();
    return status ? 1 : 0;
}
