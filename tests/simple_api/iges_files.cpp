/*
 * Builds fixed-format IGES text in memory, puts it on a stream and runs the reader over it while
 * capturing its log and progress calls. IgesFileBuilder collects unpadded section contents;
 * iges_record turns them into 80-column records only when text() is called. The result usually
 * goes through text_file into read_iges, which closes the stream and returns an IgesRead. members
 * then lists the objects for checking, and r.ob must still be deleted by the caller.
 */
#include "iges_files.h"

#include <cstring>

#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "simple_api/iges/iges_reader.h"

namespace {

// The hooks are plain functions with no context argument, so they reach the current read through
// these pointers. They are set only inside read_iges, which makes it one read at a time.
std::string *g_log = nullptr;
std::vector<std::array<int, 3>> *g_progress = nullptr;
const std::function<void(int, int, int)> *g_during = nullptr;

int log_hook(const char *text)
{
    if (g_log)
        *g_log += text;
    return 0;
}

int progress_hook(int code, int total, int count)
{
    if (g_progress)
        g_progress->push_back({code, total, count});
    // An empty std::function throws when called, and read_iges's default argument is one, hence
    // the second test.
    if (g_during && *g_during)
        (*g_during)(code, total, count);
    return 0;
}

} // namespace

std::string iges_data_dir()
{
    const std::string f = __FILE__; // <checkout>/tests/simple_api/iges_files.cpp
    const size_t slash = f.rfind('/');
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/data/iges/";
}

std::FILE *open_iges_data(const std::string &name)
{
    const std::string path = iges_data_dir() + name;
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        ADD_FAILURE() << "test data missing: " << path;
    return fp;
}

std::string iges_data_text(const std::string &name)
{
    std::FILE *fp = open_iges_data(name);
    if (!fp)
        return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    std::fclose(fp);
    return text;
}

std::FILE *text_file(const std::string &text)
{
    std::FILE *fp = std::tmpfile();
    if (!fp) {
        ADD_FAILURE() << "no temporary file";
        return nullptr;
    }
    std::fwrite(text.data(), 1, text.size(), fp);
    // Besides going back to the start, this is the repositioning the C library requires between
    // writing and reading one stream.
    std::rewind(fp);
    return fp;
}

std::string iges_record(const std::string &content, char letter, int seq)
{
    std::string r = content.substr(0, 72);
    r.resize(72, ' ');
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%07d", letter, seq);
    return r + tail;
}

int IgesFileBuilder::entity(int type, const std::string &params, const IgesEntry &e)
{
    // Each entity adds two directory records, so pointers run 1, 3, 5 and equal the sequence
    // number text() gives the entity's first D record.
    const int ptr = int(d.size()) + 1;
    const int first_p = int(p.size()) + 1;
    int lines = 0;
    // Cuts by column alone, even inside a number: 130 characters start records at 0, 64 and 128.
    // The lines == 0 test gives empty params one blank record.
    for (size_t at = 0; at < params.size() || lines == 0; at += 64, ++lines) {
        std::string chunk = params.substr(at < params.size() ? at : params.size(), 64);
        chunk.resize(64, ' ');
        char col65[16];
        std::snprintf(col65, sizeof col65, "%8d", e.ptr ? e.ptr : ptr);
        p.push_back(chunk + col65);
    }
    char line[128];
    std::snprintf(line, sizeof line, "%8d%8d%8d%8d%8d%8d%8d%8d%02d%02d%02d%02d", type, first_p, 0, 0, 0, 0,
                  e.trans, 0, e.blank, e.sub, e.use, 0);
    d.push_back(line);
    std::snprintf(line, sizeof line, "%8d%8d%8d%8d%8d%8s%8s%8s%8d", type, 0, 0, e.pcount < 0 ? lines : e.pcount,
                  e.form, "", "", "", 0);
    d.push_back(line);
    return ptr;
}

