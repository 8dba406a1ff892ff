/* Whether a face of the other side reaches into the wedge of material
 * between the two faces that meet at a trimming edge. */
#ifndef KS_BOOLEAN_FACE_BETWEEN_H
#define KS_BOOLEAN_FACE_BETWEEN_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_spoint;

KS_API int ks_f_betw_fe_ft(int flag, const double D[3], const double nF[3], const double nE[3], ks_face *F,
                           ks_face *E, ks_face *G, const double uvF[2], const double uvE[2],
                           const double uvG[2], int *err);

KS_API int ks_f_betw_fe_ft_ovl(int flag, const double D[3], const double nF[3], ks_face *F, ks_face *E,
                               ks_face *G, const double uvF[2], const double uvE[2], const double uvG[2],
                               int *err);

KS_API int ks_f_betw_fe_ft_tan(int flag, const double D[3], const double nF[3], const double nE[3],
                               ks_face *F, ks_face *E, ks_face *G, struct ks_spoint *gridF,
                               struct ks_spoint *gridE, const double uvG[2], int *err);

KS_END_DECLS

#endif
