/*
 * Turns compiled-shader text into a registered ShaderPrototype. loadCompiledShader locates
 * NAME.shadex and then NAME.so through findShaderFile, searching the search-path option, then the
 * SHADERS variable, then the installed path. loadFromText then runs the shared ShaderFileReader,
 * which feeds LoaderCallbacks with declarations, labels and instructions. The callbacks lay
 * parameters and locals out in word arrays and register their names in the global-variable table
 * so that later operands resolve; they also encode instructions into main or init code. finish()
 * appends a trailing return and patches label offsets, build() copies everything into the
 * prototype, and GlobalTableGuard then trims the table back.
 */
#include "shading/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "frontend/errors.h"
#include "frontend/program_dir.h"
#include "shading/optable.h"
#include "shading/services.h"
#include "shading/shader_file.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

#ifndef PAVO_INSTALL_SHADER_DIR
#define PAVO_INSTALL_SHADER_DIR "/usr/local/share/pavonis/shaders"
#endif
#ifndef PAVO_DEFAULT_SHADER_DIR
// Both defaults can be overridden at build time; this one is relative, so "&" in a search path
// resolves against the working directory.
#define PAVO_DEFAULT_SHADER_DIR "shaders"
#endif

namespace pavo::shading {

namespace {

// Only regular files count, so a directory bearing a shader's name is skipped.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Stores a float's bit pattern unchanged in a code or data word; memcpy avoids reading a float
// through an integer pointer.
uint32_t floatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Derivative scratch words and flags of the operations the reader supplies an offset for.
struct ScratchUse {
    uint32_t flags;
    uint32_t words;
};
// The word count is how much derivative scratch each 'D' operand of that operation reserves. For
// example, a DERIVV followed by a DUF gets offsets 0 and 8 and leaves scratchSize_ at 10.
// Operations not listed reserve nothing and add no flags.
ScratchUse scratchUse(Op op) {
    constexpr uint32_t D = USES_DERIVATIVES;
    switch (op) {
        case Op::CALCULATENORMAL:
            return {D | USES_CALCULATENORMAL, 6};
        case Op::AREA:
            return {D | NEED_DUDV, 6};
        case Op::DUF:
        case Op::DVF:
            return {D | NEED_DUDV, 2};
        case Op::DUV:
        case Op::DVV:
            return {D | NEED_DUDV, 6};
        case Op::DERIVF:
            return {D | NEED_DUDV, 4};
        case Op::DERIVV:
            return {D | NEED_DUDV, 8};
        case Op::FTEXTURE:
        case Op::CTEXTURE:
            return {D | NEED_ST | NEED_DUDV | NEED_NORMAL, 4};
        case Op::FILTERSTEP2:
            return {D | NEED_ST | NEED_DUDV, 2};
        default:
            return {0, 0};
    }
}

// Maps a signature letter to the numeric variable types it accepts, treating lower and upper case
// alike; any other letter, such as 'x', accepts every type.
bool typeFits(char letter, int type) {
    switch (letter) {
        case 'f':
        case 'F':
            return type == 1 || type == 5;
        case 't':
        case 'T':
            return type == 2 || type == 3 || type == 6 || type == 7;
        case 'm':
        case 'M':
            return type == 9;
        case 's':
        case 'S':
            return type == 4;
        default:
            return true;
    }
}

// Cuts the global-variable table back to its registered globals when a load ends.
struct GlobalTableGuard {
    size_t count;
    // count is the table size right after the standard globals were registered. The destructor
    // truncates to it on every return path of loadFromText, which drops the parameters and locals
    // that the load inserted.
    ~GlobalTableGuard() { globalVariableTable().setCount(count); }
};

// Builds a prototype from what the reader hands over.
class LoaderCallbacks : public ShaderFileCallbacks {
  public:
    explicit LoaderCallbacks(const std::string& fileName) : fileName_(fileName) {}

