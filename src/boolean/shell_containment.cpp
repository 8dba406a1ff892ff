// Placeholder while the containment queries are being written.
#include "boolean/shell_containment.h"

extern "C" {
int ks_q_pt_in_sh(const double *, ks_shell *, double) { return 0; }
void ks_sh_set_outer(ks_shell *) {}
int ks_q_sh_in_sh(ks_shell *, ks_shell *, double) { return 0; }
}
