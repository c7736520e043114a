/*
 * Collects one compile's instructions in emission order, interning op and operand text through the
 * owning Compiler and stamping each instruction with the current group. Labels are numbers taken
 * from allocateLabels and attached by placeLabel to the index of the next instruction. String
 * constants are kept once for each distinct text.
 */
#include "shadex/instructions.h"

#include "shadex/compiler.h"

namespace pavo::shadex {

int InstructionList::emit(const SyntaxNode* source, const std::string& op, const char* a,
                          const char* b, const char* c) {
    Instruction in;
    in.source = source;
    in.op = compiler_.intern(op);
    in.operands[0] = a ? compiler_.intern(a) : nullptr;
    // Operands are kept contiguous from the first: b is dropped when a is null, and c unless both
    // a and b are given.
    in.operands[1] = (a && b) ? compiler_.intern(b) : nullptr;
    in.operands[2] = (a && b && c) ? compiler_.intern(c) : nullptr;
    in.group = group_;
    list_.push_back(in);
    return count();
}

int InstructionList::emitJump(const SyntaxNode* source, const std::string& op, int label) {
    Instruction in;
    in.source = source;
    in.op = compiler_.intern(op);
    in.label = label;
    in.group = group_;
    list_.push_back(in);
    return count();
}

void InstructionList::placeLabel(int label) {
    // Several labels may share one index; the multimap keeps them in placement order for labelsAt.
    labels_.emplace(count(), label);
}

int InstructionList::allocateLabels(int k) {
    int first = nextLabel_;
    nextLabel_ += k;
    return first;
}

std::vector<int> InstructionList::labelsAt(int index) const {
    std::vector<int> out;
    auto range = labels_.equal_range(index);
    for (auto it = range.first; it != range.second; ++it) {
        out.push_back(it->second);
    }
    return out;
}

int InstructionList::registerString(const std::string& text, bool* isNew) {
    for (size_t i = 0; i < strings_.size(); ++i) {
        if (strings_[i].text == text) {
            if (isNew) {
                *isNew = false;
            }
            return int(i);
        }
    }
    strings_.push_back({text, false});
    if (isNew) {
        *isNew = true;
    }
    return int(strings_.size()) - 1;
}

}  // namespace pavo::shadex