    // Error reports from later callbacks go through reader_, so the reader must call begin first.
    void begin(ShaderFileReader& r) override { reader_ = &r; }
    void kind(int type, const std::string&) override { type_ = type; }

    // Each declaration takes consecutive words of the parameter or local area, and its byte offset
    // p*4 becomes the operand address.
    void declaration(const ShaderDeclaration& d) override {
        int words = valueTypeSize(d.type) / 4;
        std::vector<uint32_t>& area = d.isParam ? defaults_ : localValues_;
        uint64_t p = area.size();
        uint64_t total = uint64_t(words) * uint64_t(d.count);
        // The byte size is checked in 64-bit arithmetic, so a huge count cannot wrap past
        // OFFSET_LIMIT; a declaration that is too large is reported and dropped.
        if ((p + total) * 4 >= OFFSET_LIMIT) {
            reader_->sectionError(d.isParam ? "Parameters too large" : "Locals too large", true);
            return;
        }
        // Only the first element's value is in the file; the rest of an array is zero.
        area.resize(p + total, 0u);
        // Type 4 values are text: the first word holds the interned string's id rather than float
        // bits.
        if (d.type == 4) {
            area[p] = internedId(internText(d.text.c_str()));
        } else {
            // At most one element's words are copied, even when the file gives more values.
            for (int i = 0; i < words && i < int(d.values.size()); ++i)
                area[p + i] = floatBits(d.values[i]);
        }
        const char* name = internText(d.name.c_str());
        int segment = d.isParam ? SEGMENT_PARAMS : SEGMENT_LOCALS;
        // Registering the name here is what lets resolve find it in later operands, so a
        // declaration must come before its uses.
        globalVariableTable().insert(
            name,
            VarDescriptor{segment, d.type, makeOperand(segment, uint32_t(p * 4)), 0u, d.count});
        // Only parameters enter the prototype's table, each with its byte size total*4.
        if (d.isParam)
            params_.push_back(
                ParamInfo{name, int8_t(d.type), int16_t(d.count), int32_t(total * 4)});
    }

    void codeSection(bool init) override {
        // Only a main code section satisfies the "Missing code section" check; an init section
        // alone does not.
        if (!init)
            sawCode_ = true;
    }

    void label(bool init, int number) override {
        // Records the label's word index within its own array; a repeated number overwrites the
        // earlier position.
        labels_[number] = Label{init, uint32_t(array(init).size())};
    }

    void instruction(bool init, const ShaderInstruction& ins) override {
        std::vector<uint32_t>& code = array(init);
        code.push_back(uint32_t(ins.op));
        size_t operand = 0;
        // Walks the operation's signature one letter at a time, appending one or more words per
        // letter. A literal is taken from literals at the letter's own position in the signature,
        // while variable letters consume ins.operands in order.
        for (const char* s = opSignature(ins.op); *s; ++s) {
            switch (*s) {
                case 'L':
                    // The target is not known yet, so a zero placeholder is written and its index
                    // remembered for finish to patch.
                    refs_.push_back(LabelRef{init, uint32_t(code.size()), ins.label});
                    code.push_back(0);
                    break;
                case 'i':
                    code.push_back(floatBits(ins.literals[s - opSignature(ins.op)]));
                    break;
                case 'D': {
                    ScratchUse use = scratchUse(ins.op);
                    code.push_back(scratchSize_);
                    scratchSize_ += use.words;
                    flags_ |= use.flags;
                    break;
                }
                case 'n':
                    // 'n' takes every operand name of the instruction, resolved without a type
                    // check, and does not advance the positional operand index.
                    code.push_back(uint32_t(ins.operands.size()));
                    for (const auto& name : ins.operands)
                        code.push_back(resolve(name, 'x', nullptr, nullptr));
                    break;
                default: {
                    // The defaults 1 and 64 remain only when resolve fails and addresses the sink;
                    // an absent operand is resolved under an empty name.
                    int count = 1, bytes = 64;
                    const std::string& name =
                        operand < ins.operands.size() ? ins.operands[operand] : std::string();
                    ++operand;
                    code.push_back(resolve(name, *s, &count, &bytes));
                    // Array letters are followed by the element count and 'x' by the byte size.
                    // For example, a 3-element variable of a 12-byte type writes 3 or 36.
                    if (std::strchr("FTMS", *s))
                        code.push_back(uint32_t(count));
                    else if (*s == 'x')
                        code.push_back(uint32_t(bytes));
                    break;
                }
            }
        }
        // These operations set shader-wide flags in addition to the scratch and variable flags.
        if (ins.op == Op::ILLUMINATE1 || ins.op == Op::ILLUMINATE3)
            flags_ |= USES_ILLUMINATE;
        if (ins.op == Op::SOLAR0 || ins.op == Op::SOLAR2)
            flags_ |= USES_SOLAR;
        (init ? lastInit_ : lastMain_) = ins.op;
    }

