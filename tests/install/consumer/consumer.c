/* A host program in C: starts the kernel, reads a tolerance and stores an
 * object in a file through the runtime's own fread and fwrite. */
#include <ks.h>
#include <stdio.h>

#include "host_io.h"

int main(void)
{
    int io;
    if (ks_init() != 0)
        return 1;
    if (KS_tol_dist != 1e-6)
        return 2;
    if (ks_id("KS_POB") != KS_POB_ID)
        return 3;
    io = host_file_round_trip();
    if (io != 0)
        return io;
    printf("pnKS consumer: KS_tol_dist = %g\n", KS_tol_dist);
    return 0;
}
