// The library's message boxes. With an X display (or Qt's offscreen platform) a Qt message box
// without owner, on top of other windows; otherwise the text goes to standard error and a
// question is answered by the ANSWER_SETTING environment setting (No unless it says "yes").
#pragma once

#include <string_view>

#include "setuputils/call_block.h"

namespace pavo::setuputils {

enum class Answer { OK, YES, NO };
enum class BoxKind { OK, YES_NO_QUESTION };

// The library's own name, the caption of boxes that name none.
inline constexpr const char* LIBRARY_NAME = "Morav1_1SetupUtils";

// An empty caption stands for LIBRARY_NAME.
Answer showMessage(const InstallerCallBlock* block, std::string_view text, std::string_view caption,
                   BoxKind kind);

}  // namespace pavo::setuputils