    // After the whole file is read: check and complete the code.
    bool finish() {
        // The checks run in order and stop at the first failure, which is reported as an error.
        if (!sawCode_) {
            reader_->sectionError("Missing code section", true);
            return false;
        }
        if (main_.empty()) {
            reader_->sectionError("Empty code section", true);
            return false;
        }
        // Locals live on the evaluation stack while the shader runs: a shader whose locals fill
        // it could never run a single instruction.
        if (localValues_.size() >= size_t(EvalStack::FLOAT_SLOTS)) {
            reader_->sectionError("local variables need more than the interpreter stack", true);
            return false;
        }
        for (bool init : {false, true}) {
            std::vector<uint32_t>& code = array(init);
            if (code.empty())
                continue;
            // A label positioned at the very end would jump past the last instruction, so a return
            // is appended even when the last op is already one.
            bool labelAtEnd = false;
            for (const auto& [n, l] : labels_)
                if (l.init == init && l.pos == code.size())
                    labelAtEnd = true;
            Op last = init ? lastInit_ : lastMain_;
            // Code must end in "return": complete it rather than run off its end. The run loop
            // relies on it: a run stops at a RETURN at the latest, with no bound check per step.
            if (last != Op::RETURN || labelAtEnd)
                code.push_back(uint32_t(Op::RETURN));
            PAVO_ASSERT(code.back() == uint32_t(Op::RETURN));
        }
        // Each placeholder becomes its target's byte offset, the word index times 4. A label that
        // is missing, or that is defined in the other array, fails the load.
        for (const auto& ref : refs_) {
            auto it = labels_.find(ref.number);
            if (it == labels_.end() || it->second.init != ref.init) {
                reader_->sectionError("Undefined label " + std::to_string(ref.number), true);
                return false;
            }
            array(ref.init)[ref.index] = it->second.pos * 4;
        }
        return true;
    }

