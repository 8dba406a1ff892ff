#include "object_layer/checks/check_info.h"

#include <cstdio>

#include "object/model/check_hooks_internal.h"
#include "object_layer/checks/check_info_internal.h"

namespace zmKS {

namespace {

// The collector that receives the hooks' reports; null when none.
ksCheckInfo *g_receiver = nullptr;

void forward_pre(ks_ob *ob)
{
    if (g_receiver)
        g_receiver->preCheck(ob);
}

void forward_post(ks_ob *ob, int result)
{
    if (g_receiver)
        g_receiver->postCheck(ob, result);
}

// The class's text of check rule n; a constant that outlives the trail.
const char *rule_text(const ks_ob *ob, int n)
{
    const ks_class_record *rec = ob ? ks_get_class_record(ks_id_object(ob)) : nullptr;
    const char *const *table = rec && rec->messages ? rec->messages->check : nullptr;
    int count = 0;
    if (!table || !table[0] || std::sscanf(table[0], "0: %d ", &count) != 1)
        return "<unknown>";
    return n >= 1 && n <= count && table[n] ? table[n] : "<unknown>";
}

} // namespace

ksCheckInfo::ksCheckInfo(const ksCheckInfo &other) : depth(other.depth), failed(other.failed)
{
    copyTrail(other);
}

ksCheckInfo &ksCheckInfo::operator=(const ksCheckInfo &other)
{
    if (this != &other) {
        trail.clear();
        copyTrail(other);
        depth = other.depth;
        failed = other.failed;
    }
    return *this;
}

ksCheckInfo::~ksCheckInfo() = default;

void ksCheckInfo::copyTrail(const ksCheckInfo &other)
{
    if (!trail.reserve(other.trail.size()))
        return;
    for (int i = 0; i < other.trail.size(); ++i)
        trail.push_back(other.trail[i]);
}

void ksCheckInfo::preCheck(ks_ob *object)
{
    ++depth;
    // A refused block leaves this level without an entry; its reports then
    // record nothing (see postCheck), so the trail stays consistent.
    if (!failed)
        trail.push_back(Entry{object, 0, nullptr});
}

void ksCheckInfo::postCheck(ks_ob *object, int error)
{
    const bool has_entry = depth >= 0 && depth < trail.size();
    // An entry keeps the first error reported for it: the one its own check
    // returned.  A lenient check re-checks children after the trail froze,
    // and their reports arrive at shallower depths; they must not relabel
    // the outer objects with the children's findings.
    if (error != 0 && has_entry && trail[depth].error == 0) {
        Entry &e = trail[depth];
        e.error = error;
        e.message = error < 0 ? "class record problem" : rule_text(object, error);
        failed = true;
    }
    // The object passed: it leaves the trail (with anything a refused
    // allocation left below it).
    if (!failed && has_entry)
        trail.truncate(depth);
    --depth;
}

void ksCheckInfo::print() const
{
    char indent[128];
    for (int i = 0; i < trail.size(); ++i) {
        const int n = i + 1 < 127 ? i + 1 : 127;
        for (int k = 0; k < n; ++k)
            indent[k] = ' ';
        indent[n] = '\0';
        const Entry &e = trail[i];
        const char *name = e.object ? ks_name(ks_id_object(e.object)) : nullptr;
        std::printf("%sIn %s (%p):\n", indent, name ? name : "<unknown>", e.object);
        if (e.error != 0)
            std::printf("%s error(%d) %s\n", indent, e.error, e.message ? e.message : "<unknown>");
    }
}

CheckInfoScope::CheckInfoScope(ksCheckInfo *info)
{
    if (!info || g_receiver)
        return;
    host_pre_ = ks__check_pre_hook();
    host_post_ = ks__check_post_hook();
    g_receiver = info;
    ks_check_set_callbacks(forward_pre, forward_post);
    attached_ = true;
}

CheckInfoScope::~CheckInfoScope()
{
    if (!attached_)
        return;
    g_receiver = nullptr;
    ks_check_set_callbacks(host_pre_, host_post_);
}

} // namespace zmKS
