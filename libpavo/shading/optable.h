#pragma once

// The operation table (names to opcodes), the handler table (opcodes to handlers) and the
// global-variable table (names to operand words) that connect compiled-shader text to the
// machine.
//
// Registering handlers. Each family of operations has one registration function, declared
// below and defined in the family's own file; registerOps() calls them all from this one
// place. A family sets its entries with setOpHandler(Op::X, handler). The renderer sets the
// lighting and ray operations (Op::SOLAR0 ... Op::RAYLEVEL) the same way, at any time:
// registerOps() never clears an entry. An entry nobody set runs a handler that reports
// RIE_UNIMPLEMENT once per shader and ends the run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shading/opcodes.h"
#include "shading/vm.h"

namespace pavo::shading {

using OpHandler = void (*)(VmContext&);

// The handler table, indexed by opcode.
extern std::array<OpHandler, OPCODE_COUNT> opHandlers;

// Operations the run loop executes in place, indexed by opcode: the operation's place in the
// loop (from 1) while its entry holds the core family's own handler, 0 once setOpHandler has
// replaced it (see runCode in ops_core.cpp).
extern std::array<uint8_t, OPCODE_COUNT> opInline;

// Setting an entry also takes the opcode out of the in-place set.
void setOpHandler(Op op, OpHandler handler);
// Marks an opcode whose entry holds the core handler the run loop compiles in at place `index`.
void setOpInline(Op op, uint8_t index);
OpHandler opHandler(Op op);
// True when some family or the renderer has set the entry.
bool opImplemented(Op op);

// Family registrations, called once by registerOps().
void registerCoreOps();     // ops_core.cpp: stacks, copies, arithmetic, logic, control, text
void registerMathOps();     // ops_math.cpp: scalar math
void registerVectorOps();   // ops_vector.cpp: vectors and matrices
void registerSpaceOps();    // ops_space.cpp: transforms between spaces
void registerColorOps();    // ops_color.cpp
void registerDerivOps();    // ops_deriv.cpp: derivatives, area, filterstep
void registerSplineOps();   // ops_spline.cpp
void registerMessageOps();  // ops_message.cpp: message passing and queries
void registerNoiseOps();    // ops_noise.cpp
void registerTextureOps();  // ops_texture.cpp

// Fill the handler table from every family (first call only) and the operation table.
void registerOps();

// One entry of the operation table.
struct OpDescriptor {
    Op opcode;
    int32_t operandCount;  // operand words the reader reads as names, labels or literals
};

// Name to descriptor; several names may share an opcode. Fixed after construction.
const OpDescriptor* findOp(const char* name);
// Number of names in the operation table.
int opNameCount();

// A variable an instruction may name.
struct VarDescriptor {
    int32_t segment;   // SEGMENT_GLOBALS, SEGMENT_PARAMS or SEGMENT_LOCALS
    int32_t type;      // ValueType
    OperandWord word;  // segment << 24 | byte offset
    uint32_t needed;   // flag bit a shader using a global needs; 0 otherwise
    int32_t count;     // array length (1 for a scalar)
};

// Table of names and descriptors; lookups find the newest entry of a name. A hash index keeps
// loading a shader with many thousands of names linear.
template <class Descriptor>
class NameTable {
  public:
    // Appends and returns 0; returns 1 without change when the name is present.
    int insert(const char* name, const Descriptor& d) {
        auto [it, added] = index_.try_emplace(name, names_.size());
        if (!added)
            return 1;
        names_.emplace_back(name);
        descriptors_.push_back(d);
        return 0;
    }
    const Descriptor* find(const char* name) const {
        auto it = index_.find(std::string_view(name));
        return it == index_.end() ? nullptr : &descriptors_[it->second];
    }
    void setCount(size_t n) {
        for (size_t i = n; i < names_.size(); ++i)
            index_.erase(names_[i]);
        if (n < names_.size()) {
            names_.resize(n);
            descriptors_.resize(n);
        }
    }
    size_t count() const { return names_.size(); }
    const std::string& name(size_t i) const { return names_[i]; }
    const Descriptor& descriptor(size_t i) const { return descriptors_[i]; }

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::string> names_;
    std::vector<Descriptor> descriptors_;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

// The global-variable table: the 30 globals permanently, a file's parameters and locals
// while it loads. registerShaderGlobals enters the globals on its first call and returns the
// registered count.
NameTable<VarDescriptor>& globalVariableTable();
size_t registerShaderGlobals();

// Byte size of one element of a ValueType (0 to 9): 0, 4, 12, 12, 4, 4, 12, 12, 16, 64.
int valueTypeSize(int type);

}  // namespace pavo::shading