std::string IgesFileBuilder::terminate() const
{
    char t[64];
    // A count set to zero or more replaces the real size, so a test can declare totals that
    // disagree with the records.
    std::snprintf(t, sizeof t, "S%07dG%07dD%07dP%07d", s_count < 0 ? int(s.size()) : s_count,
                  g_count < 0 ? int(g.size()) : g_count, d_count < 0 ? int(d.size()) : d_count,
                  p_count < 0 ? int(p.size()) : p_count);
    return iges_record(t, 'T', 1);
}

std::string IgesFileBuilder::text(const char *eol) const
{
    std::string out;
    const std::pair<const std::vector<std::string> *, char> sections[] = {{&s, 'S'}, {&g, 'G'}, {&d, 'D'}, {&p, 'P'}};
    for (const auto &[records, letter] : sections)
        for (size_t i = 0; i < records->size(); ++i)
            out += iges_record((*records)[i], letter, int(i) + 1) + eol;
    return out + terminate() + eol;
}

int IgesRead::pass1_entities() const
{
    int n = 0;
    for (const auto &c : progress)
        if (c[0] > 10000 && c[0] < 20000)
            ++n;
    return n;
}

IgesRead read_iges(std::FILE *fp, const std::function<void(int, int, int)> &during, int detail)
{
    IgesRead r;
    if (!fp) {
        r.code = -1000;
        return r;
    }
    // These point at locals and at the caller's function, so they are set before the hooks go in
    // and cleared before returning.
    g_log = &r.log;
    g_progress = &r.progress;
    g_during = &during;
    const ks_prstr_fn old_log = ks_iges_set_log(log_hook);
    const ks_iges_progress_fn old_progress = ks_iges_set_progress(progress_hook);
    const int old_detail = ks_iges_set_log_detail(detail);
    r.before = std::ftell(fp);
    r.ob = reinterpret_cast<ks_ob *>(&r); // must come back null on failure
    r.code = Ks_read_iges(fp, &r.ob);
    r.after = std::ftell(fp);
    ks_iges_set_log(old_log);
    ks_iges_set_progress(old_progress);
    ks_iges_set_log_detail(old_detail);
    g_log = nullptr;
    g_progress = nullptr;
    g_during = nullptr;
    std::fclose(fp);
    return r;
}

std::vector<std::array<double, 3>> curve_samples(ks_ob *crv, int n)
{
    double dom[2];
    std::vector<std::array<double, 3>> pts;
    if (ks_domain(crv, dom) != 0)
        return pts;
    // n must be at least 1. A domain of [0, 2] with n = 4 samples 0, 0.5, 1, 1.5 and 2; since
    // failed points are skipped, an index in the result need not equal i.
    for (int i = 0; i <= n; ++i) {
        std::array<double, 3> p{};
        if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * i / n, crv, p.data()) >= 0)
            pts.push_back(p);
    }
    return pts;
}

std::vector<ks_ob *> members(const IgesRead &r)
{
    std::vector<ks_ob *> out;
    // A positive code is the object count: 1 means r.ob is the object itself, 2 or more that it is
    // a list. The pointers returned are still owned by r.ob.
    if (r.code == 1) {
        out.push_back(r.ob);
    } else if (r.code >= 2) {
        auto *l = static_cast<ks_list *>(r.ob);
        ks_list_link *k = l->link0;
        for (int i = 0; i < l->length; ++i, k = k->next)
            out.push_back(k->ob);
    }
    return out;
}

void expect_refusals_balanced(const std::string &text, int objects)
{
    // k moves the refused allocation one further each round, until a read finishes with none
    // refused; only that read must answer objects.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        IgesRead r = read_iges(text_file(text));
        for (ks_ob *ob : members(r))
            EXPECT_EQ(ks_check(ob), 0) << k;
        const int code = r.code;
        // Must come before the comparison, or objects the read handed out would count as leaked.
        ks_delete(&r.ob);
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(code, objects);
            break;
        }
        ASSERT_LT(k, 200000);
    }
}

std::string iges_num(double x)
{
    char buf[40];
    // A whole number comes out without a decimal point: 2.0 gives "2".
    std::snprintf(buf, sizeof buf, "%.10G", x);
    return buf;
}

IgesEntry subordinate_entry()
{
    IgesEntry e;
    e.sub = 1;
    return e;
}
