/*
 * Declares the shading machine's operations as a single X-macro list and expands it into the Op
 * enum. Each entry pairs an enumerator with a fixed opcode number, a primary name and an operand
 * signature. PAVO_OP_ALIASES lets extra names reuse an existing enumerator, so several spellings
 * share one opcode. Opcode numbers are not contiguous: 25–27, 39–40, 43–44, 47–48, 51–52, 91–92,
 * 104, 196–199 and 208–211 are absent. Entries are grouped by topic, not by number; for example,
 * the scalar math group starting at 61 follows the comparisons that reach 270. OPCODE_COUNT must
 * stay above the largest number in the list, which is currently AREA at 278.
 */
#pragma once

// The one list of shading-machine operations. Everything else (the Op enum, the name table,
// the operand signatures, the operation table's descriptors) is generated from it.
//
// Each line: X(ENUM, opcode, "name", "operands").
// Operand letters, one per operand word group in the compiled file:
//   f t m s   a float, triple (point, vector, normal, colour), matrix or string variable
//   F T M S   an array of that type, indexed at run time; the loaded code holds the operand
//             word followed by the element count, so an index can be kept inside the variable
//   x         a variable of any type; the loaded code holds the operand word followed by the
//             variable's size in bytes, so a handler never writes past it
//   L         a label (after loading: the byte offset of the target in the same code array)
//   i         a literal float
//   D         a derivative scratch offset that the reader supplies (no text in the file)
//   n         "dsoop": a count N, then N variables of any type
// Effects use the stack notation of the machine: x is the top of the float stack, y below it.
//
// Names that share a handler (a colour behaves as a vector wherever an operation works
// component by component) are listed in PAVO_OP_ALIASES.

#include <cstdint>

