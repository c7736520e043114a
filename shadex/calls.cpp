// Type check of calls: built-in and user function calls, texture-family calls, and user
// function definitions (checked by the parser as soon as each one is complete).

#include <cstring>
#include <string_view>

#include "shadex/ast.h"
#include "shadex/compiler.h"

namespace pavo::shadex {

namespace {

// Records a call that needs surface derivatives: inside a user function body the function is
// marked, otherwise the call becomes the last derivative call of the shader.
void markDerivativeCall(Compiler& c, SyntaxNode* call) {
    // The branch depends on whether a user function is being expanded or checked:
    // FuncDefNode::typecheck and CodeGen::genUserCall push onto userFunctionStack around a body.
    // Outside any function each call overwrites lastDerivativeCall, so only the last one reached
    // in check order is kept.
    if (!c.userFunctionStack.empty()) {
        c.userFunctionStack.back()->usesDerivatives = 1;
    } else {
        c.lastDerivativeCall = call;
    }
}

// Exact, case-sensitive match against a fixed list of built-in names. Any other name returns
// false, including user functions, which are handled through their definition's usesDerivatives
// flag instead.
bool needsDerivatives(const char* name) {
    for (const char* n : {"Du", "Dv", "calculatenormal", "area", "Deriv", "filterstep"}) {
        if (std::strcmp(name, n) == 0) {
            return true;
        }
    }
    return false;
}

// The kind of value a texture option takes. FLOAT and STRING check only the first value after the
// option name, while TRIPLES needs four point-like values in a row.
enum class OptionValue { FLOAT, TRIPLES, STRING };

struct TextureOption {
    const char* name;
    OptionValue value;
};

// Searched linearly by findTextureOption. A literal option name that is not in this table makes
// TextureCallNode::typecheck report an unknown texture argument.
constexpr TextureOption TEXTURE_OPTIONS[] = {
    {"swidth", OptionValue::FLOAT},   {"twidth", OptionValue::FLOAT},
    {"width", OptionValue::FLOAT},    {"fill", OptionValue::FLOAT},
    {"sblur", OptionValue::FLOAT},    {"tblur", OptionValue::FLOAT},
    {"blur", OptionValue::FLOAT},     {"fidelity", OptionValue::FLOAT},
    {"samples", OptionValue::FLOAT},  {"bias", OptionValue::FLOAT},
    {"lerp", OptionValue::FLOAT},     {"gapbias", OptionValue::FLOAT},
    {"source", OptionValue::TRIPLES}, {"filter", OptionValue::STRING},
};

// Returns the entry whose name matches exactly, or null when the name is not in the table.
const TextureOption* findTextureOption(const char* name) {
    for (const auto& option : TEXTURE_OPTIONS) {
        if (std::strcmp(option.name, name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

// A call whose name resolved to no function symbol yields type 0 and its arguments are not
// checked. In every other case the argument types are collected before either branch.
int FuncCallNode::typecheck(Compiler& c, int hint) {
    if (!funcSymbol) {
        return 0;
    }
    std::vector<int> argTypes = collectArgumentTypes(c, args);
    // A user function takes the return type of its definition. It passes the derivative mark on
    // only when the definition's body set usesDerivatives, so the definition must have been
    // checked before the call.
    if (funcSymbol->definition) {
        if (funcSymbol->definition->usesDerivatives) {
            markDerivativeCall(c, this);
        }
        type = funcSymbol->definition->returnType;
        return type;
    }
    if (needsDerivatives(name)) {
        markDerivativeCall(c, this);
    }
    // A built-in with a check rule lets that rule pick the type from the hint and the argument
    // types. Otherwise the nominal type registered for the function is used.
    int result =
        funcSymbol->checkRule ? funcSymbol->checkRule(c, *this, hint, argTypes) : funcSymbol->type;
    type = result;
    return result;
}

// The definition pushes itself while its body is checked, so derivative calls inside mark this
// function rather than the shader; the push and the pop must stay paired. The result is the
// declared return type, whatever the body yields.
int FuncDefNode::typecheck(Compiler& c, int) {
    c.userFunctionStack.push_back(this);
    typecheckList(c, body);
    c.userFunctionStack.pop_back();
    type = returnType;
    return type;
}

// Arguments are classified in order: leading point-like values count as triples, then floats, then
// option groups. Once a float is seen no triple is accepted, and once an option is seen neither
// is. Example: (P, "blur", 0.1) gives tripleCount 1, floatCount 0 and optionCount 1.
int TextureCallNode::typecheck(Compiler& c, int hint) {
    int result = TYPE_FLOAT;
    // These counts are reset before counting because genTexture reads them later; it pushes
    // tripleCount + floatCount.
    tripleCount = floatCount = optionCount = 0;
    if (args) {
        std::vector<int> types = collectArgumentTypes(c, args);
        const int n = static_cast<int>(types.size());
        bool optionSeen = false;
        bool floatSeen = false;
        for (int i = 0; i < n;) {
            int t = types[i];
            if (!optionSeen && !floatSeen && isPointLike(t)) {
                ++tripleCount;
                ++i;
                continue;
            }
            // A float that follows an option is not taken as positional. It falls through to the
            // option branch and fails there, because it is not a string.
            if (!optionSeen && t == TYPE_FLOAT) {
                floatSeen = true;
                ++floatCount;
                ++i;
                continue;
            }
            // An option: a name, its first value, then any further non-string values.
            if (t != TYPE_STRING || i == n - 1) {
                c.reportTypeError("bad argument list on texture command", *this, nullptr);
                return 0;
            }
            optionSeen = true;
            ++optionCount;
            SyntaxNode* nameNode = args->argument(i);
            // An option's values run from the one after the name up to the next string. The first
            // value is always taken, even when it is a string, so "filter", "box" groups
            // correctly, while "source" followed by four points groups all four.
            int first = i + 1;
            int end = first + 1;
            while (end < n && types[end] != TYPE_STRING) {
                ++end;
            }
            // Only a literal option name can be looked up. A name given by a variable or an
            // expression is accepted, and its values are not checked.
            if (nameNode && nameNode->kind == NODE_STRING_CONST) {
                const char* optionName = static_cast<StringConstNode*>(nameNode)->text;
                const TextureOption* option = findTextureOption(optionName);
                if (!option) {
                    c.reportTypeError("unknown texture argument:", *this, optionName);
                    return 0;
                }
                bool ok = true;
                switch (option->value) {
                    case OptionValue::FLOAT:
                        ok = types[first] == TYPE_FLOAT;
                        break;
                    case OptionValue::STRING:
                        ok = types[first] == TYPE_STRING;
                        break;
                    case OptionValue::TRIPLES:
                        // TRIPLES needs at least four arguments after the name, each of them
                        // point-like. The loop stops at the first one that is not.
                        ok = first + 4 <= n;
                        for (int k = first; ok && k < first + 4; ++k) {
                            ok = isPointLike(types[k]);
                        }
                        break;
                }
                if (!ok) {
                    c.reportTypeError("bad texture argument value:", *this, optionName);
                    return 0;
                }
            }
            i = end;
        }
    }
    // A color hint turns kind 0 into 1 and kind 2 into 3, which in genTexture's table are ftexture
    // into ctexture and fenvironment into cenvironment. Other kinds are left as they are.
    if (hint == TYPE_COLOR) {
        if (texKind == 0) {
            texKind = 1;
        } else if (texKind == 2) {
            texKind = 3;
        }
    }
    // Kind 4 (bump in genTexture's table) and any other value skip the argument-count checks.
    // Texture takes 0, 2 or 8 floats, while environment and shadow take 1 or 4 triples.
    switch (texKind) {
        case 0:
        case 1:
            if (tripleCount > 0) {
                c.reportTypeError("texture does not take point arguments", *this, nullptr);
                return 0;
            }
            if (floatCount != 0 && floatCount != 2 && floatCount != 8) {
                c.reportTypeError("bad number of arguments to texture", *this, nullptr);
                return 0;
            }
            if (texKind == 1) {
                result = TYPE_COLOR;
            }
            break;
        case 2:
        case 3:
            if ((tripleCount != 1 && tripleCount != 4) || floatCount != 0) {
                c.reportTypeError("bad arguments to environment", *this, nullptr);
                return 0;
            }
            if (texKind == 3) {
                result = TYPE_COLOR;
            }
            break;
        case 5:
            if (floatCount > 0) {
                c.reportTypeError("shadow does not take float arguments", *this, nullptr);
                return 0;
            }
            if (tripleCount != 1 && tripleCount != 4) {
                c.reportTypeError("bad number of arguments to shadow", *this, nullptr);
                return 0;
            }
            break;
        default:
            break;
    }
    // An indexed filename identifier whose variable is not an array is read as a channel selector.
    // The index moves to channel and is detached from the identifier, so the filename then checks
    // as a plain string.
    if (!channel && fileExpr && fileExpr->kind == NODE_IDENT) {
        auto* ident = static_cast<IdentNode*>(fileExpr);
        if (ident->index && ident->symbol && ident->symbol->arrayLen == 0) {
            channel = ident->index;
            ident->index = nullptr;
        }
    }
    if (!fileExpr || fileExpr->typecheck(c, 0) != TYPE_STRING) {
        c.reportTypeError("texture filename must be a string", *this, nullptr);
        return 0;
    }
    if (channel && channel->typecheck(c, 0) != TYPE_FLOAT) {
        c.reportTypeError("texture channel must be a float", *this, nullptr);
        return 0;
    }
    // Every texture-family call that passes the checks is recorded as a derivative call, whatever
    // its kind. The result stays float unless a color variant was chosen.
    markDerivativeCall(c, this);
    type = result;
    return result;
}

}  // namespace pavo::shadex
