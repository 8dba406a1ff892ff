#include "tessellate/face/tss_iso_lists.h"

int ks_tss_get_iso_list(ks_tss_obp *, ks_tss_setup *, int, double **list, int *count, int *alloc_size)
{
    if (list) *list = nullptr;
    if (count) *count = 0;
    if (alloc_size) *alloc_size = 0;
    return -1;
}
double ks_tss_avg_iso_length(ks_tss_obp *, int) { return -1.0; }
int ks_tss_q_value_in_list(double, const double *, int) { return 0; }