// clang-format off
#define PAVO_OPS(X)                                                                            \
    /* control, text, external calls */                                                         \
    X(RETURN,        1, "return",       "")    /* end the run */                               \
    X(RETURN_AREA,   2, "return_area",  "")    /* end differencing passes of surfaces */       \
    X(IFZ,           3, "ifz",          "L")   /* pop x; jump when x == 0 */                   \
    X(IFNZ,          4, "ifnz",         "L")   /* pop x; jump when x != 0 */                   \
    X(JUMP,          5, "jump",         "L")                                                   \
    X(PRINTF,        6, "printf",       "")    /* format and print */                          \
    X(FORMAT,        7, "format",       "")    /* format; push the string */                   \
    X(CONCAT,        8, "concat",       "")    /* pop n, n strings; push the joined string */  \
    X(MATCH,         9, "match",        "")    /* pop two strings; push 0 */                   \
    X(DSOOP,        10, "dsoop",        "n")   /* external call */                             \
    /* moves between variables and the stacks */                                               \
    X(PUSHIF,       11, "pushif",       "i")                                                   \
    X(PUSHIV,       12, "pushiv",       "iii")                                                 \
    X(PUSHF,        13, "pushf",        "f")                                                   \
    X(POPF,         14, "popf",         "f")                                                   \
    X(PUSHV,        15, "pushv",        "t")                                                   \
    X(POPV,         16, "popv",         "t")                                                   \
    X(PUSHS,        17, "pushs",        "s")                                                   \
    X(POPS,         18, "pops",         "s")                                                   \
    X(PUSHM,        19, "pushm",        "m")                                                   \
    X(POPM,         20, "popm",         "m")                                                   \
    X(APUSHF,       21, "apushf",       "F")   /* pop i; push a[i] */                          \
    X(APOPF,        22, "apopf",        "F")   /* pop i, pop a[i] */                           \
    X(APUSHV,       23, "apushv",       "T")                                                   \
    X(APOPV,        24, "apopv",        "T")                                                   \
    X(APUSHS,       28, "apushs",       "S")                                                   \
    X(APOPS,        29, "apops",        "S")                                                   \
    X(APUSHM,       30, "apushm",       "M")                                                   \
    X(APOPM,        31, "apopm",        "M")                                                   \
    X(CPFF,         32, "cpFF",         "ff")  /* b = a */                                     \
    X(CPVV,         33, "cpVV",         "tt")                                                  \
    X(CPSS,         34, "cpSS",         "ss")                                                  \
    X(VSET,         35, "vset",         "t")   /* pop f; v = (f, f, f) */                      \
    X(MSET,         36, "mset",         "m")   /* pop f; m = f * identity */                   \
    /* stack arithmetic */                                                                     \
    X(ADDFF,        37, "addff",        "")    /* x + y */                                     \
    X(SUBFF,        38, "subff",        "")    /* x - y */                                     \
    X(MULFF,        41, "mulff",        "")                                                    \
    X(DIVFF,        42, "divff",        "")    /* x / y; x when y == 0 */                      \
    X(NEGF,         45, "negf",         "")                                                    \
    X(NEGV,         46, "negv",         "")                                                    \
    X(ADDVF,        49, "addvf",        "")    /* triple x, float y */                         \
    X(ADDFV,        50, "addfv",        "")    /* float x, triple y */                         \
    X(SUBVF,        53, "subvf",        "")                                                    \
    X(SUBFV,        54, "subfv",        "")                                                    \
    X(MULVF,        55, "mulvf",        "")                                                    \
    X(DIVVF,        56, "divvf",        "")                                                    \
    X(MULFV,        57, "mulfv",        "")                                                    \
    X(ADDVV,        58, "addvv",        "")                                                    \
    X(SUBVV,        59, "subvv",        "")                                                    \
    X(MULVV,        60, "mulvv",        "")                                                    \
    X(DIVVV,        87, "divvv",        "")    /* a zero divisor gives 0 */                    \
    X(MULMM,        93, "mulmm",        "")                                                    \
    X(DIVMM,        94, "divmm",        "")    /* x * inverse(y) */                            \
    X(MULFM,        95, "mulfm",        "")                                                    \
    X(MULMF,        96, "mulmf",        "")                                                    \
    X(DIVFM,        97, "divfm",        "")                                                    \
    X(DIVMF,        98, "divmf",        "")                                                    \
    X(VDOT,         99, "vdot",         "")                                                    \
    X(CROSS,       100, "cross",        "")                                                    \
    /* variable-and-stack arithmetic: the top becomes v op x */                                \
    X(ADDF_,       116, "addF",         "f")                                                   \
    X(ADDV_,       119, "addV",         "t")                                                   \
    X(ADDM_,       120, "addM",         "m")                                                   \
    X(SUBF_,       121, "subF",         "f")                                                   \
    X(SUBV_,       122, "subV",         "t")                                                   \
    X(SUBM_,       124, "subM",         "m")                                                   \
    X(MULF_,       125, "mulF",         "f")                                                   \
    X(MULV_,       126, "mulV",         "t")                                                   \
    X(MULM_,       127, "mulM",         "m")                                                   \
    X(DIVF_,       128, "divF",         "f")                                                   \
    X(DIVV_,       129, "divV",         "t")                                                   \
    X(DIVM_,       130, "divM",         "m")                                                   \
    X(MULFV_,      131, "mulFv",        "f")                                                   \
    /* two-variable arithmetic: push a op b */                                                 \
    X(ADDFF_,      132, "addFF",        "ff")                                                  \
    X(ADDVV_,      133, "addVV",        "tt")                                                  \
    X(SUBFF_,      134, "subFF",        "ff")                                                  \
    X(SUBVV_,      135, "subVV",        "tt")                                                  \
    X(MULFF_,      136, "mulFF",        "ff")                                                  \
    X(MULVV_,      137, "mulVV",        "tt")                                                  \
    X(MULVF_,      138, "mulVF",        "tf")                                                  \
    X(MULFV2_,     139, "mulFV",        "ft")                                                  \
    X(DIVFF_,      140, "divFF",        "ff")                                                  \
    X(DIVVV_,      141, "divVV",        "tt")                                                  \
    /* logic and comparisons: push 1 or 0 */                                                   \
    X(AND,         142, "and",          "")                                                    \
    X(OR,          143, "or",           "")                                                    \
    X(NOT,         144, "not",          "")                                                    \
    X(GT,          145, "gt",           "")                                                    \
    X(GE,          146, "ge",           "")                                                    \
    X(LT,          147, "lt",           "")                                                    \
    X(LE,          148, "le",           "")                                                    \
    X(FEQF,        149, "feqf",         "")                                                    \
    X(VEQV,        150, "veqv",         "")                                                    \
    X(VEQF,        151, "veqf",         "")                                                    \
    X(FEQV,        184, "feqv",         "")                                                    \
    X(FNEF,        185, "fnef",         "")                                                    \
    X(VNEV,        186, "vnev",         "")                                                    \
    X(VNEF,        187, "vnef",         "")                                                    \
    X(FNEV,        268, "fnev",         "")                                                    \
    X(SNE,         269, "sne",          "")                                                    \
    X(SEQ,         270, "seq",          "")                                                    \
    /* scalar math */                                                                          \
    X(STEP,         61, "step",         "")                                                    \
    X(SMOOTHSTEP,   62, "smoothstep",   "")                                                    \
    X(FILTERSTEP2,  63, "filterstep2",  "D")                                                   \
    X(FILTERSTEP3,  64, "filterstep3",  "")                                                    \
    X(MOD,          65, "mod",          "")                                                    \
    X(ABS,          66, "abs",          "")                                                    \
    X(SIGN,         67, "sign",         "")                                                    \
    X(POW,          68, "pow",          "")                                                    \
    X(EXP,          69, "exp",          "")                                                    \
    X(LOG,          70, "log",          "")                                                    \
    X(LOGB,         71, "logb",         "")                                                    \
    X(SQRT,         72, "sqrt",         "")                                                    \
    X(INVERSESQRT,  73, "inversesqrt",  "")                                                    \
    X(FLOOR,        74, "floor",        "")                                                    \
    X(CEIL,         75, "ceil",         "")                                                    \
    X(ROUND,        76, "round",        "")                                                    \
    X(SIN,          77, "sin",          "")                                                    \
    X(ASIN,         78, "asin",         "")                                                    \
    X(COS,          79, "cos",          "")                                                    \
    X(ACOS,         80, "acos",         "")                                                    \
    X(TAN,          81, "tan",          "")                                                    \
    X(ATAN,         82, "atan",         "")                                                    \
    X(ATAN2,        83, "atan2",        "")                                                    \
    X(FMIN,         84, "fmin",         "")                                                    \
    X(FMAX,         85, "fmax",         "")                                                    \
    X(FCLAMP,       86, "fclamp",       "")                                                    \
    X(RADIANS,      88, "radians",      "")                                                    \
    X(DEGREES,      89, "degrees",      "")                                                    \
    X(FMIX,         90, "fmix",         "")                                                    \
    X(FTOV,        101, "ftov",         "")                                                    \
    X(FTOM,        102, "ftom",         "")                                                    \
    X(VMIX,        103, "vmix",         "")                                                    \
    X(XYZ_TO_RGB,  105, "xyz_to_rgb",   "")                                                    \
    X(HSV_TO_RGB,  106, "hsv_to_rgb",   "")                                                    \
    X(YIQ_TO_RGB,  107, "yiq_to_rgb",   "")                                                    \
    X(CTRANSFORMS, 108, "ctransforms",  "")                                                    \
    X(CTRANSFORMSS,109, "ctransformss", "")                                                    \
    X(XCOMP,       110, "xcomp",        "")                                                    \
    X(YCOMP,       111, "ycomp",        "")                                                    \
    X(ZCOMP,       112, "zcomp",        "")                                                    \
    X(COMP,        113, "comp",         "")                                                    \
    X(FACEFORWARD, 114, "faceforward",  "")                                                    \
    X(FACEFORWARD3,115, "faceforward3", "")                                                    \
    X(LENGTH,      117, "length",       "")                                                    \
    X(DISTANCE,    118, "distance",     "")                                                    \
    X(NORMALIZE,   123, "normalize",    "")                                                    \
    /* transforms */                                                                           \
    X(PTRANSFORM,  152, "ptransform",   "")                                                    \
    X(VTRANSFORM,  153, "vtransform",   "")                                                    \
    X(NTRANSFORM,  154, "ntransform",   "")                                                    \
    X(PTRANSFORMS, 155, "ptransforms",  "")                                                    \
    X(VTRANSFORMS, 156, "vtransforms",  "")                                                    \
    X(NTRANSFORMS, 157, "ntransforms",  "")                                                    \
    X(MTRANSFORMS, 158, "mtransforms",  "")                                                    \
    X(PTRANSFORMSS,159, "ptransformss", "")                                                    \
    X(VTRANSFORMSS,160, "vtransformss", "")                                                    \
    X(NTRANSFORMSS,161, "ntransformss", "")                                                    \
    X(MTRANSFORMSS,162, "mtransformss", "")                                                    \
    X(PTRANSFORMM, 163, "ptransformm",  "")                                                    \
    X(VTRANSFORMM, 164, "vtransformm",  "")                                                    \
    X(NTRANSFORMM, 165, "ntransformm",  "")                                                    \
    X(PTRANSFORMMS,166, "ptransformms", "")                                                    \
    X(VTRANSFORMMS,167, "vtransformms", "")                                                    \
    X(NTRANSFORMMS,168, "ntransformms", "")                                                    \
    /* vectors and matrices */                                                                 \
    X(MTRANSLATE,  169, "mtranslate",   "")                                                    \
    X(MROTATE,     170, "mrotate",      "")                                                    \
    X(MSCALE,      171, "mscale",       "")                                                    \
    X(DETERMINANT, 172, "determinant",  "")                                                    \
    X(DEPTH,       173, "depth",        "")                                                    \
    X(REFLECT,     174, "reflect",      "")                                                    \
    X(REFRACT,     175, "refract",      "")                                                    \
    X(FRESNEL2,    176, "fresnel2",     "")                                                    \
    X(FRESNEL4,    177, "fresnel4",     "")                                                    \
    X(SETCOMP,     178, "setcomp",      "")                                                    \
    X(PTLINED,     179, "ptlined",      "")                                                    \
    X(ROTATE,      180, "rotate",       "")                                                    \
    X(VMIN,        181, "vmin",         "")                                                    \
    X(VMAX,        182, "vmax",         "")                                                    \
    X(VCLAMP,      183, "vclamp",       "")                                                    \
    /* noise */                                                                                \
    X(NOISEF,      188, "noisef",       "")                                                    \
    X(NOISEFF,     189, "noiseff",      "")                                                    \
    X(NOISEV,      190, "noisev",       "")                                                    \
    X(NOISEVF,     191, "noisevf",      "")                                                    \
    X(POINTNOISEF, 192, "pointnoisef",  "")                                                    \
    X(POINTNOISEFF,193, "pointnoiseff", "")                                                    \
    X(POINTNOISEV, 194, "pointnoisev",  "")                                                    \
    X(POINTNOISEVF,195, "pointnoisevf", "")                                                    \
    X(CELLNOISEF,  200, "cellnoisef",   "")                                                    \
    X(CELLNOISEFF, 201, "cellnoiseff",  "")                                                    \
    X(CELLNOISEV,  202, "cellnoisev",   "")                                                    \
    X(CELLNOISEVF, 203, "cellnoisevf",  "")                                                    \
    X(POINTCELLNOISEF,  204, "pointcellnoisef",  "")                                           \
    X(POINTCELLNOISEFF, 205, "pointcellnoiseff", "")                                           \
    X(POINTCELLNOISEV,  206, "pointcellnoisev",  "")                                           \
    X(POINTCELLNOISEVF, 207, "pointcellnoisevf", "")                                           \
    X(PNOISEF,     212, "pnoisef",      "")                                                    \
    X(PNOISEFF,    213, "pnoiseff",     "")                                                    \
    X(PNOISEV,     214, "pnoisev",      "")                                                    \
    X(PNOISEVF,    215, "pnoisevf",     "")                                                    \
    X(POINTPNOISEF,  216, "pointpnoisef",  "")                                                 \
    X(POINTPNOISEFF, 217, "pointpnoiseff", "")                                                 \
    X(POINTPNOISEV,  218, "pointpnoisev",  "")                                                 \
    X(POINTPNOISEVF, 219, "pointpnoisevf", "")                                                 \
    X(RANDOM,      220, "random",       "")                                                    \
    /* splines */                                                                              \
    X(SPLINE,      221, "spline",       "")                                                    \
    X(POINTSPLINE, 222, "pointspline",  "")                                                    \
    X(SPLINEB,     223, "splineb",      "")                                                    \
    X(POINTSPLINEB,224, "pointsplineb", "")                                                    \
    X(FASPLINE,    225, "faspline",     "F")                                                   \
    X(PASPLINE,    226, "paspline",     "T")                                                   \
    X(FASPLINEB,   227, "fasplineb",    "F")                                                   \
    X(PASPLINEB,   228, "pasplineb",    "T")                                                   \
    /* textures */                                                                             \
    X(FTEXTURE,    229, "ftexture",     "D")                                                   \
    X(CTEXTURE,    230, "ctexture",     "D")                                                   \
    X(FENVIRONMENT,231, "fenvironment", "")                                                    \
    X(CENVIRONMENT,232, "cenvironment", "")                                                    \
    X(SHADOW,      233, "shadow",       "")                                                    \
    X(BUMP,        234, "bump",         "")                                                    \
    /* lighting and rays: handlers come from the renderer */                                   \
    X(SOLAR0,      235, "solar0",       "L")                                                   \
    X(SOLAR2,      236, "solar2",       "L")                                                   \
    X(ILLUMINATE1, 237, "illuminate1",  "L")                                                   \
    X(ILLUMINATE3, 238, "illuminate3",  "L")                                                   \
    X(ILLUMINANCE_START, 239, "illuminance_start", "")                                         \
    X(ILLUMINANCE1,240, "illuminance1", "L")                                                   \
    X(ILLUMINANCE3,241, "illuminance3", "L")                                                   \
    X(AMBIENT,     242, "ambient",      "")                                                    \
    X(DIFFUSE,     243, "diffuse",      "")                                                    \
    X(SPECULAR,    244, "specular",     "")                                                    \
    X(PHONG,       245, "phong",        "")                                                    \
    X(TRACE,       246, "trace",        "")                                                    \
    X(VISIBILITY,  247, "visibility",   "")                                                    \
    X(RAYHITTEST,  248, "rayhittest",   "")                                                    \
    X(FULLTRACE,   249, "fulltrace",    "")                                                    \
    X(ISSHADOWRAY, 250, "isshadowray",  "")                                                    \
    X(RAYLEVEL,    251, "raylevel",     "")                                                    \
    /* message passing and queries */                                                          \
    X(SURFACE,     252, "surface",      "")                                                    \
    X(DISPLACEMENT,253, "displacement", "")                                                    \
    X(ATMOSPHERE,  254, "atmosphere",   "")                                                    \
    X(LIGHTSOURCE, 255, "lightsource",  "")                                                    \
    X(INCIDENT,    256, "incident",     "")                                                    \
    X(OPPOSITE,    257, "opposite",     "")                                                    \
    X(SURFACEM,    258, "surfaceM",     "x")                                                   \
    X(DISPLACEMENTM, 259, "displacementM", "x")                                                \
    X(ATMOSPHEREM, 260, "atmosphereM",  "x")                                                   \
    X(LIGHTSOURCEM,261, "lightsourceM", "x")                                                   \
    X(INCIDENTM,   262, "incidentM",    "x")                                                   \
    X(OPPOSITEM,   263, "oppositeM",    "x")                                                   \
    X(OPTIONM,     264, "optionM",      "x")                                                   \
    X(ATTRIBUTEM,  265, "attributeM",   "x")                                                   \
    X(TEXTUREINFOM,266, "textureinfoM", "x")                                                   \
    X(RENDERERINFOM, 267, "rendererinfoM", "x")                                                \
    /* derivatives */                                                                          \
    X(CALCULATENORMAL, 271, "calculatenormal", "D")                                            \
    X(DUF,         272, "Duf",          "D")                                                   \
    X(DUV,         273, "Duv",          "D")                                                   \
    X(DVF,         274, "Dvf",          "D")                                                   \
    X(DVV,         275, "Dvv",          "D")                                                   \
    X(DERIVF,      276, "Derivf",       "D")                                                   \
    X(DERIVV,      277, "Derivv",       "D")                                                   \
    X(AREA,        278, "area",         "D")

