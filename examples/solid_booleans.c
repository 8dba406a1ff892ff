/* A host program: union, intersection and difference of a box and a
 * cylinder through both boolean layers, each result's volume against the
 * exact one.
 *
 * The box is [0, 2] x [0, 3] x [0, 1] (volume 6); the cylinder of radius 0.5
 * stands on (1, 1.5) from z = -0.5 to z = 1.5 and so pierces the box's top
 * and bottom: the common part is pi r^2 x 1 = pi / 4, the union 6 + pi / 4,
 * the box minus the cylinder (a box with a round hole) 6 - pi / 4.
 *
 * The two layers:
 * - the simplified layer, Ks_bool_union, Ks_bool_intersection and
 *   Ks_bool_difference (ks_ob *a, ks_ob *b, ks_ob **result), takes anything
 *   that converts to a shell, never changes its operands and answers a new
 *   object owned by the caller.  It runs at its own settings: the fitting
 *   tolerance (Ks_set_fitting_tolerance, 0.01 unless set) for the cut
 *   curves, the object tolerance for containment, and a ks_check of the
 *   result.  Its answer is a code: 0 the shells cut each other, 1 or 2 one
 *   lies inside the other (the result then says how), negative a failure.
 * - the kernel layer, ks_sh_union, ks_sh_intsect and ks_sh_diff (A, B, tol,
 *   &err), takes two closed shells and the tolerance of the surface
 *   intersections, and consumes its operands on success: their faces are
 *   cut and moved into the result, and the operands are left as empty
 *   shells the caller still deletes.  A null answer with err 0 means the
 *   shells do not cut each other (operands untouched; the caller decides
 *   containment, e.g. with ks_q_sh_in_sh); err non-zero is a failure,
 *   reported through the library's error hook as well.
 *
 * The solids are built as in solids_from_faces.c (see there for the why of
 * each call). */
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
 * 1e-8 of the volume (NAN when they exceed it, or a face was stopped).  O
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
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-9, 1e-9, 1, &v, &e) == 2)
            return NAN;
        sum += v;
        err += e;
        f = f->next;
    } while (f && f != s->face0);
    return err <= 1e-8 * fabs(sum) ? sum / 3.0 : NAN;
}

/* The faces joined one by one into a closed shell, turned outwards. */
static ks_shell *join_faces(ks_ob **faces, int n)
{
    ks_shell *shell = NULL;
    int i = 1, code = Ks_join_face_sh(faces[1], faces[0], &shell);
    while (code == 0 && ++i < n)
        code = Ks_join_face_sh(faces[i], (ks_ob *)shell, &shell);
    if (code == 0 && shell->outer == -1)
        ks_sh_flipnrm(shell);
    if (code != 0 || shell->outer != 1)
        ks_delete((ks_ob **)&shell);
    return shell;
}

