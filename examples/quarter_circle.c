/* A host program: builds a rational quarter circle, evaluates it, measures
 * it, stores it in a memory buffer and reads it back. */
#include <ks.h>
#include <math.h>
#include <stdio.h>

int main(void)
{
    ks_spline *arc;
    ks_databuffer *buf;
    ks_ob *copy;
    const double w = sqrt(0.5);
    double P[2], D[2], len;
    int i, count = 0, status = 0;

    ks_init();

    /* Degree 2, one span, stored as coordinates plus weight (rat 1); the
     * knots 0 0 | 1 1 are filled by the builder. */
    arc = ks_bld_bs_kn(2, NULL, NULL, 0, 2, 1, 1, 0, 1);
    if (!arc)
        return 1;
    arc->node0->Pw[0] = 1; arc->node0->Pw[1] = 0; arc->node0->Pw[2] = 1;
    arc->node0->next->Pw[0] = 1; arc->node0->next->Pw[1] = 1; arc->node0->next->Pw[2] = w;
    arc->noden->next->Pw[0] = 0; arc->noden->next->Pw[1] = 1; arc->noden->next->Pw[2] = 1;
    if (ks_check(arc) != 0) {
        printf("%s", ks_message(arc, ks_check(arc)));
        status = 2;
    }

    for (i = 0; i <= 4; ++i) {
        const double t = i / 4.0;
        ks_eval1_1(t, arc, P, D);
        printf("t = %.2f  P = (%.6f, %.6f)  |P| = %.15f\n", t, P[0], P[1], hypot(P[0], P[1]));
        if (fabs(hypot(P[0], P[1]) - 1.0) > 1e-14)
            status = 3;
    }

    len = ks_len_bs(arc, 1e-12, &count);
    printf("length %.15f (pi/2 = %.15f)\n", len, 2 * atan(1.0));
    if (fabs(len - 2 * atan(1.0)) > 1e-12 || count != 0)
        status = 4;

    buf = ks_write_buffer(arc);
    copy = buf ? ks_read_buffer(buf) : NULL;
    if (!copy || ks_compare(arc, copy) != 0)
        status = 5;
    printf("stored in %d bytes, read back %s\n", buf ? buf->length : 0,
           copy && ks_compare(arc, copy) == 0 ? "equal" : "different");

    ks_db_databuffer(&buf);
    ks_delete(&copy);
    ks_db_bs(&arc);
    ks_cleanup();
    return status;
}
