// The compiled-shader writer: runs code generation over the shader and writes the file, plain or
// scrambled, to a temporary name that is renamed into place only when everything succeeded.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "shading/rc4.h"
#include "shading/shader_key.h"
#include "shadex/codegen.h"
#include "shadex/predefined.h"
#include "shadex/tokens.h"

namespace pavo::shadex {

namespace {

// Size of each chunk that fileBytes passes to rc4Crypt on its own with the same key text, so
// anything reading a scrambled file has to split the data at these same boundaries.
constexpr size_t SCRAMBLE_BLOCK = 8192;

// Gives the word that opens the file's head line; any other token yields nullptr, which generate
// reports as a bad shader type.
const char* kindWord(int shaderType) {
    switch (shaderType) {
        case TOK_LIGHT:
            return "light";
        case TOK_SURFACE:
            return "surface";
        case TOK_VOLUME:
            return "volume";
        case TOK_DISPLACEMENT:
            return "displacement";
        case TOK_TRANSFORMATION:
            return "transformation";
        case TOK_IMAGER:
            return "imager";
        default:
            return nullptr;
    }
}

// Lines of source files for "-d" comments, read once per file.
class SourceLines {
  public:
    // The line (1-based) with its line end, or nothing when the file or line is missing.
    const std::string* line(const char* file, int number) {
        // Each file is read on its first request and kept by name; one that cannot be opened is
        // kept as an empty list, so later lookups return nullptr without trying to open it again.
        auto it = files_.find(file);
        if (it == files_.end()) {
            std::vector<std::string> lines;
            std::ifstream in(file, std::ios::binary);
            // getline drops the line end, so "\n" is added back; plainText writes the text after
            // "#" and relies on it ending the comment line.
            for (std::string l; in && std::getline(in, l);) {
                lines.push_back(l + "\n");
            }
            it = files_.emplace(file, std::move(lines)).first;
        }
        // For a three-line file only numbers 1 to 3 give a line; 0 or 4 give nullptr.
        if (number < 1 || size_t(number) > it->second.size()) {
            return nullptr;
        }
        return &it->second[size_t(number - 1)];
    }

