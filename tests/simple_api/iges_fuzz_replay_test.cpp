// The reader against untrusted bytes without libFuzzer: the fuzz target's
// seeds, a fixed set of mutations of each, and the inputs the fuzzer found,
// through the same one-input function the fuzz target runs.  Each must be
// refused or read without a crash, a leak or undefined behaviour, and what
// comes back must be what the reader promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iges_input.h"
#include "iges_files.h"
#include "iges_seed_files.h"
#include "ks_test.h"
#include "object/model/generic.h"

namespace {

struct Input {
    std::string what;
    std::string text;
};

// Reads one input under counting memory hooks; answers the reader's code.
int replay(const Input &in)
{
    KsCountingMemory mem;
    const IgesInputOutcome r = iges_read_bytes(reinterpret_cast<const uint8_t *>(in.text.data()), in.text.size());
    EXPECT_EQ(r.broken, "") << in.what;
    EXPECT_EQ(mem.allocations(), mem.frees()) << in.what;
    EXPECT_EQ(mem.wrong_sizes(), 0) << in.what;
    return r.code;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l;
    return out;
}

// Values a damaged or hostile file may hold where a number belongs: huge,
// negative, overflowing, non-finite, denormal, not a number at all, and
// pointers to entries that are not there.
const char *const kHostileFields[] = {"99999999", "-1",          "0",        "2147483647", "-2147483648",
                                      "1.0D999",  "-1.D308",     "1.0E-320", "nan",        "+-.",
                                      "3",        "9999999999999", "1.5",     "-0.",        "2"};
constexpr int kHostileCount = int(sizeof kHostileFields / sizeof kHostileFields[0]);
// The same without the huge finite magnitudes, for the coordinates of files
// whose model-space loops are pulled back onto their surface.  A loop point
// merely far from a patch settles after a few hundred pieces, but with
// 1e13 among a patch's own coordinates the rounding of the closest-point
// search's nets still swamps the distances near the patch: its pieces are
// formed one by one and many searches of the pull-back run long, minutes a
// read under the sanitizers.  That cost is bounded and left to the fuzz
// target; here it would only slow every run.
const char *const kModestFields[] = {"-1", "0", "1.0D999", "1.0E-320", "nan", "+-.", "3", "1.5", "-0.", "2"};
constexpr int kModestCount = int(sizeof kModestFields / sizeof kModestFields[0]);

// The fields of a parameter string, split at ',' (the last keeps its ';').
std::vector<std::string> fields_of(const std::string &params)
{
    std::vector<std::string> out;
    std::string f;
    for (char c : params) {
        if (c == ',') {
            out.push_back(f);
            f.clear();
        } else {
            f += c;
        }
    }
    out.push_back(f);
    return out;
}

std::string with_field(const std::vector<std::string> &fields, size_t k, const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        if (i != k)
            out += fields[i];
        else
            out += value + (fields[i].find(';') != std::string::npos ? ";" : "");
    }
    return out;
}

