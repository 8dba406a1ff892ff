// Freeing the contents of a bispan-pair work record.
#include "surface_intersect/records/surface_pair_contents.h"

#include "core/hooks.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"


namespace {

// Frees every member of a ring as a plain block of T and nulls the head.
template <class T, class Fn> void free_ring(T *&head, Fn before_free)
{
    if (!head)
        return;
    // Opening the ring at its last member lets the walk stop at null without comparing against a
    // head that is already freed.
    head->prev->next = nullptr;
    for (T *p = head; p;) {
        T *n = p->next;
        // Runs while p is still intact, so the callback can free the rings p holds; next was read
        // beforehand because p is gone after the release.
        before_free(p);
        void *b = p;
        ks_dal_mem(&b, sizeof(T));
        p = n;
    }
    head = nullptr;
}

void nothing(void *) {}

} // namespace

extern "C" void ks_db_Hspsp_contents(ks_Hspsp *hspsp)
{
    if (!hspsp)
        return;
    // The callbacks nest, so each pair's contents go before the pair, and the pairs before their
    // span-A record.
    free_ring(hspsp->spA0, [](ks_xss_spA *a) {
        free_ring(a->spAspB0, [](ks_xss_spAspB *p) {
            ks_db_xssdl(&p->xssd0);
            ks_db_cnorml(&p->cnormd0);
            free_ring(p->further0, nothing);
            free_ring(p->inact0, nothing);
            free_ring(p->further1, nothing);
        });
    });
    ks_xss_db_tree(&hspsp->treeA);
    ks_xss_db_tree(&hspsp->treeB);
    ks_xss_db_ve(&hspsp->ve);
    ks_db_xssdl(&hspsp->xssd0);
    if (hspsp->cnormh) {
        // The header block itself is released below whatever its state.
        if (hspsp->cnormh->state == 1)
            ks_db_cnorml(&hspsp->cnormh->cnormd0);
        void *b = hspsp->cnormh;
        ks_dal_mem(&b, sizeof(ks_cnormh));
        hspsp->cnormh = nullptr;
    }
}
