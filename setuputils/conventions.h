// What every export shares: splitting the parameter string, checking the argument count, and
// storing a result into an installer variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setuputils/call_block.h"

namespace pavo::setuputils {

// Longest parameter string examined, longest variable name (without the percent signs).
constexpr size_t MAX_PARAMETER_CHARS = 999;
constexpr size_t MAX_VARIABLE_NAME = 29;

// Splits a parameter string at blanks; a double quote at the start of a text quotes it up to
// the next double quote ("" is one empty text). False, with nothing split, for a string longer
// than MAX_PARAMETER_CHARS (it is refused rather than cut).
bool splitArguments(const char* parameters, std::vector<std::string>& out);

// Splits the block's parameter string into out. 1 when it gives `expected` texts. Otherwise 0:
// with the syntax message when a syntax text and an export name are given, with "Argument too
// long" for an over-long string, and silently for a null block.
int checkArgumentCount(const InstallerCallBlock* block, size_t expected, std::string_view syntax,
                       std::string_view exportName, std::vector<std::string>& out);

// Stores value into the variable name (held as "%name%"; letter case significant): an existing
// variable is overwritten, a new one appended while the table has room (a full table drops the
// value, as the engine expects). A name longer than MAX_VARIABLE_NAME or a name or value that
// does not fit its slot is refused with "Argument too long": false.
bool setVariable(InstallerCallBlock* block, std::string_view name, std::string_view value,
                 std::string_view exportName);

// The value of a variable, for tests and the stand-in engine; false when absent.
bool getVariable(const InstallerCallBlock* block, std::string_view name, std::string* value);

// Shows "Argument too long" with the export's error caption.
void reportTooLong(const InstallerCallBlock* block, std::string_view exportName);

}  // namespace pavo::setuputils
