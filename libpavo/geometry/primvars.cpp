#include "geometry/primvars.h"

#include <algorithm>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/string_table.h"
#include "geometry/attrs.h"
#include "geometry/object.h"
#include "geometry/xform.h"
#include "shading/registry.h"
#include "shading/string_ids.h"

namespace pavo::geometry {

using frontend::internString;

namespace {

PrimVarStats counters;

// Values a single parameter may carry; larger requests are refused rather than allocated.
constexpr int64_t MAX_VALUE_WORDS = int64_t(1) << 28;

void countMade(int64_t bytes) {
    ++counters.requested;
    ++counters.outstanding;
    counters.peak = std::max(counters.peak, counters.outstanding);
    counters.bytesRequested += bytes;
    counters.bytesOutstanding += bytes;
    counters.bytesPeak = std::max(counters.bytesPeak, counters.bytesOutstanding);
}

int64_t dataBytes(const PrimVar& v) {
    return int64_t(v.itemCount) * v.itemFloats * 4;
}

struct Names {
    const char* P = internString("P");
    const char* Pw = internString("Pw");
    const char* Pz = internString("Pz");
    const char* N = internString("N");
    const char* Cs = internString("Cs");
    const char* Os = internString("Os");
    const char* st = internString("st");
    const char* s = internString("s");
    const char* t = internString("t");
};

const Names& names() {
    static const Names n;
    return n;
}

// Bilinear blend of `components` floats of a variable at the corner places.
void blendItems(const PrimVar& v, const CornerBlend& blend, int components, float* out) {
    float a = blend.a, b = blend.b;
    const float w[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
    for (int c = 0; c < components; ++c) out[c] = 0;
    for (int p = 0; p < 4; ++p) {
        const float* item = v.item(blend.index[p]);
        for (int c = 0; c < components && c < v.itemFloats; ++c) out[c] += w[p] * item[c];
    }
}

bool isSpecialName(const char* name) {
    const Names& n = names();
    return name == n.N || name == n.Cs || name == n.Os || name == n.st || name == n.s ||
           name == n.t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PrimVar

PrimVar::~PrimVar() {
    --counters.outstanding;
    counters.bytesOutstanding -= dataBytes(*this);
    delete[] data;
    delete[] strings;
}

PrimVar* PrimVar::clone() const {
    auto* c = new PrimVar;
    c->name = name;
    c->type = type;
    c->storageClass = storageClass;
    c->arrayLength = arrayLength;
    c->itemCount = itemCount;
    c->itemFloats = itemFloats;
    size_t words = size_t(itemCount) * size_t(itemFloats);
    if (data) {
        c->data = new float[words];
        std::memcpy(c->data, data, words * sizeof(float));
    }
    if (strings) {
        c->strings = new const char*[words];
        std::memcpy(c->strings, strings, words * sizeof(const char*));
    }
    countMade(dataBytes(*c));
    return c;
}

const float* PrimVar::item(int32_t i) const {
    static const float zeros[16] = {};
    if (!data || itemCount <= 0) {
        return zeros;
    }
    if (i < 0 || i >= itemCount) {
        i = itemCount - 1;
    }
    return data + size_t(i) * size_t(itemFloats);
}

const PrimVar* PrimVarList::find(const char* name) const {
    for (const PrimVar* v = head; v; v = v->next) {
        if (v->name == name) return v;
    }
    return nullptr;
}

std::unique_ptr<float[]> PrimVarList::take(const char* name, int32_t* floatCount) {
    for (PrimVar** link = &head; *link; link = &(*link)->next) {
        PrimVar* v = *link;
        if (v->name != name) continue;
        *link = v->next;
        std::unique_ptr<float[]> out(v->data);
        if (floatCount) *floatCount = v->itemCount * v->itemFloats;
        // The values now belong to the taker; the data statistic is not lowered.
        counters.bytesOutstanding += dataBytes(*v);
        v->data = nullptr;
        delete v;
        return out;
    }
    if (floatCount) *floatCount = 0;
    return nullptr;
}

void PrimVarList::clear() {
    while (head) {
        PrimVar* following = head->next;
        delete head;
        head = following;
    }
}

PrimVarList PrimVarList::copy() const {
    // Copies are pushed at the head, so the copy holds the records in reverse order.
    PrimVarList out;
    for (const PrimVar* v = head; v; v = v->next) {
        PrimVar* c = v->clone();
        c->next = out.head;
        out.head = c;
    }
    return out;
}

int parsePrimitiveVariables(PrimVarList& list, int32_t vertices, int32_t varying, int32_t uniform,
                            int positionRule, RtInt n, RtToken tokens[], RtPointer values[]) {
    const Names& nm = names();
    int result = 0;
    bool positionSeen = false;
    for (RtInt i = 0; i < n; ++i) {
        if (!tokens || !tokens[i]) {
            frontend::reportError(RIE_BADTOKEN, RIE_WARNING, "Token %s not declared", "(null)");
            continue;
        }
        frontend::TokenDeclaration* decl = frontend::tokenDictionary().lookup(tokens[i]);
        if (!decl) {
            frontend::reportError(RIE_BADTOKEN, RIE_WARNING, "Token %s not declared", tokens[i]);
            continue;
        }
        if (decl->token == nm.P) {
            if (positionRule == POSITION_NONE) {
                frontend::reportError(RIE_BADTOKEN, RIE_WARNING, "\"P\" not accepted");
                result = 1;
                continue;
            }
            positionSeen = true;
        } else if (decl->token == nm.Pw || decl->token == nm.Pz) {
            if (positionRule < POSITION_ANY) {
                frontend::reportError(RIE_BADTOKEN, RIE_WARNING, "\"%s\" not accepted", tokens[i]);
                result = 1;
                continue;
            }
            positionSeen = true;
        }
        int64_t items = 1;
        switch (decl->storageClass) {
            case frontend::SC_VARYING: items = varying; break;
            case frontend::SC_VERTEX: items = vertices; break;
            case frontend::SC_UNIFORM: items = uniform; break;
            default: items = 1; break;
        }
        int64_t itemWords = decl->byteSize() / 4;
        if (items < 0 || itemWords <= 0 || items * itemWords > MAX_VALUE_WORDS) {
            frontend::reportError(RIE_LIMIT, RIE_ERROR, "Parameter %s has too many values",
                                  decl->token);
            continue;
        }
        if (!values || !values[i]) {
            frontend::reportError(RIE_MISSINGDATA, RIE_ERROR, "Parameter %s has no values",
                                  decl->token);
            continue;
        }
        auto* v = new PrimVar;
        v->name = decl->token;
        v->type = decl->type;
        v->storageClass = decl->storageClass;
        v->arrayLength = decl->arrayLength;
        v->itemCount = int32_t(items);
        v->itemFloats = int32_t(itemWords);
        size_t words = size_t(items * itemWords);
        if (decl->type == frontend::VT_STRING) {
            v->strings = new const char*[words];
            auto src = static_cast<const char* const*>(values[i]);
            for (size_t k = 0; k < words; ++k) v->strings[k] = internString(src[k] ? src[k] : "");
        } else {
            v->data = new float[words];
            std::memcpy(v->data, values[i], words * sizeof(float));
        }
        countMade(dataBytes(*v));
        v->next = list.head;
        list.head = v;
    }
    if (positionRule >= POSITION_ANY && !positionSeen) {
        frontend::reportError(RIE_MISSINGDATA, RIE_ERROR, "P/Pw/Pz parameter needed.");
        result = 1;
    } else if (positionRule == POSITION_P && !positionSeen) {
        frontend::reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed.");
        result = 1;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

void readVariables(const Gprim& prim, ShaderVars* hit, const CornerBlend& blend,
                   VariableReading& out) {
    const Names& nm = names();
    hit->hasPrimitiveVariables = 0;
    out.haveN = out.haveCs = out.haveOs = out.haveTexture = false;
    for (const PrimVar* v = prim.variables.head; v; v = v->next) {
        if (v->name == nm.N) {
            blendItems(*v, blend, 3, hit->N);
            out.haveN = true;
        } else if (v->name == nm.Cs) {
            blendItems(*v, blend, 3, hit->Cs);
            out.haveCs = true;
        } else if (v->name == nm.Os) {
            blendItems(*v, blend, 3, hit->Os);
            out.haveOs = true;
        } else if (v->name == nm.st && v->itemFloats >= 2) {
            for (int k = 0; k < 4; ++k) {
                const float* item = v->item(blend.texIndex[k]);
                out.texS[k] = item[0];
                out.texT[k] = item[1];
            }
            out.haveTexture = true;
        } else if (v->name == nm.s || v->name == nm.t) {
            float* dst = v->name == nm.s ? out.texS : out.texT;
            for (int k = 0; k < 4; ++k) dst[k] = v->item(blend.texIndex[k])[0];
            out.haveTexture = true;
        } else {
            hit->hasPrimitiveVariables = 1;
        }
    }
    if (!out.haveCs) attrColor(prim.gstate, hit->Cs);
    if (!out.haveOs) attrOpacity(prim.gstate, hit->Os);
}

bool blendVariable(const Gprim& prim, const char* name, const CornerBlend& blend, int components,
                   float* out) {
    const PrimVar* v = prim.variables.find(internString(name));
    if (!v || !v->data) return false;
    blendItems(*v, blend, components, out);
    return true;
}

void bindPrimVars(const Gprim& prim, shading::ShaderPrototype* prototype, void* block, float time,
                  const CornerBlend& blend) {
    if (!prototype || !block) return;
    auto* base = static_cast<uint8_t*>(block);
    for (const PrimVar* v = prim.variables.head; v; v = v->next) {
        if (isSpecialName(v->name)) continue;
        uint32_t offset = 0;
        const shading::ParamInfo* param = nullptr;
        for (const shading::ParamInfo* p = prototype->params; p && p->name; ++p) {
            if (p->name == v->name) {
                param = p;
                break;
            }
            offset += uint32_t(p->bytes);
        }
        if (!param) continue;
        bool typesMatch = param->type == v->type ||
                          (param->type == frontend::VT_POINT && v->type == frontend::VT_HPOINT);
        if (!typesMatch || param->count != v->arrayLength) {
            frontend::reportError(RIE_CONSISTENCY, RIE_ERROR,
                                  "vertex and shader types don't match: %s %s",
                                  prototype->name ? prototype->name : "", v->name);
            continue;
        }
        bool single = v->storageClass == frontend::SC_CONSTANT ||
                      v->storageClass == frontend::SC_UNIFORM;
        auto valueAt = [&](float* tmp) {
            if (single) {
                std::memcpy(tmp, v->item(0), sizeof(float) * size_t(v->itemFloats));
            } else {
                blendItems(*v, blend, v->itemFloats, tmp);
            }
        };
        int count = v->arrayLength > 0 ? v->arrayLength : 1;
        uint8_t* dst = base + offset;
        switch (v->type) {
            case frontend::VT_STRING: {
                if (!v->strings) break;
                auto* ids = reinterpret_cast<uint32_t*>(dst);
                for (int k = 0; k < count && k < v->itemFloats; ++k) {
                    ids[k] = shading::internedId(v->strings[k]);
                }
                break;
            }
            case frontend::VT_FLOAT:
            case frontend::VT_COLOR: {
                std::unique_ptr<float[]> tmp(new float[size_t(v->itemFloats)]);
                valueAt(tmp.get());
                std::memcpy(dst, tmp.get(), sizeof(float) * size_t(v->itemFloats));
                break;
            }
            case frontend::VT_POINT:
            case frontend::VT_VECTOR:
            case frontend::VT_NORMAL:
            case frontend::VT_HPOINT: {
                std::unique_ptr<float[]> tmp(new float[size_t(v->itemFloats)]);
                valueAt(tmp.get());
                auto* out = reinterpret_cast<float*>(dst);
                int stride = v->type == frontend::VT_HPOINT ? 4 : 3;
                for (int k = 0; k < count; ++k) {
                    float p[3] = {tmp[k * stride], tmp[k * stride + 1], tmp[k * stride + 2]};
                    if (stride == 4) {
                        float w = tmp[k * stride + 3];
                        if (w != 0) {
                            p[0] /= w;
                            p[1] /= w;
                            p[2] /= w;
                        }
                    }
                    float q[3];
                    if (v->type == frontend::VT_VECTOR) {
                        xformVector(prim.objectToWorld, time, p, q);
                    } else if (v->type == frontend::VT_NORMAL) {
                        xformNormal(prim.objectToWorld, time, p, q);
                    } else {
                        xformPoint(prim.objectToWorld, time, p, q);
                    }
                    std::memcpy(out + 3 * k, q, sizeof q);
                }
                break;
            }
            case frontend::VT_MATRIX: {
                std::unique_ptr<float[]> tmp(new float[size_t(v->itemFloats)]);
                valueAt(tmp.get());
                auto* out = reinterpret_cast<float*>(dst);
                for (int k = 0; k < count; ++k) {
                    invXformTimesMatrix(prim.objectToWorld, time, tmp.get() + 16 * k, out + 16 * k);
                }
                break;
            }
            default:
                break;
        }
    }
}

const PrimVarStats& primVarStats() { return counters; }

void printPrimVarStats(FILE* out) {
    std::fprintf(out, "Vertex vector stats:\n");
    std::fprintf(out, "    VVData entries: %ld requested, %ld outstanding, %ld peak (%d kb)\n",
                 long(counters.requested), long(counters.outstanding), long(counters.peak),
                 int(counters.peak * int64_t(sizeof(PrimVar)) / 1024));
    std::fprintf(out, "    vert data memory: %dk requested, %dk outstanding,  %dk peak\n",
                 int(counters.bytesRequested / 1024), int(counters.bytesOutstanding / 1024),
                 int(counters.bytesPeak / 1024));
    std::fflush(out);
}

void mapTextureQuad(ShaderVars* hit, const float s[4], const float t[4], float a, float b) {
    hit->s = (1 - b) * ((1 - a) * s[0] + a * s[1]) + b * ((1 - a) * s[3] + a * s[2]);
    hit->t = (1 - b) * ((1 - a) * t[0] + a * t[1]) + b * ((1 - a) * t[3] + a * t[2]);
    hit->dsdu = b * (s[2] - s[3]) + (1 - b) * (s[1] - s[0]);
    hit->dtdu = b * (t[2] - t[3]) + (1 - b) * (t[1] - t[0]);
    hit->dsdv = a * (s[2] - s[1]) + (1 - a) * (s[3] - s[0]);
    hit->dtdv = a * (t[2] - t[1]) + (1 - a) * (t[3] - t[0]);
}

}  // namespace pavo::geometry
