#include "eval/arc_length.h"

#include "object/hooks.h"

extern "C" {

ks_lbs *ks_bld_lbs(double tol)
{
    auto *lbs = static_cast<ks_lbs *>(ks_al_mem(sizeof(ks_lbs)));
    if (lbs) {
        lbs->tol = tol;
        lbs->total = 0.0;
        lbs->lsp0 = nullptr;
    }
    return lbs;
}

void ks_db_lbs(ks_lbs **lbs)
{
    if (!lbs || !*lbs)
        return;
    ks_lsp *first = (*lbs)->lsp0;
    if (first) {
        // Open the ring, then free along it.
        if (first->prev)
            first->prev->next = nullptr;
        ks_lsp *cell = first;
        while (cell) {
            ks_lsp *next = cell->next;
            void *mem = cell;
            ks_dal_mem(&mem, sizeof(ks_lsp));
            cell = next;
        }
    }
    void *mem = *lbs;
    ks_dal_mem(&mem, sizeof(ks_lbs));
    *lbs = nullptr;
}

ks_lsp *ks_bld_lsp(ks_lsp *cell, ks_cnode *node)
{
    auto *c = static_cast<ks_lsp *>(ks_al_mem(sizeof(ks_lsp)));
    if (!c)
        return nullptr;
    c->node = node;
    c->len = 0.0;
    if (cell) {
        c->prev = cell;
        c->next = cell->next;
        if (cell->next)
            cell->next->prev = c;
        cell->next = c;
    } else {
        c->next = c;
        c->prev = c;
    }
    return c;
}

} // extern "C"
