/* A host program in C: starts the kernel and reads a tolerance. */
#include <ks.h>
#include <stdio.h>

int main(void)
{
    if (ks_init() != 0)
        return 1;
    if (KS_tol_dist != 1e-6)
        return 2;
    if (ks_id("KS_POB") != KS_POB_ID)
        return 3;
    printf("pnKS consumer: KS_tol_dist = %g\n", KS_tol_dist);
    return 0;
}
