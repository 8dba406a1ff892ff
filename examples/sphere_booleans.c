/* A host program: the union, intersection and difference of two unit
 * spheres whose centres lie one apart, each result's volume measured
 * through the face integrals and compared with the closed form (the common
 * lens holds 5 pi / 12). */
#include <ks.h>
#include <math.h>
#include <stdio.h>

/* The volume of a closed shell: the flux of (P - O) through its faces over
 * three.  ks_integ_face integrates a function of the surface parameters
 * over the trimmed region of one face; ks_vol_srf_fn is the integrand
 * (S - P0) . (Su x Sv), and orient = 1 makes a face whose normal is flipped
 * against its surface count with the face's own normal.  Each face answers
 * 0 when its error estimate meets the tolerances, 1 when it does not (the
 * value and the estimate are written all the same) and 2 when the host's
 * progress hook stopped it: a 1 is not a failure in itself, so the
 * estimates are summed and judged against what the figure is for, here
 * 1e-9 of the volume (NAN when they exceed it, or a face was stopped).  O
 * is the centre of the shell's box: about a point far from the solid the
 * faces' fluxes are large and cancel one another, and every face must be
 * integrated that much more finely for the same volume. */
static double shell_volume(ks_shell *s)
{
    ks_face *f = s->face0;
    ks_mmbox *box = ks_box((ks_ob *)s);
    double sum = 0.0, err = 0.0;
    int k;
    if (!f || !box)
        return NAN;
    do {
        ks_vol_srf_data d;
        double v = 0.0, e = 0.0;
        d.srf = f->srf;
        for (k = 0; k < 3; ++k)
            d.P0[k] = 0.5 * (box->min[k] + box->max[k]);
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-10, 1e-10, 1, &v, &e) == 2)
            return NAN;
        sum += v;
        err += e;
        f = f->next;
    } while (f && f != s->face0);
    return err <= 1e-9 * fabs(sum) ? sum / 3.0 : NAN;
}

static void drop(ks_shell **s)
{
    ks_ob *o = *s;
    if (o)
        ks_delete(&o);
    *s = NULL;
}

int main(void)
{
    const double pi = 4.0 * atan(1.0);
    const double ball = 4.0 * pi / 3.0, lens = 5.0 * pi / 12.0;
    const char *names[3] = {"union", "intersection", "difference"};
    const double exact[3] = {2.0 * ball - lens, lens, ball - lens};
    int op, status = 0;

    ks_init();
    for (op = 0; op < 3; ++op) {
        double c0[3] = {0.0, 0.0, 0.0}, c1[3] = {1.0, 0.0, 0.0};
        int err = 0, faces = 0;
        ks_shell *a = ks_sh_sph_wop(c0, 1.0, 1e-6, &err);
        ks_shell *b = err ? NULL : ks_sh_sph_wop(c1, 1.0, 1e-6, &err);
        ks_shell *r = NULL;
        double v;
        if (!a || !b) {
            printf("could not make the spheres (err %d)\n", err);
            drop(&a);
            drop(&b);
            status = 1;
            break;
        }
        if (op == 0)
            r = ks_sh_union(a, b, 1e-6, &err);
        else if (op == 1)
            r = ks_sh_intsect(a, b, 1e-6, &err);
        else
            r = ks_sh_diff(a, b, 1e-6, &err);
        if (!r) {
            printf("%-12s no result (err %d)\n", names[op], err);
            status = 2;
        } else {
            ks_face *f = r->face0;
            do {
                ++faces;
                f = f->next;
            } while (f && f != r->face0);
            v = shell_volume(r);
            printf("%-12s %2d faces, check %d, volume %.9f (exact %.9f, relative error %.1e)\n",
                   names[op], faces, ks_check(r), v, exact[op], fabs(v - exact[op]) / exact[op]);
            /* The trimming curves are fitted within the run's tolerance. */
            if (ks_check(r) != 0 || !(fabs(v - exact[op]) < 1e-6 * exact[op]))
                status = 3;
        }
        drop(&r);
        drop(&a);
        drop(&b);
    }
    ks_cleanup();
    return status;
}
