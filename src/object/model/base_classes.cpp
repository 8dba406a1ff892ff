// The five abstract base classes KS_OB, KS_GOB, KS_POB, KS_POB1, KS_POB2.
// Their records hold the default operations that concrete classes inherit
// for every slot they do not define themselves.
#include "object/model/class_registration_internal.h"
#include "object/model/class_registry.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/parametric/parametric.h"

namespace {

// Which slot levels a base class holds.
enum level { LEVEL_OB, LEVEL_GOB, LEVEL_POB, LEVEL_POB1, LEVEL_POB2 };

// Left undefined on purpose of use: only the ids given to KS_BASE_INFO below have a
// specialisation, so instantiating any template here with another id stops at compile time.
template <ks_class_id Id> struct base_info;

// NAME has to be a string literal, because it is joined to the neighbouring literals at compile
// time. Entry 0 of each message array states how many real messages follow it, so check_msgs says
// 1 and holds two entries, while compare_msgs says 0 and holds just that line. A new message means
// changing the count in the text and the array size together.
#define KS_BASE_INFO(ID, PARENT, LEVEL, NAME, MSG1)                                         \
    template <> struct base_info<ID> {                                                     \
        static constexpr ks_class_id parent = PARENT;                                     \
        static constexpr level lvl = LEVEL;                                                \
        static constexpr const char *name = NAME;                                          \
        static constexpr const char *check_msgs[2] = {                                     \
            "0: 1 (number of valid " NAME " ks_check() messages)", MSG1};                   \
        static constexpr const char *compare_msgs[1] = {                                   \
            "0: 0 (number of valid " NAME " ks_compare() messages)"};                       \
    };

// Parent 0 marks the root of the chain. KS_POB1 and KS_POB2 both hang from KS_POB, so they are
// siblings and neither takes anything from the other.
KS_BASE_INFO(KS_OB_ID, 0, LEVEL_OB, "KS_OB", "1: The KS_OB object class record is corrupt.")
KS_BASE_INFO(KS_GOB_ID, KS_OB_ID, LEVEL_GOB, "KS_GOB",
             "1: The KS_GOB object class record is corrupt.")
KS_BASE_INFO(KS_POB_ID, KS_GOB_ID, LEVEL_POB, "KS_POB",
             "1: The KS_POB object class record is corrupt.")
KS_BASE_INFO(KS_POB1_ID, KS_POB_ID, LEVEL_POB1, "KS_POB1",
             "1: The KS_POB1 class record has been corrupted.")
KS_BASE_INFO(KS_POB2_ID, KS_POB_ID, LEVEL_POB2, "KS_POB2",
             "1: The KS_POB2 class record has been corrupted.")

#undef KS_BASE_INFO

constexpr int header_size = static_cast<int>(sizeof(ks_ob_header));

// Folds every non-zero answer of ks_check_class_rec into 1, the number of the one check message a
// base class has.
template <ks_class_id Id> int base_check(ks_ob *ob)
{
    using info = base_info<Id>;
    return ks_check_class_rec(ks_id_object(ob), info::parent, info::name, header_size) ? 1 : 0;
}

// Runs the plain check and prints message 1 at the given indent when it fails. The answer is then
// 100 and not the rule number, the same convention rule_report::result follows.
template <ks_class_id Id> int base_check_debug(ks_ob *ob, int indent)
{
    if (base_check<Id>(ob) == 0)
        return 0;
    ks_print_message(ob, 1, indent);
    return 100;
}

// Allocates a bare header and stamps the class id into it; null when the allocation fails. No
// other header field is set here.
template <ks_class_id Id> ks_ob *base_create()
{
    void *mem = ks_al_mem(sizeof(ks_ob_header));
    if (!mem)
        return nullptr;
    static_cast<ks_ob_header *>(mem)->id = Id;
    return mem;
}

// The source object is ignored: a base class has no data beyond its header, so a copy is simply a
// new object. It goes through the registered record's create slot and therefore gives null until
// the class is registered.
template <ks_class_id Id> ks_ob *base_copy(ks_ob *)
{
    const ks_class_record *rec = ks_get_class_record(Id);
    return rec && rec->create ? rec->create() : nullptr;
}

// The size handed back must equal the one base_create allocated. A concrete class with a larger
// record needs its own destroy and cannot inherit this one.
int base_destroy(ks_ob **ob)
{
    ks_dal_mem(ob, sizeof(ks_ob_header));
    return 0;
}

int zero_ob(ks_ob *) { return 0; }
int zero_ob_int(ks_ob *, int) { return 0; }
int zero_ob_ob(ks_ob *, ks_ob *) { return 0; }
int zero_read(FILE *, ks_ob *) { return 0; }
int zero_write(ks_ob *, FILE *) { return 0; }
ks_ob *null_ob(ks_ob *) { return nullptr; }
// With null_ob for next and prev, this makes an object without members: count is 0 and every index
// gives null, so a walk over it ends at once.
ks_ob *null_index(ks_ob *, int) { return nullptr; }
int header_size_of(ks_ob *) { return header_size; }

ks_mmbox *null_box(ks_ob *) { return nullptr; }
// Answers 0 but leaves both corner arrays as they were, so a caller that reads them must have set
// them beforehand.
int zero_box_get(ks_ob *, double *, double *) { return 0; }
int zero_box_set(ks_ob *, const double *, const double *) { return 0; }
int zero_mirror(ks_ob *, const double *, const double *) { return 0; }
int zero_scale(ks_ob *, const double *, double) { return 0; }
int zero_transform(ks_ob *, double **) { return 0; }
int zero_translate(ks_ob *, const double *) { return 0; }

// The three parametric queries refuse with -1, since nothing can be evaluated at this level; their
// output arrays stay unwritten.
int fail_close_point(ks_ob *, const double *, double *) { return -1; }
int fail_domain(ks_ob *, double *) { return -1; }
int fail_point_on(ks_ob *, const double *, double, double *) { return -1; }

int zero_active(ks_ob *, double) { return 0; }
// Defaults for one and two parameters differ in their answers as well as their signatures:
// evaluation gives -1 for one and 0 for two, the span vector 0 for one and -1 for two. None of
// these four writes to its arrays.
int pob1_eval_n(double, ks_ob *, int, int, double **) { return -1; }
int pob2_eval_n(double, double, ks_ob *, int, int, double **) { return 0; }
int pob1_span_count(ks_ob *) { return 0; }
// Unlike the other defaults this one writes its outputs, so the caller sees zero spans in both
// directions; either pointer may be null.
int pob2_span_count(ks_ob *, int *nu, int *nv)
{
    if (nu)
        *nu = 0;
    if (nv)
        *nv = 0;
    return 0;
}
int pob1_span_vector(ks_ob *, double *) { return 0; }
int pob2_span_vector(ks_ob *, double *, double *) { return -1; }

// Each id gets its own static record and message table, so the addresses handed to the registry
// stay valid for the whole run.
template <ks_class_id Id> struct base_record {
    static ks_class_record record;
    static const ks_class_messages messages;

    // Builds the record in a zeroed local and assigns it whole at the end. Slots above the class's
    // level therefore stay null: KS_OB has no box or domain operation at all, and code that takes
    // defaults from it must expect that. Filling again discards any change made to the record
    // since.
    static void fill()
    {
        using info = base_info<Id>;
        ks_class_record r{};
        r.parent = info::parent;
        r.name = info::name;
        r.size = header_size;
        r.messages = &messages;

        r.check = base_check<Id>;
        r.check_debug = base_check_debug<Id>;
        r.compare = zero_ob_ob;
        r.copy = base_copy<Id>;
        r.create = base_create<Id>;
        r.destroy = base_destroy;
        r.print = zero_ob_int;
        r.read = zero_read;
        r.write = zero_write;
        r.next = null_ob;
        r.prev = null_ob;
        r.owner = null_ob;
        r.index = null_index;
        r.count = zero_ob;
        r.size_of = header_size_of;
        r.display = info::lvl == LEVEL_POB2 ? ks_display_pob2 : zero_ob;

        // The comparisons rely on the order of the enumerators in level. KS_POB1, for example, is
        // level 3, so it passes the tests for LEVEL_GOB (1) and LEVEL_POB (2) and then takes its
        // own block. A new level has to be placed with these tests in mind.
        if (info::lvl >= LEVEL_GOB) {
            r.box = null_box;
            r.boxdel = zero_ob;
            r.box_get = zero_box_get;
            r.box_set = zero_box_set;
            r.dim = zero_ob;
            r.mirror = zero_mirror;
            r.scale = zero_scale;
            r.transform = zero_transform;
            r.translate = zero_translate;
        }
        if (info::lvl >= LEVEL_POB) {
            r.close_point = fail_close_point;
            r.domain = fail_domain;
            // Holds for KS_POB itself; the blocks below overwrite it with 1 or 2.
            r.nparams = 0;
            r.point_on = fail_point_on;
        }
        // These two levels exclude each other, hence equality and not >=. The member chosen, one
        // or two, must agree with nparams, because the function signatures differ.
        if (info::lvl == LEVEL_POB1) {
            r.nparams = 1;
            r.active = zero_active;
            r.eval_n.one = pob1_eval_n;
            r.span_count.one = pob1_span_count;
            r.span_vector.one = pob1_span_vector;
        } else if (info::lvl == LEVEL_POB2) {
            r.nparams = 2;
            r.active = zero_active;
            r.eval_n.two = pob2_eval_n;
            r.span_count.two = pob2_span_count;
            r.span_vector.two = pob2_span_vector;
        }
        record = r;
    }

    // Fills the record, then stores its address under the class id. With a null registry the
    // record is still filled and returned, just not entered anywhere.
    static ks_class_record *enrol(ks_class_record **registry)
    {
        fill();
        record.parent = base_info<Id>::parent;
        if (registry)
            registry[Id] = &record;
        return &record;
    }
};

// The record starts zeroed and gets its operations only when enrol runs.
template <ks_class_id Id> ks_class_record base_record<Id>::record{};
template <ks_class_id Id>
const ks_class_messages base_record<Id>::messages = {base_info<Id>::check_msgs,
                                                     base_info<Id>::compare_msgs};

} // namespace

