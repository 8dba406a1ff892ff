/* Points and shells against closed shells, and the orientation flag of a
 * shell. */
#ifndef KS_BOOLEAN_SHELL_CONTAINMENT_H
#define KS_BOOLEAN_SHELL_CONTAINMENT_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* 1 when P lies inside the closed shell, -1 when within tol of it, 0 when
 * outside or undecided. */
KS_API int ks_q_pt_in_sh(const double P[3], ks_shell *shell, double tol);

/* Sets the shell's outer flag: 0 open, 1 normals out, -1 normals in, 2
 * undecided.  A non-zero flag is kept. */
KS_API void ks_sh_set_outer(ks_shell *shell);

/* 2 when A lies inside B, 1 when B lies inside A, 0 otherwise. */
KS_API int ks_q_sh_in_sh(ks_shell *A, ks_shell *B, double tol);

KS_END_DECLS

#endif