  private:
    std::map<std::string, std::vector<std::string>> files_;
};

}  // namespace

// Gives each string constant its index in the instruction list's string table before any code is
// generated. A called function's body is walked once per definition, tracked by seen, so recursive
// or repeated calls neither loop nor register twice.
void CodeGen::registerStrings(SyntaxNode* node, std::set<FuncDefNode*>& seen) {
    for (; node; node = node->next) {
        if (node->kind == NODE_STRING_CONST) {
            auto* s = static_cast<StringConstNode*>(node);
            s->constIndex = code_.registerString(s->text);
        }
        if (node->kind == NODE_FUNC_CALL) {
            auto* call = static_cast<FuncCallNode*>(node);
            FuncDefNode* def = call->funcSymbol ? call->funcSymbol->definition : nullptr;
            if (def && seen.insert(def).second) {
                registerStrings(def->body, seen);
            }
        }
        std::vector<SyntaxNode*> kids;
        node->children(kids);
        for (SyntaxNode* k : kids) {
            // Children are walked one at a time; lists among them are followed by the loop.
            registerStrings(k, seen);
        }
        if (node->kind == NODE_ARG_LIST) {
            break;  // an argument list's rest is a child, not a next link
        }
    }
}

// The insert into hiddenReported_ makes each parameter reported once, at its first offending use,
// however many uses follow.
void CodeGen::reportHiddenParameter(VarSymbol* parameter, const SyntaxNode& at) {
    if (hiddenReported_.insert(parameter).second) {
        c_.reportDeclError("Shader parameter is hidden by the global variable of the same name:",
                           at, parameter->name);
    }
}

// The file names a variable by its plain name, and the renderer resolves the name of one of its
// globals to that global even where the shader declares a parameter of that name. A parameter
// that the code never names still works (it can be set from the scene and read by message
// passing), so only uses are refused.
void CodeGen::checkHiddenParameters(SyntaxNode* node, std::set<FuncDefNode*>& seen) {
    // Walks the tree the same way registerStrings does: next links, children, and each called
    // function's body once.
    for (; node; node = node->next) {
        VarSymbol* symbol = nullptr;
        if (node->kind == NODE_IDENT) {
            symbol = static_cast<IdentNode*>(node)->symbol;
        } else if (node->kind == NODE_ASSIGN) {
            symbol = static_cast<AssignNode*>(node)->symbol;
        }
        // Climbs outer links to the outermost symbol, stopping at a self-link or after 10000 steps
        // so that a cyclic chain cannot hang the walk.
        for (int guard = 0; symbol && symbol->outer && symbol->outer != symbol && guard < 10000;
             ++guard) {
            symbol = symbol->outer;
        }
        if (symbol && symbol->kind == DECL_PARAMETER && symbol->scopeTag == 0 &&
            isEngineGlobalName(symbol->name)) {
            reportHiddenParameter(symbol, *node);
        }
        if (node->kind == NODE_FUNC_CALL) {
            auto* call = static_cast<FuncCallNode*>(node);
            FuncDefNode* def = call->funcSymbol ? call->funcSymbol->definition : nullptr;
            if (def && seen.insert(def).second) {
                checkHiddenParameters(def->body, seen);
            }
        }
        std::vector<SyntaxNode*> kids;
        node->children(kids);
        for (SyntaxNode* k : kids) {
            checkHiddenParameters(k, seen);
        }
        if (node->kind == NODE_ARG_LIST) {
            break;  // an argument list's rest is a child, not a next link
        }
    }
}

// Both walks run before any instruction is emitted, so a hidden-parameter error stops generation
// with nothing generated, and every string constant already has its constIndex when gen reaches
// it.
bool CodeGen::generate(ShaderDefNode& shader) {
    const char* kind = kindWord(shader.shaderType);
    if (!kind) {
        c_.reportLineError("bad shader type", shader.line, "");
        return false;
    }
    if (!shader.name || !*shader.name) {
        c_.reportLineError("bad shader name", shader.line, "");
        return false;
    }
    head_ = std::string(kind) + " " + shader.name + "\n";
    std::set<FuncDefNode*> seen;
    registerStrings(shader.params, seen);
    registerStrings(shader.body, seen);
    // Cleared so that the second walk enters each called function's body again.
    seen.clear();
    checkHiddenParameters(shader.params, seen);
    checkHiddenParameters(shader.body, seen);
    if (c_.errorFlag) {
        return false;
    }

    // Each parameter's code goes into its own group numbered by position (first 0, second 1, ...).
    // The closing "return" is emitted while the last parameter's group is still selected, so it
    // ends that group.
    if (shader.params) {
        parameterPhase_ = true;
        int n = 0;
        for (SyntaxNode* p = shader.params; p; p = p->next, ++n) {
            code_.setGroup(n);
            gen(p, 0);
        }
        emit(&shader, "return");
        parameterPhase_ = false;
    }
    // Group -1 marks main-body code, which plainText writes after the "code" line.
    code_.setGroup(-1);
    auto& strings = code_.strings();
    // Strings already flagged as written are skipped, so each string is declared once.
    for (size_t i = 0; i < strings.size(); ++i) {
        if (!strings[i].written) {
            writableString(strings[i].text, &shader);
            declare("local\tstring\t" + InstructionList::stringName(int(i)) + " \t\"" +
                    strings[i].text + "\"\n");
            strings[i].written = true;
        }
    }
    if (!c_.lastDerivativeCall) {
        emit(&shader, "return_area");
    }
    genStatements(shader.body);
    emit(&shader, "return");
    return !c_.errorFlag;
}

// Output order is the head line, the declarations, the parameter groups, then "code" followed by
// the body instructions. With source comments on, a file and line note plus that source line is
// written whenever an instruction's position differs from the previous one.
std::string CodeGen::plainText() const {
    std::string out = head_ + declarations_;
    const auto& list = code_.instructions();
    SourceLines sources;
    const SyntaxNode* remembered = nullptr;
    auto write = [&](size_t i) {
        const Instruction& in = list[i];
        if (c_.options.sourceComments && in.source) {
            const SyntaxNode* s = in.source;
            // remembered is shared by both passes, so a position that continues from the last
            // initcode instruction into the first body instruction gets no second note.
            if (!remembered || remembered->file != s->file || remembered->line != s->line) {
                const char* file = s->file ? s->file : "";
                out += "# \"" + std::string(file) + "\", line " + std::to_string(s->line) + "\n";
                if (const std::string* text = sources.line(file, s->line)) {
                    out += "#" + *text;
                }
            }
            remembered = s;
        }
        for (int label : code_.labelsAt(int(i))) {
            out += "label " + std::to_string(label) + "\n";
        }
        // The return_area line comes after the labels at this index and before the instruction
        // itself.
        if (int(i) == returnAreaIndex_) {
            out += "\treturn_area\n";
        }
        // Instructions with a label print the label number in place of operands.
        if (in.label >= 0) {
            out += "\t" + std::string(in.op) + "\t" + std::to_string(in.label) + "\n";
            return;
        }
        out += "\t";
        out += in.op;
        // A tab follows the op only when there is a first operand; every operand is followed by a
        // space, so "add" with a and b gives "\tadd\ta b \n".
        if (in.operands[0]) {
            out += "\t";
        }
        for (const char* o : in.operands) {
            if (o) {
                out += o;
                out += " ";
            }
        }
        out += "\n";
    };
    int lastGroup = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].group < 0) {
            continue;
        }
        // A header is written whenever the group changes: groups 0, 0, 1 give "initcode 0" before
        // the first two instructions and "initcode 1" before the third.
        if (list[i].group != lastGroup) {
            out += "initcode " + std::to_string(list[i].group) + "\n";
            lastGroup = list[i].group;
        }
        write(i);
    }
    out += "code\n";
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].group < 0) {
            write(i);
        }
    }
    return out;
}

