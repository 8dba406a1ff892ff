// Marks of a KS_XSS_3D_HEADER's curve and point lists, so that a closed form
// that fails part way can give the header back as it found it.
#ifndef KS_SURFACE_INTERSECT_HEADER_MARKS_INTERNAL_H
#define KS_SURFACE_INTERSECT_HEADER_MARKS_INTERNAL_H

#include "object/list/curve_surface_lists.h"
#include "object/point/point_list.h"
#include "surface_intersect/records/intersection_records.h"

namespace ks_xss_marks {

struct HeaderMark {
    bool had_pts, had_crvs;
    int npts, ncrvs;
};

inline HeaderMark mark(const KS_XSS_3D_HEADER *h)
{
    const auto *p = static_cast<const ks_cp_list *>(h->x_pts);
    const auto *c = static_cast<const ks_crvs_list *>(h->x_crvs);
    return {p != nullptr, c != nullptr, p ? p->n : 0, c ? c->n : 0};
}

// Deletes what was appended after the mark, and lists made since.
inline void rollback(KS_XSS_3D_HEADER *h, const HeaderMark &m)
{
    if (auto *p = static_cast<ks_cp_list *>(h->x_pts)) {
        while (p->n > m.npts && p->cpn) {
            ks_cpoint *cell = p->cpn, *prev = cell->prev;
            ks_db_cpt(&cell, p->dim);
            p->cpn = prev;
            if (!prev)
                p->cp1 = nullptr;
            --p->n;
        }
        if (!m.had_pts) {
            ks_db_cpl(&p);
            h->x_pts = nullptr;
        }
    }
    if (auto *c = static_cast<ks_crvs_list *>(h->x_crvs)) {
        if (c->n > m.ncrvs) {
            ks_crvs *cell = c->crvs0;
            for (int k = 0; k < m.ncrvs && cell; ++k)
                cell = cell->next;
            if (cell) {
                if (cell->prev)
                    cell->prev->next = nullptr;
                else
                    c->crvs0 = nullptr;
                // The cursor must not point into the cells dropped.
                for (ks_crvs *q = cell; q; q = q->next)
                    if (c->crvs == q)
                        c->crvs = cell->prev;
                ks_db_crvsl(&cell);
                c->n = m.ncrvs;
            }
        }
        if (!m.had_crvs) {
            ks_db_crvl(&c);
            h->x_crvs = nullptr;
        }
    }
}

// Appends P (3 doubles) to x_pts, making the list when absent; false, the
// header as it was, when memory is refused.
inline bool append_point(KS_XSS_3D_HEADER *h, const double *P)
{
    auto *list = static_cast<ks_cp_list *>(h->x_pts);
    const bool made = !list;
    if (made && !(list = ks_bld_cpl(nullptr, nullptr, 0, 3)))
        return false;
    const int before = list->n;
    ks_cpl_app_pt(list, P, 3);
    if (list->n == before) {
        if (made)
            ks_db_cpl(&list);
        return false;
    }
    h->x_pts = list;
    return true;
}

} // namespace ks_xss_marks

#endif