static ks_shell *make_box(double a, double b, double c)
{
    const double P[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0},
                            {0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}};
    const int corner[6][4] = {{0, 1, 2, 3}, {0, 1, 5, 4}, {1, 2, 6, 5},
                              {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
    ks_ob *faces[6] = {NULL};
    ks_shell *box = NULL;
    int i, ok = 1;
    for (i = 0; i < 6; ++i) {
        ks_surface *srf = NULL;
        ok &= Ks_constr_srf_4pt(P[corner[i][0]], P[corner[i][1]], P[corner[i][2]],
                                P[corner[i][3]], &srf) == 0;
        faces[i] = srf;
    }
    if (ok)
        box = join_faces(faces, 6);
    for (i = 0; i < 6; ++i)
        ks_delete(&faces[i]);
    return box;
}

/* The discs' circles start where the lateral surface's seam does. */
static ks_shell *make_cylinder(double x, double y, double z0, double r, double h)
{
    const double pi = 4.0 * atan(1.0);
    const double N[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    ks_ob *faces[3] = {NULL};
    ks_shell *cyl = NULL;
    int k, ok = 1;
    for (k = 0; k < 2; ++k) {
        const double Z[3] = {x, y, z0 + k * h}, Pref[3] = {x + 1.0, y, z0 + k * h};
        ks_curve *circle = ks_crv_carc_ang(Z, N, r, Pref, 0.0, 2.0 * pi, 3);
        ok &= circle != NULL;
        if (circle && k == 0)
            ok &= Ks_constr_srf_tabcyl(circle, N, h, &faces[0]) == 0;
        faces[1 + k] = circle ? ks_face_planar_crv(&circle, Z, N, X, Y) : NULL;
        ok &= faces[1 + k] != NULL;
        ks_delete((ks_ob **)&circle);
    }
    if (ok)
        cyl = join_faces(faces, 3);
    for (k = 0; k < 3; ++k)
        ks_delete(&faces[k]);
    return cyl;
}

/* Prints one result; 0 when it is a sound closed shell of the exact volume
 * within rel (relative). */
static int report(const char *layer, const char *op, ks_ob *result, double exact, double rel)
{
    double v;
    if (!result || ks_id_object(result) != KS_SHELL_ID) {
        printf("%-6s %-12s no shell (class %s)\n", layer, op,
               result ? ks_name(ks_id_object(result)) : "none");
        return 1;
    }
    v = shell_volume((ks_shell *)result);
    printf("%-6s %-12s check %d, volume %.9f (exact %.9f, relative error %.1e, allowed %.0e)\n",
           layer, op, ks_check(result), v, exact, fabs(v - exact) / exact, rel);
    return ks_check(result) != 0 || !(fabs(v - exact) <= rel * exact);
}

int main(void)
{
    const double pi = 4.0 * atan(1.0);
    const char *names[3] = {"union", "intersection", "difference"};
    const double exact[3] = {6.0 + pi / 4.0, pi / 4.0, 6.0 - pi / 4.0};
    int op, status = 0;
    ks_shell *box, *cyl;

    ks_init();
    box = make_box(2.0, 3.0, 1.0);
    cyl = make_cylinder(1.0, 1.5, -0.5, 0.5, 2.0);
    if (!box || !cyl) {
        printf("could not make the solids\n");
        ks_delete((ks_ob **)&box);
        ks_delete((ks_ob **)&cyl);
        ks_cleanup();
        return 1;
    }

    /* The simplified layer: the same two solids serve all three
     * operations, since they are never changed. */
    for (op = 0; op < 3; ++op) {
        ks_ob *result = NULL;
        int code;
        if (op == 0)
            code = Ks_bool_union(box, cyl, &result);
        else if (op == 1)
            code = Ks_bool_intersection(box, cyl, &result);
        else
            code = Ks_bool_difference(box, cyl, &result);
        if (code != 0) {
            printf("simple %-12s failed (code %d)\n", names[op], code);
            status |= 1;
        } else {
            /* The cut curves are fitted within the fitting tolerance, 0.01
             * by default: the volumes come within about 1e-4 (relative);
             * a missing or misplaced face would be far outside 1e-3. */
            status |= report("simple", names[op], result, exact[op], 1e-3);
        }
        ks_delete(&result);
    }

    /* The kernel layer: each operation consumes its operands, so it gets
     * copies (ks_sh_copy) and deletes what is left of them afterwards. */
    for (op = 0; op < 3; ++op) {
        ks_shell *a = ks_sh_copy(box), *b = ks_sh_copy(cyl), *r = NULL;
        int err = 0;
        if (a && b) {
            /* 1e-6: the tolerance of every face pair's intersection */
            if (op == 0)
                r = ks_sh_union(a, b, 1e-6, &err);
            else if (op == 1)
                r = ks_sh_intsect(a, b, 1e-6, &err);
            else
                r = ks_sh_diff(a, b, 1e-6, &err);
        }
        if (!r) {
            printf("kernel %-12s no result (err %d)\n", names[op], err);
            status |= 2;
        } else {
            status |= report("kernel", names[op], (ks_ob *)r, exact[op], 1e-6) << 1;
        }
        ks_delete((ks_ob **)&r);
        ks_delete((ks_ob **)&a);
        ks_delete((ks_ob **)&b);
    }

    ks_delete((ks_ob **)&box);
    ks_delete((ks_ob **)&cyl);
    ks_cleanup();
    return status;
}
