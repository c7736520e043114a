/*
 * Keeps one lasting copy of each text so that tokens can be compared by pointer, and keeps a
 * dictionary of token declarations giving each token's storage class, value type and array length.
 * internString packs short texts into shared blocks and gives longer ones their own allocation;
 * each distinct text is stored once. RiDeclare and TokenDictionary::lookup both feed
 * parseDeclaration, which reads the declaration words, checks the array length and creates or
 * overwrites a record. lookup also accepts an inline declaration such as "varying float[2] st2"
 * and records it under the whole text. declareStandardTokens declares the built-in names, then
 * replaces each standard token constant with its interned copy.
 */
#include "frontend/string_table.h"

#include <cctype>
#include <cstring>
#include <string>

#include "frontend/errors.h"
#include "frontend/ri.h"

namespace pavo::frontend {

int32_t valueTypeSize(int type) {
    // Indexed by ValueType: float, string and integer take 4 bytes; point, color, vector and
    // normal take 12; hpoint takes 16 and matrix 64. Any value outside 0..9, VT_VOID (10)
    // included, gives 0 instead of reading past the table.
    static const int32_t SIZES[] = {0, 4, 12, 12, 4, 4, 12, 12, 16, 64};
    if (type < 0 || type > 9)
        return 0;
    return SIZES[type];
}

// ---- string table ----

StringTable::StringTable() {
    table_.init(BUCKETS);
}

const char* StringTable::intern(const char* text) {
    // A text seen before returns its first copy, so equal texts always intern to the same pointer
    // and nothing below runs for them.
    if (NamedEntry* e = table_.find(text))
        return e->name;
    // n counts the terminating zero, so "Kd" gives 3.
    size_t n = std::strlen(text) + 1;
    char* copy;
    // Texts longer than 15 characters (n above 16) get an array of their own, which nothing here
    // frees.
    if (n > 16) {
        copy = new char[n];
    } else {
        Block* b = blocks_;
        while (b != nullptr && !(b->used + int32_t(n) + 1 < BLOCK_BYTES)) b = b->next;
        // No block has room, so a fresh one is pushed on the front and is the first one tried next
        // time.
        if (b == nullptr) {
            b = new Block;
            b->used = 0;
            b->next = blocks_;
            blocks_ = b;
        }
        // Copies sit back to back. A block never shrinks, moves or is reused, which keeps every
        // returned pointer valid for the life of the table.
        copy = b->text + b->used;
        b->used += int32_t(n);
    }
    std::memcpy(copy, text, n);
    // The entry is keyed by the stored copy, not by the caller's text, so the caller may free or
    // reuse its buffer afterwards.
    table_.insert(new NamedEntry(copy), false);
    return copy;
}

int StringTable::blockCount() const {
    int count = 0;
    for (Block* b = blocks_; b != nullptr; b = b->next) ++count;
    return count;
}

// Plain address range test against each block's text array; a copy that got its own allocation
// gives false.
bool StringTable::inBlock(const char* stored) const {
    for (Block* b = blocks_; b != nullptr; b = b->next) {
        if (stored >= b->text && stored < b->text + BLOCK_BYTES)
            return true;
    }
    return false;
}

StringTable& stringTable() {
    // Interned strings live until the program ends; the table is never torn down so that
    // code running at exit may still intern.
    static StringTable* table = new StringTable;
    return *table;
}

const char* internString(const char* text) {
    return stringTable().intern(text);
}

// ---- declarations ----

TokenDeclaration::TokenDeclaration(const char* key, const char* tokenName, int8_t valueType,
                                   int8_t cls, int16_t length)
    : NamedEntry(key), token(tokenName), type(valueType), storageClass(cls), arrayLength(length) {}

TokenDictionary::TokenDictionary() {
    table.init(BUCKETS);
}

TokenDeclaration* TokenDictionary::find(const char* key) const {
    // The cast relies on every entry in table being a TokenDeclaration, which holds for the
    // entries this file inserts.
    return static_cast<TokenDeclaration*>(table.find(key));
}

TokenDictionary& tokenDictionary() {
    // Made on first use and never destroyed, like the string table.
    static TokenDictionary* dictionary = new TokenDictionary;
    return *dictionary;
}

namespace {

struct Word {
    const char* text;
    int value;
};

// Values are StorageClass constants; a declaration without a class word keeps SC_UNIFORM.
const Word CLASS_WORDS[] = {{"uniform", SC_UNIFORM},
                            {"varying", SC_VARYING},
                            {"vertex", SC_VERTEX},
                            {"constant", SC_CONSTANT}};
// "integer" comes before "int" so that matchPrefix consumes the whole longer word. With the order
// swapped, "integer" would match "int" and leave "eger", which parseDeclaration refuses.
const Word TYPE_WORDS[] = {{"float", VT_FLOAT},   {"integer", VT_INTEGER}, {"int", VT_INTEGER},
                           {"point", VT_POINT},   {"color", VT_COLOR},     {"string", VT_STRING},
                           {"vector", VT_VECTOR}, {"normal", VT_NORMAL},   {"hpoint", VT_HPOINT},
                           {"matrix", VT_MATRIX}};

bool isBlank(char c) {
    // Only these four characters count as blanks; other whitespace, such as a form feed, is not
    // skipped.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// Prefix compare of exactly the word's own length; the first match in table order wins.
template <size_t N>
const Word* matchPrefix(const char* p, const Word (&words)[N]) {
    for (const Word& w : words) {
        // strncmp runs over the word's own length only, so "floaty" matches "float" and leaves "y"
        // for the caller to reject.
        if (std::strncmp(p, w.text, std::strlen(w.text)) == 0)
            return &w;
    }
    return nullptr;
}

// A whole word: followed by a blank, a bracket or the end of text.
template <size_t N>
const Word* matchWord(const char* p, const Word (&words)[N]) {
    for (const Word& w : words) {
        size_t len = std::strlen(w.text);
        // The next character must be a blank or '['. A word directly followed by the terminating
        // zero does not match here, so lookup("float") finds no type word and treats the text as a
        // plain name.
        if (std::strncmp(p, w.text, len) == 0 && (isBlank(p[len]) || p[len] == '['))
            return &w;
    }
    return nullptr;
}

// Reads "[n" (leading blanks and a sign allowed); the value saturates instead of wrapping.
int64_t readArrayLength(const char* p) {
    // Called just past the '['. Blanks and one sign may precede the digits, and reading stops at
    // the first non-digit, so "[ -3]" gives -3 and "[]" gives 0.
    p = skipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Once value reaches 2^40, further digits are skipped instead of overflowing; the result
        // is then far above MAX_ARRAY_LENGTH, so the caller refuses it.
        if (value < (int64_t(1) << 40))
            value = value * 10 + (*p - '0');
        ++p;
    }
    return negative ? -value : value;
}

}  // namespace

const char* parseDeclaration(const char* name, const char* declaration, const char* key,
                             bool isInline) {
    // Defaults for missing words are no type, uniform class and one element, so "float" alone
    // means uniform float with length 1.
    int8_t type = VT_NONE;
    int8_t cls = SC_UNIFORM;
    int64_t length = 1;
    // A null declaration is read as empty text, which passes every check below and yields an
    // untyped uniform record.
    const char* p = skipBlanks(declaration ? declaration : "");
    // The class word must come first. "float varying" matches no class, takes float as the type
    // and is then refused for the leftover "varying".
    if (const Word* w = matchPrefix(p, CLASS_WORDS)) {
        cls = int8_t(w->value);
        p += std::strlen(w->text);
    }
    p = skipBlanks(p);
    if (const Word* w = matchPrefix(p, TYPE_WORDS)) {
        type = int8_t(w->value);
        p += std::strlen(w->text);
    }
    p = skipBlanks(p);
    // Without a closing ']', p jumps to the end of the text, so "float[2" is accepted with length
    // 2.
    if (*p == '[') {
        length = readArrayLength(p + 1);
        const char* close = std::strchr(p, ']');
        p = close != nullptr ? skipBlanks(close + 1) : p + std::strlen(p);
    }
    // A word that is neither class nor type ("facevarying", a typo) must not silently turn the
    // declaration into an untyped one: later values of the right type would be refused.
    if (*p != '\0') {
        reportError(RIE_SYNTAX, RIE_WARNING,
                    "Declaration of \"%s\" refused: \"%s\" not understood", name,
                    declaration);
        return nullptr;
    }
    // Zero passes this test. The accepted range 0..32767 is what lets the value fit the int16_t
    // field below.
    if (length < 0 || length > MAX_ARRAY_LENGTH) {
        reportError(RIE_RANGE, RIE_WARNING,
                    "Declaration of \"%s\" refused: array length %lld out of range", name,
                    static_cast<long long>(length));
        return nullptr;
    }

    TokenDictionary& dict = tokenDictionary();
    // A plain RiDeclare changes the record of the bare name in place, so redeclaring "Kd" as color
    // affects every later lookup of "Kd". Inline declarations skip this step so they never alter
    // that record.
    if (!isInline) {
        TokenDeclaration* found = dict.find(name);
        if (found == nullptr) {
            // A name that is itself an inline declaration gets its inline record first.
            found = dict.lookup(name);
        }
        // Whichever record was found is overwritten with this declaration's fields, including one
        // that lookup has just made from an inline text.
        if (found != nullptr) {
            found->type = type;
            found->storageClass = cls;
            found->arrayLength = int16_t(length);
            return found->token;
        }
    }
    // Interning gives the record texts that outlive the caller's buffers. With no key, the bare
    // name is also the key.
    const char* token = internString(name);
    const char* keyText = key ? internString(key) : token;
    // Keeps one record per key: a key already present is overwritten, never duplicated.
    if (TokenDeclaration* existing = dict.find(keyText)) {
        existing->type = type;
        existing->storageClass = cls;
        existing->arrayLength = int16_t(length);
        return existing->token;
    }
    dict.table.insert(new TokenDeclaration(keyText, token, type, cls, int16_t(length)), false);
    return token;
}

TokenDeclaration* TokenDictionary::lookup(const char* text) {
    if (text == nullptr)
        return nullptr;
    // Both bare names and inline texts seen before are hits here, because inline records are keyed
    // by their whole text.
    if (TokenDeclaration* d = find(text))
        return d;

    // Inline declaration: an optional class word, then an optional type word with an optional
    // array length, then the name.
    const char* p = skipBlanks(text);
    // sawWord tells an inline declaration apart from a plain undeclared name; a text with neither
    // a class word nor a type word gives null.
    bool sawWord = false;
    if (const Word* w = matchWord(p, CLASS_WORDS)) {
        p = skipBlanks(p + std::strlen(w->text));
        sawWord = true;
    }
    if (const Word* w = matchWord(p, TYPE_WORDS)) {
        p = skipBlanks(p + std::strlen(w->text));
        sawWord = true;
        // Bracket contents are not checked here; parseDeclaration reads and range-checks them. An
        // unclosed bracket leaves the text undeclared.
        if (*p == '[') {
            const char* close = std::strchr(p, ']');
            if (close == nullptr)
                return nullptr;
            p = skipBlanks(close + 1);
        }
    }
    // A text made only of declaration words, such as "varying float ", has no name and is refused.
    if (!sawWord || *p == '\0')
        return nullptr;
    // Example: "varying float[2] st2 " splits into the declaration "varying float[2] " and the
    // name "st2 ", which is trimmed to "st2". The record is keyed by the whole text.
    std::string declaration(text, p - text);
    std::string name(p);
    while (!name.empty() && isBlank(name.back())) name.pop_back();
    if (name.empty())
        return nullptr;
    // Passing true leaves any record of the bare "st2" untouched. A refused declaration (bad
    // length or extra words) leaves the text undeclared.
    if (parseDeclaration(name.c_str(), declaration.c_str(), text, true) == nullptr)
        return nullptr;
    // Fetches the record that parseDeclaration has just stored under the interned whole text.
    return find(text);
}

void declareStandardTokens() {
    static const char* const FLOATS[] = {"intensity",
                                         "coneangle",
                                         "conedeltaangle",
                                         "beamdistribution",
                                         "Ka",
                                         "Kd",
                                         "Ks",
                                         "Kr",
                                         "roughness",
                                         "mindistance",
                                         "maxdistance",
                                         "distance",
                                         "amplitude",
                                         "fov",
                                         "patch_multiplier",
                                         "branch_ratio",
                                         "max_branch_ratio",
                                         "patchsize",
                                         "elemsize",
                                         "minsize",
                                         "minshadowbias",
                                         "maxshadowbias",
                                         "refractionindex",
                                         "displacement",
                                         "bias0",
                                         "bias1",
                                         "zlerp",
                                         "sphere",
                                         "backfacetolerance"};
    static const char* const COLORS[] = {"lightcolor",   "specularcolor", "background",
                                         "averagecolor", "emissioncolor", "refractioncolor",
                                         "clearcolor",   "zthreshold"};
    static const char* const POINTS[] = {"from", "to", "Np"};
    static const char* const STRINGS[] = {"texturename",
                                          "archive",
                                          "include",
                                          "texture",
                                          "shader",
                                          "serverresource",
                                          "resource",
                                          "casts_shadows",
                                          "shadows",
                                          "zonal",
                                          "verbosity",
                                          "cache",
                                          "name",
                                          "shadinggroup",
                                          "algorithm",
                                          "interleave",
                                          "coordinatesystem",
                                          "sense",
                                          "framebufferaddr",
                                          "scanlinecallback",
                                          "resolutionunit",
                                          "compression",
                                          "rowsperstrip",
                                          "filename",
                                          "mpcachedir"};
    static const char* const INTEGERS[] = {"look_behind",
                                           "patch_maxlevel",
                                           "patch_minlevel",
                                           "patch_splitdepth",
                                           "verbose",
                                           "maxsamples",
                                           "minsamples",
                                           "use_hierarchy",
                                           "max_raylevel",
                                           "debug",
                                           "has_caustics",
                                           "has_shadows",
                                           "shadowrays",
                                           "steps",
                                           "minpatchsamples",
                                           "prmanspecular",
                                           "cooktorrancespecular",
                                           "truedisplacement",
                                           "use_shadingrate",
                                           "visibility",
                                           "gridsize",
                                           "binary",
                                           "eyesplits",
                                           "jitter",
                                           "texturememory",
                                           "geommemory",
                                           "derivmemory",
                                           "enable gaussian",
                                           "enable lerp",
                                           "disable",
                                           "automatic",
                                           "pdisc",
                                           "pdisk",
                                           "endofframe",
                                           "profile_shaders",
                                           "merge",
                                           "nsamples",
                                           "primary",
                                           "secondary",
                                           "shadow",
                                           "udivisions",
                                           "vdivisions",
                                           "windowid",
                                           "windowdpy",
                                           "windowrc",
                                           "windowstyle",
                                           "windowvi",
                                           "windowcmap",
                                           "clearfb",
                                           "waitforlastframe",
                                           "doublebuffer",
                                           "dumpimage",
                                           "extremedisplacement",
                                           "doubleshaded",
                                           "outputalldeclares",
                                           "rasterorient",
                                           "subpixel",
                                           "strategy",
                                           "mpcache",
                                           "mpmemory",
                                           "mpcachestride",
                                           "ysplits"};
    struct Single {
        const char* name;
        const char* declaration;
    };
    static const Single SINGLES[] = {{"origin", "integer[2]"},
                                     {"bucketsize", "integer[2]"},
                                     {"windowlocation", "int[2]"},
                                     {"colorclamp", "float[2]"},
                                     {"resolution", "float[2]"},
                                     {"pickregion", "float[4]"},
                                     {"zblur", "float[6]"},
                                     {"transform", "matrix"},
                                     {"N", "varying normal"},
                                     {"P", "vertex point"},
                                     {"Pz", "vertex float"},
                                     {"Pw", "vertex hpoint"},
                                     {"Cs", "varying color"},
                                     {"Os", "varying color"},
                                     {"s", "varying float"},
                                     {"t", "varying float"},
                                     {"width", "varying float"},
                                     {"__nondiffuse", "varying float"},
                                     {"__nonspecular", "varying float"},
                                     {"st", "varying float[2]"},
                                     {"constantwidth", "constant float"}};

    // Each name goes through RiDeclare, so it is interned and gets a record keyed by the bare
    // name; a later call for the same name overwrites the earlier record.
    for (const char* n : FLOATS) RiDeclare(n, "float");
    for (const char* n : COLORS) RiDeclare(n, "color");
    for (const char* n : POINTS) RiDeclare(n, "point");
    for (const char* n : STRINGS) RiDeclare(n, "string");
    // Names with a blank, such as "enable gaussian", match no class or type word in lookup, so
    // they get an ordinary record keyed by their full text.
    for (const char* n : INTEGERS) RiDeclare(n, "integer");
    // Each entry carries its own class, type or length; "int[2]" is read exactly like
    // "integer[2]".
    for (const Single& s : SINGLES) RiDeclare(s.name, s.declaration);

    // Every standard token constant becomes its interned copy, declared or not.
    RtToken* const TOKENS[] = {&RI_FRAMEBUFFER,
                               &RI_FILE,
                               &RI_RGB,
                               &RI_RGBA,
                               &RI_RGBZ,
                               &RI_RGBAZ,
                               &RI_A,
                               &RI_Z,
                               &RI_AZ,
                               &RI_PERSPECTIVE,
                               &RI_ORTHOGRAPHIC,
                               &RI_HIDDEN,
                               &RI_PAINT,
                               &RI_CONSTANT,
                               &RI_SMOOTH,
                               &RI_FLATNESS,
                               &RI_FOV,
                               &RI_AMBIENTLIGHT,
                               &RI_POINTLIGHT,
                               &RI_DISTANTLIGHT,
                               &RI_SPOTLIGHT,
                               &RI_INTENSITY,
                               &RI_LIGHTCOLOR,
                               &RI_FROM,
                               &RI_TO,
                               &RI_CONEANGLE,
                               &RI_CONEDELTAANGLE,
                               &RI_BEAMDISTRIBUTION,
                               &RI_MATTE,
                               &RI_METAL,
                               &RI_SHINYMETAL,
                               &RI_PLASTIC,
                               &RI_PAINTEDPLASTIC,
                               &RI_KA,
                               &RI_KD,
                               &RI_KS,
                               &RI_ROUGHNESS,
                               &RI_KR,
                               &RI_TEXTURENAME,
                               &RI_SPECULARCOLOR,
                               &RI_DEPTHCUE,
                               &RI_FOG,
                               &RI_BUMPY,
                               &RI_MINDISTANCE,
                               &RI_MAXDISTANCE,
                               &RI_BACKGROUND,
                               &RI_DISTANCE,
                               &RI_AMPLITUDE,
                               &RI_RASTER,
                               &RI_SCREEN,
                               &RI_CAMERA,
                               &RI_WORLD,
                               &RI_OBJECT,
                               &RI_NDC,
                               &RI_EYE,
                               &RI_CURRENT,
                               &RI_SHADER,
                               &RI_INSIDE,
                               &RI_OUTSIDE,
                               &RI_LH,
                               &RI_RH,
                               &RI_P,
                               &RI_PZ,
                               &RI_PW,
                               &RI_N,
                               &RI_NP,
                               &RI_CS,
                               &RI_OS,
                               &RI_S,
                               &RI_T,
                               &RI_ST,
                               &RI_WIDTH,
                               &RI_CONSTANTWIDTH,
                               &RI_NONDIFFUSE,
                               &RI_NONSPECULAR,
                               &RI_BILINEAR,
                               &RI_BICUBIC,
                               &RI_LINEAR,
                               &RI_CUBIC,
                               &RI_PRIMITIVE,
                               &RI_INTERSECTION,
                               &RI_UNION,
                               &RI_DIFFERENCE,
                               &RI_PERIODIC,
                               &RI_NONPERIODIC,
                               &RI_CLAMP,
                               &RI_BLACK,
                               &RI_IGNORE,
                               &RI_PRINT,
                               &RI_ABORT,
                               &RI_HANDLER,
                               &RI_COMMENT,
                               &RI_STRUCTURE,
                               &RI_VERBATIM,
                               &RI_IDENTIFIER,
                               &RI_NAME,
                               &RI_SHADINGGROUP,
                               &RI_CATMULLCLARK,
                               &RI_HOLE,
                               &RI_CREASE,
                               &RI_CORNER,
                               &RI_INTERPOLATEBOUNDARY,
                               &RI_BOX,
                               &RI_CATMULLROM,
                               &RI_GAUSSIAN,
                               &RI_TRIANGLE,
                               &RI_SINC,
                               &RI_FILTER,
                               &RI_SWIDTH,
                               &RI_TWIDTH,
                               &RI_FILL,
                               &RI_FIDELITY,
                               &RI_SAMPLES,
                               &RI_BLUR,
                               &RI_SBLUR,
                               &RI_TBLUR,
                               &RI_BIAS,
                               &RI_LERP,
                               &RI_GAPBIAS,
                               &RI_SOURCE};
    // This runs after the declarations, so a constant whose text was declared above receives the
    // very pointer RiDeclare returned for it. Each constant must already point at text, because
    // internString does not accept null.
    for (RtToken* t : TOKENS) *t = internString(*t);
}

}  // namespace pavo::frontend

extern "C" RtToken RiDeclare(const char* name, const char* declaration) {
    using namespace pavo::frontend;
    if (name == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiDeclare: no name given");
        return nullptr;
    }
    // The name is interned before the declaration is parsed, so even a refused declaration returns
    // a usable token.
    const char* interned = internString(name);
    // A null or empty declaration only interns the name and makes no record, leaving any earlier
    // declaration of that name as it was.
    if (declaration == nullptr || declaration[0] == '\0')
        return interned;
    const char* token = parseDeclaration(name, declaration, nullptr, false);
    return token ? token : interned;
}
