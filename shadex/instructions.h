#pragma once
// The instruction list of one compile: instructions with up to three operands, labels attached
// to instruction indexes, initialisation groups, and the string constants that code generation
// names. The writer reads it once, after all code has been generated.

#include <map>
#include <string>
#include <vector>

namespace pavo::shadex {

class Compiler;
class SyntaxNode;

struct Instruction {
    const SyntaxNode* source = nullptr;  // the node that emitted it ("-d" comments)
    const char* op = nullptr;            // interned; may hold a tab and an immediate operand
    const char* operands[3] = {};        // interned; absent ones are null and trailing
    int label = -1;                      // label number of a jump or light-loop op
    int group = -1;                      // -1 main code, n the initialisation of parameter n
};

struct StringConstant {
    std::string text;
    bool written = false;
};

class InstructionList {
  public:
    explicit InstructionList(Compiler& compiler) : compiler_(compiler) {}

    // Appends an instruction in the current group; returns the new count.
    int emit(const SyntaxNode* source, const std::string& op, const char* a = nullptr,
             const char* b = nullptr, const char* c = nullptr);
    int emitJump(const SyntaxNode* source, const std::string& op, int label);
    // Attaches the label to the index the next instruction will get.
    void placeLabel(int label);
    // Takes k consecutive label numbers; returns the first.
    int allocateLabels(int k);
    void setGroup(int group) { group_ = group; }
    int group() const { return group_; }
    int count() const { return int(list_.size()); }
    const std::vector<Instruction>& instructions() const { return list_; }
    // Labels attached to index i, in placement order.
    std::vector<int> labelsAt(int index) const;

    // Registers a constant text (compared by content); returns its index.
    int registerString(const std::string& text, bool* isNew = nullptr);
    std::vector<StringConstant>& strings() { return strings_; }
    static std::string stringName(int index) { return "$_str_" + std::to_string(index); }

  private:
    Compiler& compiler_;
    std::vector<Instruction> list_;
    std::multimap<int, int> labels_;
    int nextLabel_ = 0;
    int group_ = -1;
    std::vector<StringConstant> strings_;
};

}  // namespace pavo::shadex
