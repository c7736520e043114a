#pragma once
// Helpers of the code-generation tests: in-process compiles that keep the compiled text.

#include <string>
#include <string_view>
#include <vector>

#include "shadex/compiler.h"

namespace pavo::shadex::testing {

struct CompiledText {
    int status = 0;
    std::string errors;
    std::string text;  // the compiled shader (plain), empty after an error
};

// Compiles preprocessed source; sourceComments turns on "-d".
CompiledText compileToText(std::string_view source, bool sourceComments = false);

// The main-code instructions of a compiled text, one "op operands" string each (tabs and the
// trailing blank dropped; labels as "label N"), without the leading "return_area" and the
// final "return".
std::vector<std::string> mainListing(const std::string& text);

// Listing of the statements of a surface body.
std::vector<std::string> listBody(std::string_view body, std::string* errors = nullptr);

}  // namespace pavo::shadex::testing