// The seed's text and a fixed set of its mutations.
std::vector<Input> mutations(const IgesSeed &seed)
{
    const std::string name = seed.file_name();
    const std::string text = seed.text();
    std::vector<Input> out{{name, text}};
    auto add = [&](const std::string &what, std::string t) { out.push_back({name + ": " + what, std::move(t)}); };

    // The whole file with CR LF line ends.
    {
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        add("CR LF", crlf);
    }
    // Cut at evenly spaced lengths.
    for (size_t k = 0; k < 12; ++k)
        add("cut at " + std::to_string(text.size() * k / 12), text.substr(0, text.size() * k / 12));
    // Single bytes replaced, at spread positions.
    const char repl[] = {'\0', '\n', '\r', ';', ',', 'P', 'D', 'H', '9', '-', char(0xFF), ' '};
    for (size_t k = 0; k < 24; ++k) {
        std::string t = text;
        const size_t at = (k * 7919 + 13 * seed.type) % t.size();
        t[at] = repl[k % sizeof repl];
        add("byte " + std::to_string(at) + " replaced", t);
    }
    // Each line deleted, each line doubled.
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> del = lines, dup = lines;
        del.erase(del.begin() + long(i));
        dup.insert(dup.begin() + long(i), lines[i]);
        add("line " + std::to_string(i + 1) + " deleted", joined(del));
        add("line " + std::to_string(i + 1) + " doubled", joined(dup));
    }
    // Each parameter field of each entity replaced by hostile values.
    const bool pulled_back = seed.type >= 141 && seed.type <= 144;
    for (size_t e = 0; e < seed.entities.size(); ++e) {
        const std::vector<std::string> fields = fields_of(seed.entities[e].params);
        for (size_t k = 1; k < fields.size(); ++k) {
            // One value per field, the value turning with field and entity.
            const size_t at = k + e + size_t(seed.type);
            const bool modest = pulled_back && fields[k].find('.') != std::string::npos;
            const std::string v = modest ? kModestFields[at % kModestCount] : kHostileFields[at % kHostileCount];
            add("entity " + std::to_string(e) + " field " + std::to_string(k) + " = " + v,
                seed.text([&](int i, IgesSeedEntity &se) {
                    if (size_t(i) == e)
                        se.params = with_field(fields, k, v);
                }));
        }
        // Its directory fields: a matrix pointer out of range, at itself or
        // at another entry; a form and a line count the data do not have.
        const int self = int(2 * e + 1);
        for (int trans : {99999999, -3, self, 1})
            add("entity " + std::to_string(e) + " transformed by " + std::to_string(trans),
                seed.text([&](int i, IgesSeedEntity &se) {
                    if (size_t(i) == e)
                        se.entry.trans = trans;
                }));
        add("entity " + std::to_string(e) + " of form 99", seed.text([&](int i, IgesSeedEntity &se) {
                if (size_t(i) == e)
                    se.entry.form = 99;
            }));
    }
    return out;
}

