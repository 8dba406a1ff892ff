// Gathering of the points of a point set near a point, a line or a curve:
// the shared first step of the local-patch constructions.  The gathered set
// lives on the caller's stack; its entries point at the cells' own
// coordinates.
#ifndef KS_FIT_POINT_SETS_POINT_SET_GATHER_INTERNAL_H
#define KS_FIT_POINT_SETS_POINT_SET_GATHER_INTERNAL_H

#include "object/curve/curve_record.h"
#include "object/point/point_list.h"

// Largest number of points one local patch is fitted to.
constexpr int KS_PSET_GATHER_MAX = 100;

struct ks_pset_gathered {
    int n = 0;
    double *pts[KS_PSET_GATHER_MAX];
    double dist[KS_PSET_GATHER_MAX];
};

// Takes Q at distance d into g: appended when d is not below the last
// entry's distance (and fewer than the maximum are held), else inserted
// before the first entry of strictly greater distance, the last entry
// dropping out when the set is full.  Equal distances keep arrival order.
void ks_pset_gather_take(ks_pset_gathered *g, double *Q, double d);

// A usable point set: a 3-D point list.
bool ks_pset_usable(const ks_cp_list *pset);

// Around P within radius; when fewer than 25 qualify and the set's nearest
// point is farther than 0.2 radius from P, once more around that nearest
// point (never a second time).  A radius that is not positive gathers
// nothing.  Answers g->n.
int ks_pset_gather_pt(const ks_cp_list *pset, const double *P, double radius, ks_pset_gathered *g);

// Around the line through P along the unit direction D.
int ks_pset_gather_line(const ks_cp_list *pset, const double *P, const double *D, double radius,
                        ks_pset_gathered *g);

// Around the curve: Q qualifies when its squared distance from the curve's
// box is at most radius^2 and a foot of a perpendicular from Q exists (the
// one nearest the curve's end point); d is the distance to that foot.
// -1 when the curve's box or a foot search fails, else g->n.
int ks_pset_gather_crv(const ks_cp_list *pset, ks_curve *crv, double radius, ks_pset_gathered *g);

#endif
