/* Records of the general polygon mesh: the mesh, its vertices, its edges and
 * its triangular faces.  Each begins with its class id.
 *
 * The small fields of vertices, edges and faces share one 32-bit word each.
 * That word travels in the object file, so its layout is fixed here by
 * explicit shifts and masks (never compiler bit-fields); use the accessors
 * below to read and change the fields. */
#ifndef KS_OBJECT_MESH_MESH_RECORDS_H
#define KS_OBJECT_MESH_MESH_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;
struct KS_MESHVERTEX;
struct KS_MESHEDGE;
struct KS_MESHFACE;

/* A vertex of a mesh.  A free vertex (type 0) is allocated in the short form,
 * which ends before `object`; a vertex on an object (type 1 or 2) in the long
 * form.  The form never changes during a vertex's life. */
typedef struct KS_MESHVERTEX {
    ks_class_id id;                     /* 16 */
    struct KS_MESHVERTEX *next, *prev;  /* ring of the mesh's vertices */
    int label;                          /* caller's number, 0 when unset */
    uint32_t bits;                      /* edgecnt, type, singular, on_seam, flag */
    struct KS_MESHEDGE **edge;          /* incident edges, capacity a multiple of 8 */
    double coord[3];
    /* long form only */
    ks_ob *object;   /* the object the vertex lies on */
    double param[2]; /* (u, v) for type 2; (t, pedge t or t) for type 1 */
} KS_MESHVERTEX;

/* Bytes of the two forms of a vertex record. */
#define KS_MESHVERTEX_SHORT_SIZE offsetof(KS_MESHVERTEX, object)
#define KS_MESHVERTEX_LONG_SIZE sizeof(KS_MESHVERTEX)

/* An edge of a mesh: the segment from vertex[0] to vertex[1]. */
typedef struct KS_MESHEDGE {
    ks_class_id id;                   /* 17 */
    struct KS_MESHEDGE *next, *prev;  /* ring of the mesh's edges */
    int label;
    uint32_t bits;                    /* facecnt and the edge's flags */
    struct KS_MESHVERTEX *vertex[2];  /* start and end */
    struct KS_MESHFACE **face;        /* faces using the edge, capacity a multiple of 2 */
    double tangent[2][3];             /* at vertex[0] along the edge, at vertex[1] back along it */
} KS_MESHEDGE;

/* A triangle run around by its three edges. */
typedef struct KS_MESHFACE {
    ks_class_id id;                  /* 18 */
    struct KS_MESHFACE *next, *prev; /* ring of the mesh's faces */
    int label;
    uint32_t bits;                   /* reverse0, reverse1, reverse2, flag */
    struct KS_MESHEDGE *edge[3];
} KS_MESHFACE;

/* The mesh: owner of the three rings. */
typedef struct KS_MESH {
    ks_class_id id;          /* 15 */
    KS_MESHVERTEX *vertex0;  /* first vertex, null when there is none */
    KS_MESHEDGE *edge0;      /* first edge */
    KS_MESHFACE *face0;      /* first face */
    struct ks_mmbox *box;    /* cached 3-D box of the vertices, null until asked for */
} KS_MESH;

/* Incidence arrays grow and shrink in blocks of these many entries. */
#define KS_MESHVERTEX_EDGE_BLOCK 8u
#define KS_MESHEDGE_FACE_BLOCK 2u

/* ---- packed word layouts ---- */

/* Vertex word: edgecnt 0-15, type 16-17, singular 18-20, on_seam 21-22,
 * flag 23.  Bit 24 of a vertex's word and bit 27 of an edge's are the
 * kernel's own mark of an incidence array left larger than its count needs
 * after its smaller replacement was refused; never stored or copied. */