std::string file_content(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(missing)";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each seed is a sound file of its entity type: the read converts every
// entity without an error and gives its objects, all of them sound.  The
// committed seed files are these texts (PNKS_WRITE_IGES_SEEDS=1 rewrites
// them after a change here).
TEST(IgesFuzzSeeds, EachSeedReadsWithoutErrorAndIsCommitted)
{
    const bool write = std::getenv("PNKS_WRITE_IGES_SEEDS") != nullptr;
    for (const IgesSeed &seed : iges_seeds()) {
        SCOPED_TRACE(seed.file_name());
        const std::string text = seed.text();
        const std::string path = iges_seed_dir() + seed.file_name();
        if (write)
            std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(file_content(path), text);
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(text));
            EXPECT_EQ(r.code, seed.objects) << r.log;
            EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
            // A boundary read on its own (141, 142) belongs to no face, which
            // its tedges' check reports; everything else must be sound.
            if (r.code > 0 && ks_id_object(r.ob) != KS_BOUNDARY_ID) {
                EXPECT_EQ(ks_check(r.ob), 0);
            }
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

TEST(IgesFuzzReplay, SeedsAndTheirMutationsAreReadWithoutHarm)
{
    for (const IgesSeed &seed : iges_seeds())
        for (const Input &in : mutations(seed))
            replay(in);
}

} // namespace

namespace {

// Inputs that once did harm, as the smallest files that showed it, with the
// code the read must answer now.
TEST(IgesFuzzReplay, InputsThatOnceDidHarm)
{
    auto one = [](int type, const std::string &params) {
        IgesFileBuilder b;
        b.entity(type, params);
        return b.text();
    };
    // A parameter-space loop far outside the domain of a closed surface (a
    // full revolution, closed in v on [0, 6.12...]), where whole-period
    // shifts lose it to rounding.
    auto far_loop = [](const char *line) {
        IgesFileBuilder b;
        IgesEntry sub;
        sub.sub = 1;
        b.entity(110, "110,0.,0.,0.,0.,0.,1.;", sub);
        b.entity(110, "110,1.,0.,0.,1.,0.,1.;", sub);
        b.entity(120, "120,1,3,0.,6.283185307179586;", sub);
        b.entity(110, line, sub);
        b.entity(142, "142,0,5,7,0,1;");
        return b.text();
    };
    const struct {
        const char *what;
        std::string text;
        int code;
    } cases[] = {
        // The seam search stepped by whole periods from where the shift
        // left the loop, 7.6e22 away: t + period == t, for ever.  The
        // revolution's v is an angle, so the file's loop comes in by whole
        // turns like the same loop within the first turn.
        {"142 loop at v = 0.5 on a revolution", far_loop("110,0.2,0.5,0.,0.8,0.5,0.;"), 1},
        {"142 loop at v = 5.467e38 on a revolution", far_loop("110,0.2,5.467E38,0.,0.8,5.467E38,0.;"), 1},
        {"142 loop at v = 3e299 on a revolution", far_loop("110,0.2,3.E299,0.,0.8,3.E299,0.;"), 1},
        // Counts whose products overflowed 64 bits before the test of what
        // the entity's text can hold.
        {"114 with M and N at the int limit", one(114, "114,3,1,2147483647,2147483647,0.,1.;"), 0},
        {"128 with K1 and K2 at the int limit", one(128, "128,2147483647,2147483647,1,1,0,0,1,0,0,0.;"), 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(replay({c.what, c.text}), c.code) << c.what;
    }
}

} // namespace

namespace {

// Inputs the fuzz target found too slow, as it saved them: each pulls a
// 141's model-space loop back onto a degenerate bilinear 128, where every
// closest-point search of the pull-back ran to its work limit.  Most have
// their four corners on one line (three at one point, or pairs folded onto
// each other), so that the nearest points of a point off the surface form
// a curve of the domain; the others are folded within a plane, with the
// minimum at the end of a long narrow valley of the distance along the
// fold.  One test each, with the code the read must answer.
struct SlowInput {
    const char *file;
    int code;
};

const SlowInput kSlowInputs[] = {
    {"slow-unit-714d456e22109dda3fabdcd4dde97af7f0a57d19", -6},
    {"slow-unit-84299f02a94c2c2965f4da229e1e3dfb8db32ffc", -6},
    {"slow-unit-d3e21bfd8fb0a1277fdeacda9e503d9942d4646a", -6},
    {"slow-unit-f562864f639272d6ea24716a58f61ec207f78a7e", -6},
    {"slow-unit-fab0475b19fee3ea1cf63c2bc2510e99d68b8e21", -6},
    {"timeout-007dabba1c75759bbbecf84f88d3a6cd65b6765f", 0},
    {"timeout-05ea6953c72def076c2932284c86fdea9577ca5f", -6},
    {"timeout-28c09fdc581e2111f50f4445534ec431b681cd07", -6},
    {"timeout-2b89045fcfd3dcda707dba0ec9b5ed1c5233e0cf", -6},
    {"timeout-2c38fa1a3d2554d2c3b5c1a797e723bdf1988266", 0},
    {"timeout-2d3490d49156be6b7943b9e6ce4779e076f3f92b", -6},
    {"timeout-45db45cd4a4754b1a73b866a4dd7c49945d35c7b", -6},
    {"timeout-5d42e68f1b909b3b71004c996b014209fdbfc5d2", 0},
    {"timeout-631b4123097a9f6c7685bce9cf21c6b37c88ad35", -6},
    {"timeout-6637a99980dbe1192e6221d7cdb3ce04e699dd12", -6},
    {"timeout-c910ad181aab2f3b10d2a33ca7b683a06f39ad19", 0},
    {"timeout-e71e028ecb3a0d23822022d38324e77d76a371b3", -6},
};

std::string slow_input_dir()
{
    std::string f = __FILE__;
    const size_t slash = f.rfind('/');
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/data/iges_fuzz_slow/";
}

class IgesFuzzSlowInput : public ::testing::TestWithParam<SlowInput> {};

TEST_P(IgesFuzzSlowInput, ReadsWithoutHarm)
{
    const SlowInput &in = GetParam();
    const std::string text = file_content(slow_input_dir() + in.file);
    ASSERT_NE(text, "(missing)") << in.file;
    EXPECT_EQ(replay({in.file, text}), in.code) << in.file;
}

INSTANTIATE_TEST_SUITE_P(Saved, IgesFuzzSlowInput, ::testing::ValuesIn(kSlowInputs),
                         [](const ::testing::TestParamInfo<SlowInput> &i) {
                             std::string n = i.param.file;
                             for (char &ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

} // namespace
