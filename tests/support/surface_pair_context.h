// A bispan-pair work record over two surfaces for tests of the pipeline
// stages that fill its pair index: it owns the index with everything the
// pairs hold, the undistributed intersection points, the common-normal
// header and the reference points of a segment record, and frees them all.
#pragma once

#include <vector>

#include "core/hooks.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

struct SurfacePairContext {
    ks_Hspsp h{};
    KS_XSS_HEADER hs{};

    SurfacePairContext(ks_surface *A, ks_surface *B)
    {
        h.srfA = A;
        h.srfB = B;
        hs.srfA = A;
        hs.srfB = B;
    }
    ~SurfacePairContext() { release(); }
    SurfacePairContext(const SurfacePairContext &) = delete;
    SurfacePairContext &operator=(const SurfacePairContext &) = delete;

    static void free_inact(ks_xss_inact *&head)
    {
        if (!head)
            return;
        head->prev->next = nullptr;
        for (ks_xss_inact *p = head; p;) {
            ks_xss_inact *n = p->next;
            void *b = p;
            ks_dal_mem(&b, sizeof(ks_xss_inact));
            p = n;
        }
        head = nullptr;
    }

    // Frees everything the record and the segment record hold.
    void release()
    {
        if (h.spA0) {
            ks_spA *a = h.spA0;
            a->prev->next = nullptr;
            while (a) {
                ks_spA *an = a->next;
                if (a->spAspB0) {
                    ks_spAspB *p = a->spAspB0;
                    p->prev->next = nullptr;
                    while (p) {
                        ks_spAspB *pn = p->next;
                        ks_db_cnorml(&p->cnormd0);
                        ks_db_xssdl(&p->xssd0);
                        free_inact(p->inact0);
                        void *b = p;
                        ks_dal_mem(&b, sizeof(ks_spAspB));
                        p = pn;
                    }
                }
                void *b = a;
                ks_dal_mem(&b, sizeof(ks_spA));
                a = an;
            }
            h.spA0 = nullptr;
        }
        ks_db_xssdl(&h.xssd0);
        if (h.cnormh) {
            ks_db_cnorml(&h.cnormh->cnormd0);
            void *b = h.cnormh;
            ks_dal_mem(&b, sizeof(ks_cnormh));
            h.cnormh = nullptr;
        }
        ks_db_Hsegs_contents(&hs);
    }

    // Every pair of the index, in index order.
    std::vector<ks_spAspB *> pairs() const
    {
        std::vector<ks_spAspB *> out;
        ks_spA *a = h.spA0;
        if (!a)
            return out;
        do {
            ks_spAspB *p = a->spAspB0;
            if (p)
                do {
                    out.push_back(p);
                    p = p->next;
                } while (p != a->spAspB0);
            a = a->next;
        } while (a != h.spA0);
        return out;
    }

    // The pair of the two bispans, or null when the index has none.
    ks_spAspB *pair(const ks_snode *nodeA, const ks_snode *nodeB) const
    {
        for (ks_spAspB *p : pairs())
            if (p->owner->nodeA == nodeA && p->nodeB == nodeB)
                return p;
        return nullptr;
    }

    template <typename T> static std::vector<T *> ring(T *head)
    {
        std::vector<T *> out;
        if (!head)
            return out;
        T *p = head;
        do {
            out.push_back(p);
            p = p->next;
        } while (p && p != head);
        return out;
    }
};