#define KS_MV_EDGECNT_SHIFT 0
#define KS_MV_EDGECNT_MASK 0xFFFFu
#define KS_MV_TYPE_SHIFT 16
#define KS_MV_TYPE_MASK 0x3u
#define KS_MV_SINGULAR_SHIFT 18
#define KS_MV_SINGULAR_MASK 0x7u
#define KS_MV_ON_SEAM_SHIFT 21
#define KS_MV_ON_SEAM_MASK 0x3u
#define KS_MV_FLAG_SHIFT 23
#define KS_MV_FLAG_MASK 0x1u

/* Edge word: facecnt 0-15, radial 16, on_tedge 17, at_end0 18-19, at_end1
 * 20-21, tangent0 22, tangent1 23, flag 24, an uninterpreted pair 25-26. */
#define KS_ME_FACECNT_SHIFT 0
#define KS_ME_FACECNT_MASK 0xFFFFu
#define KS_ME_RADIAL_SHIFT 16
#define KS_ME_RADIAL_MASK 0x1u
#define KS_ME_ON_TEDGE_SHIFT 17
#define KS_ME_ON_TEDGE_MASK 0x1u
#define KS_ME_AT_END0_SHIFT 18
#define KS_ME_AT_END0_MASK 0x3u
#define KS_ME_AT_END1_SHIFT 20
#define KS_ME_AT_END1_MASK 0x3u
#define KS_ME_TANGENT0_SHIFT 22
#define KS_ME_TANGENT0_MASK 0x1u
#define KS_ME_TANGENT1_SHIFT 23
#define KS_ME_TANGENT1_MASK 0x1u
#define KS_ME_FLAG_SHIFT 24
#define KS_ME_FLAG_MASK 0x1u
#define KS_ME_SPARE_SHIFT 25
#define KS_ME_SPARE_MASK 0x3u

/* Face word: reverse0 0, reverse1 1, reverse2 2, flag 3. */
#define KS_MF_REVERSE0_SHIFT 0
#define KS_MF_REVERSE1_SHIFT 1
#define KS_MF_REVERSE2_SHIFT 2
#define KS_MF_FLAG_SHIFT 3

static inline unsigned ks_mesh_bits_get(uint32_t word, unsigned shift, uint32_t mask)
{
    return (unsigned)((word >> shift) & mask);
}

static inline uint32_t ks_mesh_bits_put(uint32_t word, unsigned shift, uint32_t mask, unsigned value)
{
    return (word & ~(mask << shift)) | (((uint32_t)value & mask) << shift);
}

/* Vertex fields. */
static inline unsigned ks_mv_edgecnt(const KS_MESHVERTEX *v) { return ks_mesh_bits_get(v->bits, KS_MV_EDGECNT_SHIFT, KS_MV_EDGECNT_MASK); }
static inline unsigned ks_mv_type(const KS_MESHVERTEX *v) { return ks_mesh_bits_get(v->bits, KS_MV_TYPE_SHIFT, KS_MV_TYPE_MASK); }
static inline unsigned ks_mv_singular(const KS_MESHVERTEX *v) { return ks_mesh_bits_get(v->bits, KS_MV_SINGULAR_SHIFT, KS_MV_SINGULAR_MASK); }
static inline unsigned ks_mv_on_seam(const KS_MESHVERTEX *v) { return ks_mesh_bits_get(v->bits, KS_MV_ON_SEAM_SHIFT, KS_MV_ON_SEAM_MASK); }
static inline unsigned ks_mv_flag(const KS_MESHVERTEX *v) { return ks_mesh_bits_get(v->bits, KS_MV_FLAG_SHIFT, KS_MV_FLAG_MASK); }
static inline void ks_mv_set_edgecnt(KS_MESHVERTEX *v, unsigned n) { v->bits = ks_mesh_bits_put(v->bits, KS_MV_EDGECNT_SHIFT, KS_MV_EDGECNT_MASK, n); }
static inline void ks_mv_set_type(KS_MESHVERTEX *v, unsigned t) { v->bits = ks_mesh_bits_put(v->bits, KS_MV_TYPE_SHIFT, KS_MV_TYPE_MASK, t); }
static inline void ks_mv_set_singular(KS_MESHVERTEX *v, unsigned s) { v->bits = ks_mesh_bits_put(v->bits, KS_MV_SINGULAR_SHIFT, KS_MV_SINGULAR_MASK, s); }
static inline void ks_mv_set_on_seam(KS_MESHVERTEX *v, unsigned s) { v->bits = ks_mesh_bits_put(v->bits, KS_MV_ON_SEAM_SHIFT, KS_MV_ON_SEAM_MASK, s); }
static inline void ks_mv_set_flag(KS_MESHVERTEX *v, unsigned f) { v->bits = ks_mesh_bits_put(v->bits, KS_MV_FLAG_SHIFT, KS_MV_FLAG_MASK, f); }

