/*
 * Reads a primitive's variable records at a hit and binds them to shader parameters. Names are
 * interned once and compared by pointer, so every match here depends on the records carrying
 * interned names. itemWords and itemAt split a record into values of a fixed number of floats.
 * blendItems mixes the four values named by a CornerBlend with bilinear weights. readVariables
 * uses these to fill a hit's normal, colours and texture corners, and bindPrimVars uses them to
 * write every other variable into a shader parameter block through the function pointers in
 * bindHooks. moveVariables, copyVariables and takeFloats move records between lists or pull a
 * float array out of one.
 */
#include "geometry/primvars.h"

#include <algorithm>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/string_table.h"
#include "geometry/attrs.h"
#include "geometry/object.h"
#include "geometry/xform.h"

namespace pavo::geometry {

using frontend::internString;

namespace {

// Holds pointers to interned strings, so comparing them with record names is a pointer comparison.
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

// The names are interned on the first call and shared from then on.
const Names& names() {
    static const Names n;
    return n;
}

// Words per value of a record, and the number of values it holds.
int32_t itemWords(const frontend::VVData& v) {
    // Counts floats per value, with a minimum of 1. A 12-byte type with arrayLength 1 gives 3; an
    // arrayLength of 0 gives 0, which becomes 1.
    int32_t w = v.arrayLength * frontend::valueTypeSize(v.type) / 4;
    return w > 0 ? w : 1;
}

int32_t itemCount(const frontend::VVData& v) {
    // With 12 words and 3 words per value, the record holds 4 values.
    return v.wordCount() / itemWords(v);
}

// Value i of a numeric record; a record with a single value serves every vertex, and an index
// past the stored values reads the last one.
const float* itemAt(const frontend::VVData& v, int32_t i) {
    // Records with no data, no values or string type read as these zeros.
    static const float zeros[16] = {};
    int32_t n = itemCount(v);
    if (!v.data || n <= 0 || v.type == frontend::VT_STRING) {
        return zeros;
    }
    // Constant and uniform records, and negative indices, read value 0. An index past the end is
    // clamped: with 3 values, index 5 reads value 2.
    if (v.storageClass == frontend::SC_CONSTANT || v.storageClass == frontend::SC_UNIFORM ||
        i < 0 || i >= n) {
        i = (v.storageClass == frontend::SC_CONSTANT || v.storageClass == frontend::SC_UNIFORM ||
             i < 0)
                ? 0
                : n - 1;
    }
    return static_cast<const float*>(v.data) + size_t(i) * size_t(itemWords(v));
}

// Bilinear blend of `components` floats of a variable at the corner places.
void blendItems(const frontend::VVData& v, const CornerBlend& blend, int components, float* out) {
    float a = blend.a, b = blend.b;
    // The weights sum to 1. At a = 0.25 and b = 0.5 they are 0.375, 0.125, 0.375, 0.125.
    const float w[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
    for (int c = 0; c < components; ++c) out[c] = 0;
    for (int p = 0; p < 4; ++p) {
        const float* item = itemAt(v, blend.index[p]);
        int words = itemWords(v);
        // Components past the record's words per value stay at zero.
        for (int c = 0; c < components && c < words; ++c) out[c] += w[p] * item[c];
    }
}

// These names are read by readVariables, so bindPrimVars skips them. "P" is not among them.
bool isSpecialName(const char* name) {
    const Names& n = names();
    return name == n.N || name == n.Cs || name == n.Os || name == n.st || name == n.s ||
           name == n.t;
}

// Starts with every hook null, and is filled through the reference returned by bindingHooks().
BindingHooks bindHooks;

}  // namespace

BindingHooks& bindingHooks() {
    return bindHooks;
}

// Only the head pointer moves; nulling from.head leaves the chain reachable from one list only.
void moveVariables(frontend::VVDataList& from, frontend::VVDataList& to) {
    to.clear();
    to.head = from.head;
    from.head = nullptr;
}

void copyVariables(const frontend::VVDataList& from, frontend::VVDataList& to) {
    to.clear();
    for (const frontend::VVData* r = from.head; r; r = r->next) {
        // Records whose clone returns null are skipped.
        frontend::VVData* c = r->clone();
        if (c)
            to.push(c);
    }
}

std::unique_ptr<float[]> takeFloats(frontend::VVDataList& list, const char* name, int64_t floats) {
    frontend::VVData* r = list.findRecord(internString(name));
    // Rejects a missing record, string data, a non-positive count, or fewer words than asked for.
    // A longer record is truncated to its first `floats` values.
    if (!r || r->type == frontend::VT_STRING || r->wordCount() < floats || floats <= 0) {
        return nullptr;
    }
    // The size is read before take, so the statistic drops by the record's full byte count, not
    // just by the floats copied.
    int32_t bytes = r->byteCount;
    void* data = list.take(r->name);
    if (!data)
        return nullptr;
    // The floats are copied into a fresh array, because the original block is freed right after.
    std::unique_ptr<float[]> out(new float[size_t(floats)]);
    std::memcpy(out.get(), data, size_t(floats) * sizeof(float));
    frontend::freeVVDataBlock(data);
    frontend::vvDataStats.bytesOutstanding -= bytes;
    return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

// readVariables over a list that is not empty.
[[gnu::noinline]] void readListed(const Gprim& prim, ShaderVars* hit, const CornerBlend& blend,
                                  VariableReading& out, bool normalFromGrid) {
    const Names& nm = names();
    for (const frontend::VVData* v = prim.variables.head; v; v = v->next) {
        // When the normal comes from the grid, a record named "N" is still consumed here, so it
        // does not count as another variable.
        if (v->name == nm.N) {
            if (!normalFromGrid) {
                blendItems(*v, blend, 3, hit->N);
                out.haveN = true;
            }
        } else if (v->name == nm.Cs) {
            blendItems(*v, blend, 3, hit->Cs);
            out.haveCs = true;
        } else if (v->name == nm.Os) {
            blendItems(*v, blend, 3, hit->Os);
            out.haveOs = true;
        } else if (v->name == nm.st && itemWords(*v) >= 2) {
            for (int k = 0; k < 4; ++k) {
                const float* item = itemAt(*v, blend.texIndex[k]);
                out.texS[k] = item[0];
                out.texT[k] = item[1];
            }
            out.haveTexture = true;
        } else if (v->name == nm.s || v->name == nm.t) {
            // "s" or "t" fills only its own row, so the other row keeps whatever the caller put
            // there.
            float* dst = v->name == nm.s ? out.texS : out.texT;
            for (int k = 0; k < 4; ++k) dst[k] = itemAt(*v, blend.texIndex[k])[0];
            out.haveTexture = true;
        } else {
            // This branch catches any name not matched above, including "P".
            hit->hasPrimitiveVariables = 1;
        }
    }
}

}  // namespace

void readVariables(const Gprim& prim, ShaderVars* hit, const CornerBlend& blend,
                   VariableReading& out, bool normalFromGrid) {
    // The flags are reset first, so a reused hit or reading never carries results from an earlier
    // primitive.
    hit->hasPrimitiveVariables = 0;
    out.haveN = out.haveCs = out.haveOs = out.haveTexture = false;
    // Most primitives carry no variables besides their positions: no name lookups for them.
    if (prim.variables.head) {
        readListed(prim, hit, blend, out, normalFromGrid);
    }
    // Colour and opacity always end up set: from the variables, or else from the attributes.
    if (!out.haveCs)
        attrColor(prim.gstate, hit->Cs);
    if (!out.haveOs)
        attrOpacity(prim.gstate, hit->Os);
}

bool blendVariable(const Gprim& prim, const char* name, const CornerBlend& blend, int components,
                   float* out) {
    const frontend::VVData* v = prim.variables.findRecord(internString(name));
    // A string record cannot be blended, so it gives false, just like a missing one.
    if (!v || !v->data || v->type == frontend::VT_STRING)
        return false;
    blendItems(*v, blend, components, out);
    return true;
}

void bindPrimVars(const Gprim& prim, shading::ShaderPrototype* prototype, void* block, float time,
                  const CornerBlend& blend) {
    const BindingHooks& hooks = bindingHooks();
    // Without a findParam hook, nothing is bound.
    if (!prototype || !block || !hooks.findParam)
        return;
    auto* base = static_cast<uint8_t*>(block);
    for (const frontend::VVData* v = prim.variables.head; v; v = v->next) {
        if (isSpecialName(v->name))
            continue;
        BoundParam param;
        if (!hooks.findParam(prototype, v->name, param))
            continue;
        // A homogeneous point is accepted for a point parameter, and it is divided by w below. Any
        // other type or length mismatch is reported, and the variable is skipped.
        bool typesMatch = param.type == v->type ||
                          (param.type == frontend::VT_POINT && v->type == frontend::VT_HPOINT);
        if (!typesMatch || param.count != v->arrayLength) {
            const char* shader = hooks.shaderName ? hooks.shaderName(prototype) : nullptr;
            frontend::reportError(RIE_CONSISTENCY, RIE_ERROR,
                                  "vertex and shader types don't match: %s %s",
                                  shader ? shader : "", v->name);
            continue;
        }
        bool single =
            v->storageClass == frontend::SC_CONSTANT || v->storageClass == frontend::SC_UNIFORM;
        const int32_t words = itemWords(*v);
        // Vertex-class variables use the patch's own basis when one is given. Single-valued
        // classes copy value 0. Everything else is blended at the corners.
        auto valueAt = [&](float* tmp) {
            if (v->storageClass == frontend::SC_VERTEX && blend.blendVertex && v->data) {
                blend.blendVertex(blend.owner, blend.a, blend.b, static_cast<const float*>(v->data),
                                  words, words, tmp);
            } else if (single) {
                std::memcpy(tmp, itemAt(*v, 0), sizeof(float) * size_t(words));
            } else {
                blendItems(*v, blend, words, tmp);
            }
        };
        int count = v->arrayLength > 0 ? v->arrayLength : 1;
        uint8_t* dst = base + param.offset;
        switch (v->type) {
            case frontend::VT_STRING: {
                if (!v->data)
                    break;
                auto* strings = static_cast<const RtToken*>(v->data);
                auto* ids = reinterpret_cast<uint32_t*>(dst);
                for (int k = 0; k < count && k < v->wordCount(); ++k) {
                    // A null string is bound as the empty string; without a stringId hook, the id
                    // is 0.
                    ids[k] = hooks.stringId ? hooks.stringId(strings[k] ? strings[k] : "") : 0;
                }
                break;
            }
            case frontend::VT_FLOAT:
            case frontend::VT_COLOR: {
                std::unique_ptr<float[]> tmp(new float[size_t(words)]);
                valueAt(tmp.get());
                std::memcpy(dst, tmp.get(), sizeof(float) * size_t(words));
                break;
            }
            case frontend::VT_POINT:
            case frontend::VT_VECTOR:
            case frontend::VT_NORMAL:
            case frontend::VT_HPOINT: {
                std::unique_ptr<float[]> tmp(new float[size_t(words)]);
                valueAt(tmp.get());
                auto* out = reinterpret_cast<float*>(dst);
                // An hpoint is 4 floats per element, and it is divided by w unless w is 0. Every
                // element is written as 3 floats in world space at `time`.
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
                        // Vectors, normals and points each get their own transform.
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
                std::unique_ptr<float[]> tmp(new float[size_t(words)]);
                valueAt(tmp.get());
                auto* out = reinterpret_cast<float*>(dst);
                for (int k = 0; k < count; ++k) {
                    // Each matrix is 16 floats and is combined with the inverse of objectToWorld
                    // at `time`.
                    invXformTimesMatrix(prim.objectToWorld, time, tmp.get() + 16 * k, out + 16 * k);
                }
                break;
            }
            default:
                break;
        }
    }
}

void mapTextureQuad(ShaderVars* hit, const float s[4], const float t[4], float a, float b) {
    // Corners run (0,0), (1,0), (1,1), (0,1), so index 3 sits at a = 0, b = 1; at a = b = 0, s is
    // s[0].
    hit->s = (1 - b) * ((1 - a) * s[0] + a * s[1]) + b * ((1 - a) * s[3] + a * s[2]);
    hit->t = (1 - b) * ((1 - a) * t[0] + a * t[1]) + b * ((1 - a) * t[3] + a * t[2]);
    // These derivatives are the partials of the same bilinear form. When a triangle passes s[3] =
    // s[2], dsdu is zero at b = 1.
    hit->dsdu = b * (s[2] - s[3]) + (1 - b) * (s[1] - s[0]);
    hit->dtdu = b * (t[2] - t[3]) + (1 - b) * (t[1] - t[0]);
    hit->dsdv = a * (s[2] - s[1]) + (1 - a) * (s[3] - s[0]);
    hit->dtdv = a * (t[2] - t[1]) + (1 - a) * (t[3] - t[0]);
}

}  // namespace pavo::geometry
