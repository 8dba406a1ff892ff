#include "tessellate/face/tss_crease.h"

int ks_tss_q_no_crease_at_node(struct ks_surface *, struct ks_snode *, int) { return 0; }
int ks_tss_q_no_crease_at_value(struct ks_surface *, int, double) { return 0; }