/* Edge fields. */
static inline unsigned ks_me_facecnt(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_FACECNT_SHIFT, KS_ME_FACECNT_MASK); }
static inline unsigned ks_me_radial(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_RADIAL_SHIFT, KS_ME_RADIAL_MASK); }
static inline unsigned ks_me_on_tedge(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_ON_TEDGE_SHIFT, KS_ME_ON_TEDGE_MASK); }
static inline unsigned ks_me_at_end0(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_AT_END0_SHIFT, KS_ME_AT_END0_MASK); }
static inline unsigned ks_me_at_end1(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_AT_END1_SHIFT, KS_ME_AT_END1_MASK); }
static inline unsigned ks_me_tangent0(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_TANGENT0_SHIFT, KS_ME_TANGENT0_MASK); }
static inline unsigned ks_me_tangent1(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_TANGENT1_SHIFT, KS_ME_TANGENT1_MASK); }
static inline unsigned ks_me_flag(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, KS_ME_FLAG_SHIFT, KS_ME_FLAG_MASK); }
static inline void ks_me_set_facecnt(KS_MESHEDGE *e, unsigned n) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_FACECNT_SHIFT, KS_ME_FACECNT_MASK, n); }
static inline void ks_me_set_radial(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_RADIAL_SHIFT, KS_ME_RADIAL_MASK, b); }
static inline void ks_me_set_on_tedge(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_ON_TEDGE_SHIFT, KS_ME_ON_TEDGE_MASK, b); }
static inline void ks_me_set_at_end0(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_AT_END0_SHIFT, KS_ME_AT_END0_MASK, b); }
static inline void ks_me_set_at_end1(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_AT_END1_SHIFT, KS_ME_AT_END1_MASK, b); }
static inline void ks_me_set_tangent0(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_TANGENT0_SHIFT, KS_ME_TANGENT0_MASK, b); }
static inline void ks_me_set_tangent1(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_TANGENT1_SHIFT, KS_ME_TANGENT1_MASK, b); }
static inline void ks_me_set_flag(KS_MESHEDGE *e, unsigned b) { e->bits = ks_mesh_bits_put(e->bits, KS_ME_FLAG_SHIFT, KS_ME_FLAG_MASK, b); }

/* Face fields: reverse bit of slot k (0, 1, 2) and the caller's mark. */
static inline unsigned ks_mf_reverse(const KS_MESHFACE *f, int k) { return ks_mesh_bits_get(f->bits, (unsigned)k, 1u); }
static inline unsigned ks_mf_flag(const KS_MESHFACE *f) { return ks_mesh_bits_get(f->bits, KS_MF_FLAG_SHIFT, 1u); }
static inline void ks_mf_set_reverse(KS_MESHFACE *f, int k, unsigned b) { f->bits = ks_mesh_bits_put(f->bits, (unsigned)k, 1u, b); }
static inline void ks_mf_set_flag(KS_MESHFACE *f, unsigned b) { f->bits = ks_mesh_bits_put(f->bits, KS_MF_FLAG_SHIFT, 1u, b); }

KS_END_DECLS

#endif
