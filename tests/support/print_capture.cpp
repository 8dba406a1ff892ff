/*
 * Collects the kernel's printed text, from its print hook or from captured standard output. The
 * hook receives only the text, so g_current names the instance to append to. Captures must end in
 * reverse order of creation, because each puts back the hook and instance it found.
 */
#include "print_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "object/model/generic.h"

namespace {
PrintCapture *g_current = nullptr;
}

PrintCapture::PrintCapture() : previous_hook_(ks_init_prstr(hook)), outer_(g_current)
{
    g_current = this;
}

PrintCapture::~PrintCapture()
{
    g_current = outer_;
    ks_init_prstr(previous_hook_);
}

int PrintCapture::hook(const char *text)
{
    g_current->text_ += text;
    return 0;
}

std::string PrintCapture::masked(const std::string &mask) const
{
    static const std::regex pointer("0x[0-9a-fA-F]+|\\(nil\\)");
    return std::regex_replace(text_, pointer, mask);
}

std::vector<int> debug_numbers(void *ob, int indent, int *answer, const char *prefix)
{
    testing::internal::CaptureStdout();
    *answer = ks_check_debug(ob, indent);
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::vector<int> numbers;
    std::string line;
    while (std::getline(out, line)) {
        const size_t tab = line.find('\t');
        if (prefix) {
            EXPECT_EQ(line.substr(0, tab), prefix) << "indent level " << indent;
        }
        // Without a tab, npos + 1 wraps to 0 and the number is read from the line's start.
        numbers.push_back(std::atoi(line.c_str() + tab + 1));
    }
    return numbers;
}
