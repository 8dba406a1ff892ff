// Branches of an intersection at a pole.  The branch analysis itself is not
// available in this build: both entries fail as an unsuccessful search.
#include "surface_intersect/pole_branches.h"

#include "object/core/hooks.h"

extern "C" ks_xss_sing_pt *ks_xss_at_singA(ks_surface *srfA, int side, ks_surface *srfB, double u,
                                           double v, int *err)
{
    (void)srfA;
    (void)side;
    (void)srfB;
    (void)u;
    (void)v;
    if (err)
        *err = 3;
    return nullptr;
}

extern "C" ks_xss_sing_pt *ks_xss_at_singAB(ks_surface *srfA, int sideA, ks_surface *srfB,
                                            int sideB, int *err)
{
    (void)srfA;
    (void)sideA;
    (void)srfB;
    (void)sideB;
    if (err)
        *err = 3;
    return nullptr;
}

extern "C" int ks_db_xss_sing_pt(ks_xss_sing_pt **p)
{
    if (!p || !*p)
        return 1;
    ks_xss_sing_pt *r = *p;
    if (r->prev)
        r->prev->next = r->next;
    if (r->next)
        r->next->prev = r->prev;
    void *block = r;
    ks_dal_mem(&block, sizeof(ks_xss_sing_pt));
    *p = nullptr;
    return 0;
}

extern "C" int ks_db_xss_sing_pt_lst(ks_xss_sing_pt **p)
{
    if (!p || !*p)
        return 1;
    ks_xss_sing_pt *r = *p;
    while (r->prev)
        r = r->prev;
    while (r) {
        ks_xss_sing_pt *n = r->next;
        void *block = r;
        ks_dal_mem(&block, sizeof(ks_xss_sing_pt));
        r = n;
    }
    *p = nullptr;
    return 0;
}