// Further names of shared handlers: A("name", ENUM).
#define PAVO_OP_ALIASES(A)                                                                     \
    A("pushc", PUSHV) A("popc", POPV) A("apushc", APUSHV) A("apopc", APOPV)                    \
    A("cpCC", CPVV) A("cset", VSET)                                                            \
    A("negc", NEGV) A("addcf", ADDVF) A("addfc", ADDFV) A("subcf", SUBVF) A("subfc", SUBFV)    \
    A("mulcf", MULVF) A("divcf", DIVVF) A("mulfc", MULFV) A("addcc", ADDVV) A("subcc", SUBVV)  \
    A("mulcc", MULVV) A("divcc", DIVVV) A("addC", ADDV_) A("subC", SUBV_) A("mulC", MULV_)     \
    A("divC", DIVV_) A("mulFc", MULFV_) A("addCC", ADDVV_) A("subCC", SUBVV_)                  \
    A("mulCC", MULVV_) A("mulCF", MULVF_) A("mulFC", MULFV2_) A("divCC", DIVVV_)               \
    A("feq", FEQF) A("fne", FNEF) A("veq", VEQV) A("ceq", VEQV) A("ceqc", VEQV)                \
    A("vne", VNEV) A("cne", VNEV) A("cnec", VNEV) A("ceqf", VEQF) A("cnef", VNEF)              \
    A("feqc", FEQV) A("fnec", FNEV)                                                            \
    A("ftoc", FTOV) A("ftop", FTOV) A("transform", PTRANSFORM) A("transforms", PTRANSFORMS)    \
    A("transformss", PTRANSFORMSS) A("ptransform2s", PTRANSFORMSS)                             \
    A("transform2s", PTRANSFORMSS) A("vtransform2s", VTRANSFORMSS)                             \
    A("ntransform2s", NTRANSFORMSS) A("ctransform2s", CTRANSFORMSS)                            \
    A("transformm", PTRANSFORMM) A("transformms", PTRANSFORMMS)                                \
    A("mix", VMIX) A("cmix", VMIX) A("min", FMIN) A("max", FMAX) A("clamp", FCLAMP)            \
    A("cmin", VMIN) A("cmax", VMAX) A("cclamp", VCLAMP)                                        \
    A("Duc", DUV) A("Dvc", DVV) A("Derivc", DERIVV)                                            \
    A("colorspline", POINTSPLINE) A("colorsplineb", POINTSPLINEB) A("caspline", PASPLINE)      \
    A("casplineb", PASPLINEB)                                                                  \
    A("colornoisef", POINTNOISEF) A("colornoiseff", POINTNOISEFF)                              \
    A("colornoisev", POINTNOISEV) A("colornoisevf", POINTNOISEVF)                              \
    A("colorpnoisef", POINTPNOISEF) A("colorpnoiseff", POINTPNOISEFF)                          \
    A("colorpnoisev", POINTPNOISEV) A("colorpnoisevf", POINTPNOISEVF)                          \
    A("colorcellnoisef", POINTCELLNOISEF) A("colorcellnoiseff", POINTCELLNOISEFF)              \
    A("colorcellnoisev", POINTCELLNOISEV) A("colorcellnoisevf", POINTCELLNOISEVF)
// clang-format on

namespace pavo::shading {

// Opcode: an index into the handler table. Instruction words of loaded code hold it.
enum class Op : uint16_t {
// Each X entry becomes "ENUM = opcode,", so an enumerator's value is its listed number, not its
// position in the list. The name and signature arguments are ignored here. Because every value is
// explicit, grouping entries out of numeric order changes nothing. The comma left after the last
// entry is legal in an enum. Two entries with the same number would still compile as two equal
// enumerators, so keeping numbers unique is up to whoever edits the list. Every number must also
// fit the uint16_t base type.
#define PAVO_OP_ENUM(e, n, name, sig) e = n,
    // Expands the whole list into enumerator definitions. The #undef right after removes the
    // helper macro, so files that include this header do not see it. Another expansion of PAVO_OPS
    // can then define its own macro under that name.
    PAVO_OPS(PAVO_OP_ENUM)
#undef PAVO_OP_ENUM
};

// Size of the handler table; opcodes run from 0 to OPCODE_COUNT - 1.
constexpr int OPCODE_COUNT = 279;

// The primary name of an opcode ("" for an unused one).
const char* opName(Op op);
// The operand letters of an opcode (see the list above); "" for an unused one.
const char* opSignature(Op op);

}  // namespace pavo::shading