    ShaderPrototype* build(const char* name) {
        // The parameter table ends with a null-named entry, and that sentinel marks its length.
        auto* table = new ParamInfo[params_.size() + 1];
        for (size_t i = 0; i < params_.size(); ++i) table[i] = params_[i];
        table[params_.size()] = ParamInfo{nullptr, 0, 0, 0};
        // The prototype is registered first and filled afterwards; the code and data go into fresh
        // heap arrays, independent of the callback object's vectors.
        ShaderPrototype* p = registerShader(name, nullptr, nullptr, table, nullptr, flags_);
        auto copyWords = [](const std::vector<uint32_t>& v) -> uint8_t* {
            // An empty area yields a null pointer rather than a zero-length array.
            if (v.empty())
                return nullptr;
            auto* out = new uint8_t[v.size() * 4];
            std::memcpy(out, v.data(), v.size() * 4);
            return out;
        };
        p->defaults = copyWords(defaults_);
        p->type = type_;
        // Light shaders run through their own entry point.
        p->run = type_ == SHADER_TYPE_LIGHT ? runLightShader : runShader;
        p->localBytes = uint32_t(localValues_.size() * 4);
        p->localValues = copyWords(localValues_);
        p->code = reinterpret_cast<uint32_t*>(copyWords(main_));
        p->codeBytes = uint32_t(main_.size() * 4);
        p->initCode = reinterpret_cast<uint32_t*>(copyWords(init_));
        p->initBytes = uint32_t(init_.size() * 4);
        p->scratchSize = scratchSize_;
        // An estimate in bytes: the locals, plus every init, main and default word, three words
        // per parameter and 21 further words. For example, 8 local bytes, 10 main words, 2
        // parameters, 4 default words and no init give 8+4*(0+6+10+4+21)=172.
        p->memory = uint32_t(p->localBytes + 4 * (init_.size() + 3 * params_.size() + main_.size() +
                                                  defaults_.size() + 21));
        ShaderStats& st = shaderStats();
        st.protoRequested += p->memory;
        st.protoCurrent += p->memory;
        // The peak follows the highest running total of prototype memory.
        if (st.protoCurrent > st.protoPeak)
            st.protoPeak = st.protoCurrent;
        ++st.loaded;
        // Verbosity bit 4 prints the layout summary.
        if (shadingServices().verbosity() & 4) {
            std::printf("Made new shader: %s\n", name);
            std::printf("  Number of parameters = %d\n", int(params_.size()));
            std::printf("  Param block size = %d\n", int(defaults_.size() * 4));
            std::printf("  Local space size = %d\n", int(p->localBytes));
            std::printf("  Code size = %d\n", int(main_.size()));
            std::printf("  Init Code size = %d\n", int(init_.size()));
            std::printf("  Derivative scratch space = %d\n", int(scratchSize_));
            std::printf("  Global flag = %d\n", int(flags_));
            std::fflush(stdout);
        }
        return p;
    }

  private:
    struct Label {
        bool init;
        uint32_t pos;
    };
    struct LabelRef {
        bool init;
        uint32_t index;
        int number;
    };

    std::vector<uint32_t>& array(bool init) { return init ? init_ : main_; }

    // Operand word of a variable name; a name that is unknown or of the wrong type reports
    // and addresses the sink instead.
    OperandWord resolve(const std::string& name, char letter, int* count, int* bytes) {
        const VarDescriptor* d = globalVariableTable().find(name.c_str());
        if (!d) {
            reader_->sectionError("Bad argument: " + name, false);
            return makeOperand(SEGMENT_SINK, 0);
        }
        if (!typeFits(letter, d->type)) {
            reader_->sectionError("Bad argument type: " + name, false);
            return makeOperand(SEGMENT_SINK, 0);
        }
        // Only a successful resolution adds the variable's needed flags to the shader's flags.
        flags_ |= d->needed;
        if (count)
            *count = d->count;
        // bytes is the whole array's size: the element count times one element's size.
        if (bytes)
            *bytes = d->count * valueTypeSize(d->type);
        return d->word;
    }