// The version line is plain in both forms; a scrambled file adds an "encrypted" line, then the
// enciphered text.
std::string CodeGen::fileBytes(bool scramble, const char* keyText) const {
    std::string version = std::string("version PAVO ") + SHADEX_VERSION + "\n";
    if (scramble) {
        // Everything after the mark is enciphered in independent blocks of 8192 bytes.
        std::string body = plainText();
        for (size_t p = 0; p < body.size(); p += SCRAMBLE_BLOCK) {
            // The last chunk may be shorter: 20000 bytes give chunks of 8192, 8192 and 3616.
            size_t n = std::min(SCRAMBLE_BLOCK, body.size() - p);
            shading::rc4Crypt(reinterpret_cast<unsigned char*>(&body[p]), int(n), keyText);
        }
        return version + "encrypted\n" + body;
    }
    return version + plainText();
}

// Returns -1 when there is no root shader or the file cannot be written. It returns 0 both on
// success and when generation failed; in the latter case errorFlag is set to 1.
int generateAndWrite(Compiler& compiler) {
    if (!compiler.rootShader) {
        return -1;
    }
    CodeGen gen(compiler);
    if (!gen.generate(*compiler.rootShader) || compiler.errorFlag) {
        compiler.errorFlag = 1;
        return 0;
    }
    std::string name;
    if (compiler.options.outputFileName) {
        name = *compiler.options.outputFileName;
    } else {
        // The cut is at the first ".sl" anywhere in the name: "glass.sl" becomes "glass.shadex",
        // but "a.slim" also becomes "a.shadex".
        name = compiler.rootShader->name;
        size_t cut = name.find(".sl");
        if (cut != std::string::npos) {
            name.resize(cut);
        }
        name += ".shadex";
    }
    std::string bytes = gen.fileBytes(compiler.options.scrambleOutput, shading::shaderKey());
    // mkstemp overwrites the six X's in place and creates the file, so it needs a writable,
    // NUL-terminated buffer; afterwards pattern holds the real temporary name.
    std::string temp = name + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    bool ok = fd >= 0;
    if (ok) {
        // mkstemp creates the file readable only by its owner; this widens it to 0644.
        fchmod(fd, 0644);
        const char* p = bytes.data();
        size_t left = bytes.size();
        // write may accept fewer bytes than asked, so the loop continues from where it stopped; a
        // zero or negative result ends it as a failure.
        while (ok && left > 0) {
            ssize_t w = write(fd, p, left);
            if (w <= 0) {
                ok = false;
            } else {
                p += w;
                left -= size_t(w);
            }
        }
        // A failed close also counts as a failure. On any failure the temporary file is removed
        // and the target name is never touched.
        ok = (close(fd) == 0) && ok;
        ok = ok && std::rename(pattern.data(), name.c_str()) == 0;
        if (!ok) {
            std::remove(pattern.data());
        }
    }
    if (!ok) {
        // The same message is used whether creating, writing, closing or renaming failed.
        compiler.sink().error("shadex error: Could not open file \"" + name + "\".\n");
        compiler.sink().error("No code generated\n");
        return -1;
    }
    return 0;
}

}  // namespace pavo::shadex
