// The side surface lists of a multi-surface fillet: rings of members, each
// a surface or face with its ownership and offset-side flag.
#include "multi_fillet/records/msf_records.h"

#include "multi_fillet/records/msf_alloc_internal.h"
#include "object/model/generic.h"

// Keeps one ring of surface members per side, 0 or 1, making the list with its first member and
// returning flip on success or -1 on failure. Single members can be unlinked and freed, and the
// whole-list teardown repeats that from the tail until the head is null. A surface is deleted with
// its member only if it was added with owned non-zero.
extern "C" int as_msf_add_srf_to_multiSrf(as_msf_header *hdr, ks_ob *srf, int side, int owned,
                                          int flip)
{
    if (!hdr || side < 0 || side > 1)
        return -1;
    bool made = false;
    if (!hdr->multiSrf[side]) {
        hdr->multiSrf[side] = msf::new_record<as_msf_multiSrf>();
        if (!hdr->multiSrf[side])
            return -1;
        made = true;
    }
    as_msf_multiSrf *list = hdr->multiSrf[side];
    as_msf_multiSrf_srf *m = msf::new_record<as_msf_multiSrf_srf>();
    if (!m) {
        if (made)
            msf::free_record(&hdr->multiSrf[side]);
        return -1;
    }
    m->srf = srf;
    m->owned = owned;
    m->flip = flip;
    if (!list->head) {
        m->next = m->prev = m;
        list->head = m;
    } else {
        as_msf_multiSrf_srf *last = list->head->prev;
        m->prev = last;
        m->next = list->head;
        last->next = m;
        list->head->prev = m;
    }
    ++list->count;
    return flip;
}

// member must point to a variable outside the ring's own links and head, because unlinking
// rewrites those before the record is freed through it. list may be null; then no head or count is
// updated.
extern "C" void as_msf_multiSrf_srf_dbl(as_msf_multiSrf *list, as_msf_multiSrf_srf **member)
{
    if (!member || !*member)
        return;
    as_msf_multiSrf_srf *m = *member;
    if (m->next == m) {
        if (list && list->head == m)
            list->head = nullptr;
    } else {
        // Removing the head moves it on to the next member, so the list still enters a live ring.
        if (list && list->head == m)
            list->head = m->next;
        m->prev->next = m->next;
        m->next->prev = m->prev;
    }
    if (m->owned != 0 && m->srf) {
        ks_ob *o = m->srf;
        ks_delete(&o);
    }
    msf::free_record(member);
    if (list)
        --list->count;
}

extern "C" void as_msf_multiSrf_dbl(as_msf_header *hdr, int side)
{
    if (!hdr || side < 0 || side > 1 || !hdr->multiSrf[side])
        return;
    as_msf_multiSrf *list = hdr->multiSrf[side];
    while (list->head) {
        as_msf_multiSrf_srf *last = list->head->prev;
        as_msf_multiSrf_srf_dbl(list, &last);
    }
    msf::free_record(&hdr->multiSrf[side]);
}
