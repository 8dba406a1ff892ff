/* Derived data hung on splines, surfaces and faces under an int key:
 * arc-length tables, procedural evaluators, analytic property records.  The
 * list is cleared whenever the geometry it derives from changes. */
#ifndef KS_OBJECT_DERIVED_DATA_H
#define KS_OBJECT_DERIVED_DATA_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Keys in use. */
enum {
    KS_SUB_ARC_LENGTH = 21,    /* ks_lbs */
    KS_SUB_PRC_SPLINE = 23,    /* ks_prc_bs */
    KS_SUB_PRO_PLANE = 32,     /* ks_pro_pln */
    KS_SUB_PRO_CYLINDER = 33,  /* ks_pro_cyl */
    KS_SUB_PRO_CONE = 34,      /* ks_pro_cne */
    KS_SUB_PRO_SPHERE = 35,    /* ks_pro_sph */
    KS_SUB_PRO_TORUS = 36,     /* ks_pro_tor */
    KS_SUB_PRO_REVOLUTION = 37, /* ks_pro_srv */
    KS_SUB_PRC_SURFACE = 38    /* ks_prc_srf */
};

typedef struct ks_sub_str {
    struct ks_sub_str *next;
    int key;
    int value; /* stored with the data; its size in bytes for keys without
                  their own release */
    void *data; /* owned by the list */
} ks_sub_str;

/* The data of the first entry with key, or null. */
KS_API void *ks_sub_str_get(ks_sub_str **list, int key);
/* Puts a new entry in front: mode 1 refuses (0) when the key is present;
 * modes 0 and 2 release the present entry's data first; mode 3 and above add
 * without searching.  1 when added. */
KS_API int ks_sub_str_add(ks_sub_str **list, void *data, int key, int value, int mode);
/* Unlinks the first entry with key and hands its data to the caller. */
KS_API void *ks_sub_str_rem(ks_sub_str **list, int key);
/* Releases every entry's data by its key and empties the list. */
KS_API void ks_sub_str_clr(ks_sub_str **list);

KS_END_DECLS

#endif
