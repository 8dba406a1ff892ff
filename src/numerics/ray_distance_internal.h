// Parameters of the nearest points of two lines, shared by the line/line
// distance and the line intersection so that neither needs point storage.
#ifndef KS_QUERY_RAY_DISTANCE_INTERNAL_H
#define KS_QUERY_RAY_DISTANCE_INTERNAL_H

namespace ks {

// s and t of the nearest points A + sD and B + tE (D, E unit vectors) in n
// dimensions; true when the lines count as parallel (then both points lie
// half-way).
bool ray_ray_params(const double *A, const double *D, const double *B, const double *E, int n,
                    double *s, double *t);

} // namespace ks

#endif