extern "C" {

ks_class_record *ks__register_OB_ID(ks_class_record **registry)
{
    return base_record<KS_OB_ID>::enrol(registry);
}

ks_class_record *ks__register_GOB_ID(ks_class_record **registry)
{
    return base_record<KS_GOB_ID>::enrol(registry);
}

ks_class_record *ks__register_POB_ID(ks_class_record **registry)
{
    return base_record<KS_POB_ID>::enrol(registry);
}

ks_class_record *ks__register_POB1_ID(ks_class_record **registry)
{
    return base_record<KS_POB1_ID>::enrol(registry);
}

ks_class_record *ks__register_POB2_ID(ks_class_record **registry)
{
    return base_record<KS_POB2_ID>::enrol(registry);
}

// Gives the record's address whether or not the class has been registered. Before that its slots
// are all null, so the base classes have to be registered before a concrete class copies defaults
// from here.
const ks_class_record *ks__base_class_record(ks_class_id id)
{
    switch (id) {
    case KS_OB_ID: return &base_record<KS_OB_ID>::record;
    case KS_GOB_ID: return &base_record<KS_GOB_ID>::record;
    case KS_POB_ID: return &base_record<KS_POB_ID>::record;
    case KS_POB1_ID: return &base_record<KS_POB1_ID>::record;
    case KS_POB2_ID: return &base_record<KS_POB2_ID>::record;
    default: return nullptr;
    }
}

} // extern "C"
