/*
 * Runs the compiler in-process, with a StringSink for diagnostics and a generate callback that
 * writes the compiled file into a string. It then slices the main-code section out of that text
 * for the listing tests. compileToText points the thread-local captured at a local string only for
 * the span of compileSource, so captureText may only run inside that call. The text is kept only
 * when the compile reports status 0.
 */
#include "codegen_util.h"

#include <sstream>

#include "shading/shader_key.h"
#include "shadex/codegen.h"
#include "shadex/driver.h"

namespace pavo::shadex::testing {

namespace {

thread_local std::string* captured = nullptr;

// Returns 0 on both paths; a failure is signalled only by setting errorFlag, and only a successful
// generation writes the text.
int captureText(Compiler& c) {
    CodeGen gen(c);
    if (!gen.generate(*c.rootShader) || c.errorFlag) {
        c.errorFlag = 1;
        return 0;
    }
    *captured = gen.fileBytes(false, shading::shaderKey());
    return 0;
}

}  // namespace

CompiledText compileToText(std::string_view source, bool sourceComments) {
    CompiledText out;
    StringSink sink;
    Compiler compiler(sink);
    compiler.options.sourceComments = sourceComments;
    std::string text;
    captured = &text;
    out.status = compileSource(compiler, source, captureText);
    captured = nullptr;
    out.errors = sink.errors;
    if (out.status == 0) {
        out.text = text;
    }
    return out;
}

std::vector<std::string> mainListing(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    bool inCode = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "code") {
            // Declarations may open empty code sections; the last one holds the main code.
            inCode = true;
            out.clear();
            continue;
        }
        // Only lines after a "code" line count; blank lines and lines starting with '#' are
        // skipped.
        if (!inCode || line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string item;
        // Re-joins the words with single spaces, so tabs and trailing blanks vanish: a
        // tab-separated "pushf u " becomes "pushf u".
        for (std::string w; words >> w;) {
            item += (item.empty() ? "" : " ") + w;
        }
        out.push_back(item);
    }
    // The main code's framing instructions are dropped so the listings show only the statements'
    // own code.
    if (!out.empty() && out.front() == "return_area") {
        out.erase(out.begin());
    }
    if (!out.empty() && out.back() == "return") {
        out.pop_back();
    }
    return out;
}

std::vector<std::string> listBody(std::string_view body, std::string* errors) {
    CompiledText r = compileToText("surface t() {\n" + std::string(body) + "\n}\n");
    if (errors) {
        *errors = r.errors;
    }
    return mainListing(r.text);
}

}  // namespace pavo::shadex::testing
