/*
 * Runs the shader compiler in-process for the tests and prints parsed trees as text. Each runner
 * allocates a CompileRun that owns a StringSink and a Compiler writing into it, and stores the
 * status of compileSource or parseSource. checkText layers a type check over parseText. The run is
 * returned to the caller, so tests can inspect the compiler's tables and root shader afterwards.
 * prefixForm walks expression nodes recursively by kind and uses opText for operator tokens,
 * giving text such as "(+ x 6)". runShadexProgram launches the built executable through the shared
 * runProgram helper.
 */
#include "shadex/shadex_util.h"

#include <cstdio>

#include "shadex/builtins.h"
#include "shadex/driver.h"
#include "shadex/parser.h"
#include "shadex/predefined.h"
#include "shadex/tokens.h"

namespace pavo::shadex::testing {

std::unique_ptr<CompileRun> compileText(std::string_view source) {
    auto run = std::make_unique<CompileRun>();
    // The compiler keeps writing into run->sink. In CompileRun the sink is declared before the
    // compiler, so the compiler is destroyed first and never outlives the sink.
    run->compiler = std::make_unique<Compiler>(run->sink);
    run->status = compileSource(*run->compiler, source);
    return run;
}

std::unique_ptr<CompileRun> parseText(std::string_view source) {
    auto run = std::make_unique<CompileRun>();
    run->compiler = std::make_unique<Compiler>(run->sink);
    // The predefined variables and built-in functions are registered before parsing, because the
    // parser resolves names as it reads and would otherwise report "unknown identifier" or
    // "unknown function".
    registerPredefinedGlobals(*run->compiler);
    registerBuiltinFunctions(*run->compiler);
    run->status = parseSource(*run->compiler, source);
    return run;
}

std::unique_ptr<CompileRun> checkText(std::string_view source) {
    auto run = parseText(source);
    // The type check runs only after a successful parse that produced a root shader; otherwise the
    // run holds just the parse status and messages.
    if (run->status == 0 && run->compiler->rootShader) {
        run->compiler->rootShader->typecheck(*run->compiler, 0);
    }
    return run;
}

std::string surfaceWith(std::string_view body) {
    return "surface test() {\n" + std::string(body) + "\n}\n";
}

SyntaxNode* firstStatement(const CompileRun& run) {
    // Body statements are chained through next, so this is also the head of the statement list.
    return run.compiler->rootShader ? run.compiler->rootShader->body : nullptr;
}

namespace {

// Two-character operators have their own token codes and need their spelling written out. Any
// other op is a single character whose code is its char value, so '+' prints "+".
std::string opText(int op) {
    switch (op) {
        case TOK_OR:
            return "||";
        case TOK_AND:
            return "&&";
        case TOK_EQ:
            return "==";
        case TOK_NE:
            return "!=";
        case TOK_GE:
            return ">=";
        case TOK_LE:
            return "<=";
        case TOK_ADD_ASSIGN:
            return "+=";
        case TOK_SUB_ASSIGN:
            return "-=";
        case TOK_MUL_ASSIGN:
            return "*=";
        case TOK_DIV_ASSIGN:
            return "/=";
        default:
            return std::string(1, static_cast<char>(op));
    }
}

}  // namespace

std::string prefixForm(const SyntaxNode* node) {
    if (!node) {
        // A missing child prints as "nil" instead of stopping the walk, so incomplete trees can
        // still be compared.
        return "nil";
    }
    switch (node->kind) {
        case NODE_IDENT: {
            auto* n = static_cast<const IdentNode*>(node);
            // An indexed identifier such as a[1] prints as "([] a 1)".
            return n->index ? "([] " + std::string(n->name) + " " + prefixForm(n->index) + ")"
                            : std::string(n->name);
        }
        case NODE_NUM_CONST: {
            char buffer[32];
            // %g keeps the output short: 6.0 prints "6", pi prints "3.14159" (six significant
            // digits), and an infinite value prints "inf".
            std::snprintf(buffer, sizeof buffer, "%g",
                          static_cast<const NumConstNode*>(node)->value);
            return buffer;
        }
        case NODE_STRING_CONST:
            return "\"" + std::string(static_cast<const StringConstNode*>(node)->text) + "\"";
        case NODE_BINARY_OP: {
            auto* n = static_cast<const BinaryOpNode*>(node);
            return "(" + opText(n->op) + " " + prefixForm(n->left) + " " + prefixForm(n->right) +
                   ")";
        }
        case NODE_RELATION: {
            auto* n = static_cast<const RelationNode*>(node);
            return "(" + opText(n->op) + " " + prefixForm(n->left) + " " + prefixForm(n->right) +
                   ")";
        }
        case NODE_LOGICAL: {
            auto* n = static_cast<const LogicalNode*>(node);
            // A logical node with no right operand is a negation and prints as "(! x)".
            return n->right ? "(" + opText(n->op) + " " + prefixForm(n->left) + " " +
                                  prefixForm(n->right) + ")"
                            : "(! " + prefixForm(n->left) + ")";
        }
        case NODE_NEGATE:
            return "(neg " + prefixForm(static_cast<const NegateNode*>(node)->operand) + ")";
        case NODE_CAST: {
            auto* n = static_cast<const CastNode*>(node);
            // The coordinate-space name and its separating space are added only when the cast has
            // one, so "float (1 + 1)" prints "(cast float 2)".
            return "(cast " + std::string(typeWord(n->type)) + (n->space ? " " : "") +
                   (n->space ? n->space : "") + " " + prefixForm(n->operand) + ")";
        }
        case NODE_COND_EXPR: {
            auto* n = static_cast<const CondExprNode*>(node);
            return "(? " + prefixForm(n->cond) + " " + prefixForm(n->thenExpr) + " " +
                   prefixForm(n->elseExpr) + ")";
        }
        case NODE_ASSIGN: {
            auto* n = static_cast<const AssignNode*>(node);
            // A null name prints as "?". Indexed targets use the same "([] name index)" form as
            // indexed identifiers.
            std::string target =
                n->index ? "([] " + std::string(n->name) + " " + prefixForm(n->index) + ")"
                         : std::string(n->name ? n->name : "?");
            return "(" + opText(n->op) + " " + target + " " + prefixForm(n->rhs) + ")";
        }
        case NODE_TRIPLE: {
            auto* n = static_cast<const TripleNode*>(node);
            return "(triple " + prefixForm(n->x) + " " + prefixForm(n->y) + " " + prefixForm(n->z) +
                   ")";
        }
        case NODE_FUNC_CALL: {
            auto* n = static_cast<const FuncCallNode*>(node);
            std::string out = "(call " + std::string(n->name);
            // argCount bounds the walk, and each argument is fetched by position from the args
            // list.
            for (int i = 0; i < n->argCount; ++i) {
                out += " " + prefixForm(n->args->argument(i));
            }
            return out + ")";
        }
        case NODE_TEXTURE_CALL: {
            auto* n = static_cast<const TextureCallNode*>(node);
            // texKind is appended to "texture" as a number, followed by the file expression and
            // the channel in brackets, and then the remaining arguments.
            std::string out = "(texture" + std::to_string(n->texKind) + " " +
                              prefixForm(n->fileExpr) + " [" + prefixForm(n->channel) + "]";
            for (int i = 0; i < n->argCount; ++i) {
                out += " " + prefixForm(n->args->argument(i));
            }
            return out + ")";
        }
        default:
            // Kinds without a case print their numeric kind, so a statement node passed in by
            // mistake yields "<kind N>" rather than failing.
            return "<kind " + std::to_string(node->kind) + ">";
    }
}

ProgramResult runShadexProgram(const std::filesystem::path& dir,
                               const std::vector<std::string>& args, const char* path) {
    // The executable's location comes from the PAVO_SHADEX_PATH macro.
    return runProgram(PAVO_SHADEX_PATH, dir, args, path);
}

}  // namespace pavo::shadex::testing