    std::string fileName_;
    ShaderFileReader* reader_ = nullptr;
    int type_ = 0;
    uint32_t flags_ = 0;
    // Running total of derivative scratch words, which is also the offset handed to the next 'D'
    // operand.
    uint32_t scratchSize_ = 0;
    bool sawCode_ = false;
    // The last opcode of each array, which finish uses to decide whether a trailing return is
    // needed.
    Op lastMain_ = Op(0), lastInit_ = Op(0);
    std::vector<ParamInfo> params_;
    std::vector<uint32_t> defaults_, localValues_, main_, init_;
    // Label numbers share one map across both arrays; the stored init flag says which array owns
    // each one.
    std::unordered_map<int, Label> labels_;
    std::vector<LabelRef> refs_;
};

// Reads the text through the shared reader into a prototype registered under name.
ShaderPrototype* loadFromText(const char* name, std::string text, const std::string& fileName) {
    // Operation names are registered before reading. The guard captures the table size right after
    // the standard globals are registered.
    registerOps();
    GlobalTableGuard guard{registerShaderGlobals()};
    LoaderCallbacks cb(fileName);
    ShaderFileReader reader(std::move(text), fileName, cb);
    // Either failure returns null, and finish runs only after a successful read.
    if (!reader.read() || !cb.finish())
        return nullptr;
    return cb.build(internText(name));
}

}  // namespace

std::string findShaderFile(const std::string& fileName, const char* searchPath) {
    // A file found directly gets a "./" prefix unless it already starts with '.' or '/', so
    // "a.shadex" becomes "./a.shadex".
    if (fileExists(fileName))
        return (fileName[0] == '.' || fileName[0] == '/') ? fileName : "./" + fileName;
    if (!searchPath)
        return "";
    std::string path = searchPath;
    size_t i = 0;
    // The bound i <= size lets the segment after a trailing separator be visited. Empty segments
    // are skipped: "a::b" yields "a", an empty entry and then "b".
    while (i <= path.size()) {
        size_t j = path.find_first_of(":;", i);
        if (j == std::string::npos)
            j = path.size();
        std::string dir = path.substr(i, j - i);
        i = j + 1;
        if (dir.empty())
            continue;
        if (dir == "&")
            dir = PAVO_DEFAULT_SHADER_DIR;
        // Every "$ARCH" occurrence is replaced, not only the first.
        for (size_t a; (a = dir.find("$ARCH")) != std::string::npos;) dir.replace(a, 5, "linux");
        // A slash is added only when the directory does not already end in one.
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + fileName;
        if (fileExists(candidate))
            return candidate;
    }
    return "";
}

// The standard shaders of an installed tree: beside the running program
// (<prefix>/bin/../share/pavonis/shaders), then in the folder the build was configured to install
// them to.
const std::string& installedShaderPath() {
    // Computed once per process. With no program directory only the install folder remains;
    // otherwise the two are joined by ':' for findShaderFile.
    static const std::string path = [] {
        const std::string dir = frontend::programDir();
        return (dir.empty() ? dir : dir + "/../share/pavonis/shaders:") + PAVO_INSTALL_SHADER_DIR;
    }();
    return path;
}

ShaderPrototype* loadCompiledShader(const char* name) {
    if (!name || !name[0])
        return nullptr;
    ShadingServices& services = shadingServices();
    // The extensions are tried in order, and each one is searched on the option path, then
    // SHADERS, then the installed path.
    for (const char* ext : {".shadex", ".so"}) {
        std::string fileName = std::string(name) + ext;
        std::string path = findShaderFile(fileName, services.shaderSearchPath());
        if (path.empty())
            path = findShaderFile(fileName, std::getenv("SHADERS"));
        if (path.empty())
            path = findShaderFile(fileName, installedShaderPath().c_str());
        if (path.empty())
            continue;
        // Opening only probes readability; the file is closed here and read again by
        // readShaderFileBytes.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            continue;  // found but unreadable counts as not found
        std::fclose(f);
        if (services.verbosity() & 2) {
            std::printf("Reading shader file %s\n", path.c_str());
            std::fflush(stdout);
        }
        // readShaderFileBytes gets its own callbacks object; the prototype itself is built by a
        // fresh one in loadFromText.
        LoaderCallbacks reporter(fileName);
        std::string text;
        // A found file that fails to read ends the search with null rather than trying the next
        // extension.
        if (!readShaderFileBytes(path, fileName, text, reporter))
            return nullptr;
        return loadFromText(name, std::move(text), fileName);
    }
    return nullptr;
}

ShaderPrototype* loadShaderFromText(const char* name, const std::string& text,
                                    const std::string& fileName) {
    // text is copied because loadFromText takes it by value and moves it into the reader.
    return loadFromText(name, text, fileName);
}

}  // namespace pavo::shading
