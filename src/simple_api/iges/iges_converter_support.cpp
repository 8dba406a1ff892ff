#include "simple_api/iges/iges_converter_support.h"

#include <cmath>

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "simple_api/conversions.h"
#include "simple_api/iges/iges_converters_internal.h"
#include "simple_api/iges/iges_parameters.h"
#include "simple_api/iges/iges_state_internal.h"

namespace ks {

namespace {
constexpr long long kFieldsPerRecord = 64;
} // namespace

bool iges_fields_fit(long long fields)
{
    if (fields <= 0)
        return false;
    const IgesState &s = iges_state();
    const long long left = static_cast<long long>(s.p_total) - s.p_lines + 1;
    return left > 0 && fields <= left * kFieldsPerRecord;
}

bool iges_text_ended()
{
    return iges_state().ended;
}

void iges_fail_entity()
{
    iges_state().failed = true;
}

bool iges_reals(std::FILE *fp, double *v, long long n)
{
    for (long long i = 0; i < n; ++i) {
        v[i] = ks_iges_real(fp);
        if (!std::isfinite(v[i]))
            return false;
    }
    return true;
}

bool iges_text_reals(std::FILE *fp, double *v, long long n)
{
    if (n <= 0)
        return true;
    if (!iges_reals(fp, v, n - 1) || iges_text_ended())
        return false;
    return iges_reals(fp, v + n - 1, 1);
}

IgesDoubles::~IgesDoubles()
{
    if (v_) {
        void *mem = v_;
        ks_dal_mem(&mem, static_cast<size_t>(n_) * sizeof(double));
    }
}

bool IgesDoubles::allocate(long long n)
{
    if (v_ || n <= 0 || static_cast<unsigned long long>(n) > (~size_t(0)) / sizeof(double) / 2)
        return false;
    v_ = static_cast<double *>(ks_al_mem(static_cast<size_t>(n) * sizeof(double)));
    if (!v_)
        return false;
    n_ = n;
    return true;
}

ks_iges_de *iges_entry(int ptr)
{
    ks_iges_de *de = nullptr;
    if (ks_iges_find_de(ptr, &de) != 0 || !de || de->Did != ptr)
        return nullptr;
    iges_note_used(iges_state(), de);
    return de;
}

int iges_current_entity()
{
    return iges_state().entity_ptr;
}

bool iges_geometry_use(int ent_use)
{
    return ent_use == 0 || ent_use == 3 || ent_use == 5;
}

IgesMember iges_member(int ptr, int flag)
{
    const ks_iges_de *de = iges_entry(ptr);
    if (!de)
        return IgesMember::absent;
    if (de->ob)
        return IgesMember::object;
    // Every pass but the last converts again what has no object yet (a
    // failed entity included).
    const bool convertible = iges_geometry_use(de->ent_use) && iges_makes_object(de->typ);
    if (flag == 0 && convertible)
        return IgesMember::waiting;
    // The passes that report missing references reach a member written
    // after the entity only once they have passed the entity (a group of a
    // group that waited for a failed face, say): the entity waits for the
    // next pass when this one still converts the member.
    IgesState &s = iges_state();
    if (flag != 0 && convertible && s.deferring_pass != 0 && de->last_pass != s.deferring_pass &&
        (!s.deferred_only || iges_deferred(s, de))) {
        s.deferring = true;
        return IgesMember::waiting;
    }
    return iges_lost(ptr) ? IgesMember::lost : IgesMember::none;
}

ks_ob *iges_object(int ptr)
{
    ks_iges_de *de = iges_entry(ptr);
    return de ? de->ob : nullptr;
}

ks_ob *iges_object_of(int ptr, ks_class_id id)
{
    ks_ob *ob = iges_object(ptr);
    return ob && ks_id_object(ob) == id ? ob : nullptr;
}

ks_curve *iges_curve_of(ks_ob *ob)
{
    if (!ob)
        return nullptr;
    ks_curve *crv = nullptr;
    if (Ks_convert_to_crv(ob, &crv) != 0) {
        if (crv) {
            ks_ob *gone = crv;
            ks_delete(&gone);
        }
        return nullptr;
    }
    return crv;
}

} // namespace ks
