#pragma once
// Code generation and writing of one checked, simplified shader. The declaration lines are
// gathered as they are met, the instructions go to the instruction list, and the writer puts
// both into the compiled-shader text at the end. Nothing is written to disk unless the whole
// generation succeeded.

#include <set>
#include <string>
#include <vector>

#include "shadex/ast.h"
#include "shadex/compiler.h"
#include "shadex/instructions.h"

namespace pavo::shadex {

// The compiler's version text written into compiled shaders.
constexpr const char* SHADEX_VERSION = "2.4.0h";

class CodeGen {
  public:
    explicit CodeGen(Compiler& compiler);

    // Generates the shader; false after an error (already reported).
    bool generate(ShaderDefNode& shader);
    // The compiled text: head, declarations and instructions (plain, before any scrambling).
    std::string plainText() const;
    // The bytes of the file, scrambled after the head when asked for.
    std::string fileBytes(bool scramble, const char* keyText) const;

    // Code of an expression node; returns the type of the value left on the stack.
    int gen(SyntaxNode* node, int expected);
    void genStatements(SyntaxNode* list);
    void genList(SyntaxNode* list);

    // Name a variable is written under.
    std::string scopedName(VarSymbol* symbol);
    InstructionList& code() { return code_; }
    // Appends text to the declaration part of the file.
    void declare(const std::string& text) { declarations_ += text; }

    // Number text in the file's "%g" form; reports non-finite values.
    std::string number(float value, const SyntaxNode* at);
    std::string integer(int value) { return std::to_string(value); }

  private:
    friend struct CallGen;
    // Emits op with operands; rejects names the shading engine does not have.
    void emit(const SyntaxNode* at, const std::string& op, const std::string& a = {},
              const std::string& b = {}, const std::string& c = {});
    void emitJump(const SyntaxNode* at, const char* op, int label);

    int genIdent(IdentNode& n);
    int genString(StringConstNode& n);
    int genBinary(BinaryOpNode& n);
    int genRelation(RelationNode& n);
    int genLogical(LogicalNode& n);
    int genCast(CastNode& n);
    int genCall(FuncCallNode& n, int expected);
    int genBuiltinCall(FuncCallNode& n, int expected);
    int genUserCall(FuncCallNode& n);
    int genTexture(TextureCallNode& n);
    int genAssign(AssignNode& n);
    void genDeclaration(VarDeclNode& n);
    void genIf(IfNode& n);
    void genLoop(LoopNode& n);
    void genBreak(BreakNode& n);
    void genIlluminate(IlluminateNode& n);
    void genIlluminance(IlluminanceNode& n);
    void genReturn(ReturnNode& n);
    void genStatement(SyntaxNode* node);

    // Store of a value of type t into variable v of type T ("set" or "pop").
    void store(const SyntaxNode* at, int T, int t, const std::string& v);
    // Declares a discard variable once per type; returns its name.
    std::string discardVariable(int type);
    int stringIndex(const std::string& text, const SyntaxNode* at, bool declareNow);
    bool writableString(const std::string& text, const SyntaxNode* at);
    void registerStrings(SyntaxNode* node, std::set<FuncDefNode*>& seen);
    // Refuses uses of shader parameters whose names the renderer resolves to its globals.
    void checkHiddenParameters(SyntaxNode* node, std::set<FuncDefNode*>& seen);
    void reportHiddenParameter(VarSymbol* parameter, const SyntaxNode& at);
    bool shadowsOuter(VarSymbol* symbol) const;
    std::string arg(FuncCallNode& n, int k);  // written name of argument k (1-based)
    VarSymbol* argSymbol(FuncCallNode& n, int k);

    Compiler& c_;
    InstructionList code_;
    std::string head_;
    std::string declarations_;
    bool parameterPhase_ = false;
    bool discardDeclared_[11] = {};
    bool indexTempDeclared_ = false;
    int returnAreaIndex_ = -1;
    std::vector<std::pair<int, int>> loops_;  // (break, continue) targets
    struct FunctionFrame {
        FuncDefNode* def;
        int returnLabel;
        SyntaxNode* lastStatement;
    };
    std::vector<FunctionFrame> functions_;
    std::set<std::string> rejectedOps_;
    std::set<const VarSymbol*> hiddenReported_;
};

// The code generator the driver runs: generates the shader and writes the compiled file (to a
// temporary name, renamed on success). Returns -1 when nothing could be written.
int generateAndWrite(Compiler& compiler);

}  // namespace pavo::shadex
