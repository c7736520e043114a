/*
 * Shading-machine handlers that read a parameter of another shader bound to the shaded point, and
 * that answer the option, attribute and rendererinfo queries, along with the front-end answers
 * those queries use. A message handler pops a type code and a name. messageShader turns the
 * handler's Source into a BoundShader: for a light it uses the loop light, and for the rest it
 * uses an attribute slot, picked for incident and opposite by the sign of Ng·I. findParameter then
 * walks that shader's parameter list to the parameter's byte offset. The plain form pushes the
 * value, or the popped default when the parameter is not found. The M form copies the value into
 * an operand variable. Both forms push a 0/1 found flag. A query fills a QueryValue through
 * ShadingServices or rendererInfo, and queryValueFits decides whether the value is written.
 */
#include "shading/ops_message.h"

#include <cstring>

#include "frontend/gstate.h"
#include "frontend/options.h"
#include "frontend/renderer.h"
#include "geometry/shadervars.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/services.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

namespace pavo::shading {

QueryValue QueryValue::numbers(int n, const float* v) {
    QueryValue q;
    // Clamps to 0..4, the capacity of floats. For example, n = 6 copies only v[0..3], and n = -1
    // copies nothing.
    q.count = n < 0 ? 0 : (n > 4 ? 4 : n);
    for (int k = 0; k < q.count; ++k) {
        q.floats[k] = v[k];
    }
    return q;
}

QueryValue QueryValue::string(const char* s) {
    QueryValue q;
    // Only the pointer is stored, so the characters must stay alive until queryInto interns them.
    q.isString = true;
    q.text = s;
    return q;
}

// Names are matched by exact, case-sensitive strcmp. An unknown name leaves out untouched and
// returns false.
bool rendererInfo(const char* name, QueryValue& out) {
    if (std::strcmp(name, "renderer") == 0) {
        out = QueryValue::string("PAVO");
        return true;
    }
    if (std::strcmp(name, "version") == 0) {
        const float version[4] = {2.0f, 4.0f, 0.0f, 8.0f};
        out = QueryValue::numbers(4, version);
        return true;
    }
    if (std::strcmp(name, "versionstring") == 0) {
        out = QueryValue::string("2.4.0.8");
        return true;
    }
    return false;
}

bool queryValueFits(const QueryValue& value, int type, uint32_t bytes) {
    if (value.isString) {
        // A string goes only into type code 4, and needs at least 4 bytes of room.
        return type == 4 && bytes >= 4;
    }
    // Four bytes per float, so a count of 3 needs 12 bytes.
    const uint32_t need = 4u * static_cast<uint32_t>(value.count);
    // A 3-float value may also go into the triple codes 2, 3, 6 and 7. Every other count, and 3
    // outside those codes, needs code 1 with enough bytes. So Shutter's 2 floats need a float
    // variable of at least 8 bytes.
    if (value.count == 3 && (type == 2 || type == 3 || type == 6 || type == 7)) {
        return bytes >= need;
    }
    return type == 1 && bytes >= need;
}

namespace {

// ValueType code as the code pushes it (a float); anything outside 0..9 becomes 0.
int typeCode(float v) {
    // The negated range test sends NaN to 0 as well. A value of 3.7 truncates to 3.
    if (!(v >= 0.0f && v < 10.0f)) {
        return 0;
    }
    return static_cast<int>(v);
}

// Floats a value of the type occupies on the stack: strings, integers and hpoints none.
int stackFloats(int type) {
    // Code 4 (string) and any code not listed give 0, so the plain form moves no floats for them.
    switch (type) {
        case 1:
            return 1;
        case 2:
        case 3:
        case 6:
        case 7:
            return 3;
        case 9:
            return 16;
        default:
            return 0;
    }
}

// The parameter of that name in the shader's block, when its type is the wanted one: its
// address, else null. Only parameters that lie wholly inside the block are found.
const uint8_t* findParameter(const BoundShader& shader, const char* name, int wanted) {
    if (shader.prototype == nullptr || shader.block == nullptr ||
        shader.prototype->params == nullptr) {
        return nullptr;
    }
    // at is the byte offset of the current entry in the block. Each entry advances it by its
    // declared byte count, with a negative count taken as 0. For example, with a (12 bytes) then
    // b, b is found at offset 12.
    uint32_t at = 0;
    for (const ParamInfo* p = shader.prototype->params; p->name != nullptr; ++p) {
        const uint32_t bytes = p->bytes > 0 ? static_cast<uint32_t>(p->bytes) : 0u;
        // The first entry with the name decides. A wrong type, a zero size, a size over the
        // entry's bytes, or an end past paramBytes gives null without looking further.
        if (std::strcmp(p->name, name) == 0) {
            const uint32_t size = static_cast<uint32_t>(valueTypeSize(p->type));
            if (p->type != wanted || size == 0 || size > bytes ||
                uint64_t(at) + size > shader.prototype->paramBytes) {
                return nullptr;
            }
            return shader.block + at;
        }
        at += bytes;
    }
    return nullptr;
}

// Which shader a message form reads.
enum class Source { SURFACE, DISPLACEMENT, ATMOSPHERE, LIGHT, INCIDENT, OPPOSITE };

// A light source ignores the shader vars and gives an empty BoundShader outside a light loop.
// Every other source needs c.sv.
BoundShader messageShader(const VmContext& c, Source source) {
    ShadingServices& services = shadingServices();
    if (source == Source::LIGHT) {
        return c.loopLight != nullptr ? services.lightShader(c.loopLight) : BoundShader{};
    }
    if (c.sv == nullptr) {
        return {};
    }
    const geometry::ShaderVars& sv = *c.sv;
    int slot = SLOT_SURFACE;
    switch (source) {
        case Source::SURFACE:
            slot = SLOT_SURFACE;
            break;
        case Source::DISPLACEMENT:
            slot = SLOT_DISPLACEMENT;
            break;
        case Source::ATMOSPHERE:
            slot = SLOT_ATMOSPHERE;
            break;
        case Source::INCIDENT:
        case Source::OPPOSITE: {
            // Ng·I >= 0 counts as inside. For example, Ng = (0,0,1) and I = (0,0,-1) give -1,
            // which is outside. At ray depth 0, incident then reads the atmosphere slot and
            // opposite reads the interior slot.
            const float ngi = sv.Ng[0] * sv.I[0] + sv.Ng[1] * sv.I[1] + sv.Ng[2] * sv.I[2];
            const bool inside = ngi >= 0.0f;
            if (source == Source::INCIDENT) {
                slot =
                    inside ? SLOT_INTERIOR : (sv.rayDepth == 0 ? SLOT_ATMOSPHERE : SLOT_EXTERIOR);
            } else {
                slot = inside ? SLOT_EXTERIOR : SLOT_INTERIOR;
            }
            break;
        }
        // LIGHT already returned above, so this case only completes the switch.
        case Source::LIGHT:
            break;
    }
    return services.attributeShader(sv, slot);
}

// Plain form: pops the wanted type and the name, then a default value of that type; pushes
// the flag and then the value (the value on top).
template <Source S>
void messagePlain(VmContext& c) {
    // Pops in this order: the type code from the top, then the name, then the default value that
    // lies beneath.
    const int type = typeCode(popFloat(c));
    const char* name = stringText(popString(c));
    const int floats = stackFloats(type);
    // Sixteen floats is the most stackFloats gives, for code 9.
    float value[16];
    StringId text = 0;
    // A string default is popped as one StringId. A type with no stack floats pops no default at
    // all.
    if (type == 4) {
        text = popString(c);
    } else if (floats > 0) {
        const float* d = popFloats(c, floats);
        std::memcpy(value, d, sizeof(float) * floats);
    }
    // A found value overwrites the default. Either way the same slots are pushed back, so the
    // stack shape does not depend on the lookup.
    const uint8_t* found = findParameter(messageShader(c, S), name, type);
    if (found != nullptr) {
        if (type == 4) {
            std::memcpy(&text, found, sizeof text);
        } else if (floats > 0) {
            std::memcpy(value, found, sizeof(float) * floats);
        }
    }
    // The flag is pushed before the value, so the value ends on top.
    pushFloat(c, found != nullptr ? 1.0f : 0.0f);
    if (type == 4) {
        pushString(c, text);
    } else if (floats > 0) {
        std::memcpy(pushFloats(c, floats), value, sizeof(float) * floats);
    }
}

// M form: the operand word and the variable's byte size follow the opcode. The value is
// copied only when it fits the variable.
template <Source S>
void messageInto(VmContext& c) {
    // Both words follow the opcode inline, and pc is moved past them here.
    const OperandWord word = c.pc[1];
    const uint32_t bytes = c.pc[2];
    c.pc += 2;
    const int type = typeCode(popFloat(c));
    const char* name = stringText(popString(c));
    const uint32_t size = static_cast<uint32_t>(valueTypeSize(type));
    // The type's size must be nonzero and no larger than the variable. Otherwise no lookup is made
    // and 0 is pushed. Nothing is popped as a default, and on failure the variable is left as it
    // was.
    const uint8_t* found =
        size > 0 && size <= bytes ? findParameter(messageShader(c, S), name, type) : nullptr;
    if (found != nullptr) {
        std::memcpy(operandAddress(c, word), found, size);
    }
    pushFloat(c, found != nullptr ? 1.0f : 0.0f);
}

enum class Query { OPTION, ATTRIBUTE, RENDERERINFO };

// Queries pop the variable's type code and the name; they write the value and push 1 when the
// name is known and the value fits the variable, else push 0 and leave it.
template <Query Q>
void queryInto(VmContext& c) {
    // Uses the same inline operand layout as messageInto.
    const OperandWord word = c.pc[1];
    const uint32_t bytes = c.pc[2];
    c.pc += 2;
    const int type = typeCode(popFloat(c));
    const char* name = stringText(popString(c));
    QueryValue value;
    bool known = false;
    switch (Q) {
        case Query::OPTION:
            known = shadingServices().optionQuery(name, value);
            break;
        case Query::ATTRIBUTE:
            // Without shader vars the attribute name is treated as unknown.
            known = c.sv != nullptr && shadingServices().attributeQuery(*c.sv, name, value);
            break;
        case Query::RENDERERINFO:
            known = rendererInfo(name, value);
            break;
    }
    // On any failure the variable is not touched; only the 0 flag is pushed.
    const bool ok = known && queryValueFits(value, type, bytes);
    if (ok) {
        uint8_t* dst = operandAddress(c, word);
        if (value.isString) {
            // A null text is interned as an empty string. The variable receives the StringId, not
            // the characters.
            const StringId id = stringId(value.text != nullptr ? value.text : "");
            std::memcpy(dst, &id, sizeof id);
        } else {
            // Copies count floats, which queryValueFits has checked against the variable's bytes.
            std::memcpy(dst, value.floats, sizeof(float) * value.count);
        }
    }
    pushFloat(c, ok ? 1.0f : 0.0f);
}

}  // namespace

// Each source gets a plain form and an M form. The three queries have an M form only.
void registerMessageOps() {
    setOpHandler(Op::SURFACE, messagePlain<Source::SURFACE>);
    setOpHandler(Op::DISPLACEMENT, messagePlain<Source::DISPLACEMENT>);
    setOpHandler(Op::ATMOSPHERE, messagePlain<Source::ATMOSPHERE>);
    setOpHandler(Op::LIGHTSOURCE, messagePlain<Source::LIGHT>);
    setOpHandler(Op::INCIDENT, messagePlain<Source::INCIDENT>);
    setOpHandler(Op::OPPOSITE, messagePlain<Source::OPPOSITE>);
    setOpHandler(Op::SURFACEM, messageInto<Source::SURFACE>);
    setOpHandler(Op::DISPLACEMENTM, messageInto<Source::DISPLACEMENT>);
    setOpHandler(Op::ATMOSPHEREM, messageInto<Source::ATMOSPHERE>);
    setOpHandler(Op::LIGHTSOURCEM, messageInto<Source::LIGHT>);
    setOpHandler(Op::INCIDENTM, messageInto<Source::INCIDENT>);
    setOpHandler(Op::OPPOSITEM, messageInto<Source::OPPOSITE>);
    setOpHandler(Op::OPTIONM, queryInto<Query::OPTION>);
    setOpHandler(Op::ATTRIBUTEM, queryInto<Query::ATTRIBUTE>);
    setOpHandler(Op::RENDERERINFOM, queryInto<Query::RENDERERINFO>);
}

}  // namespace pavo::shading

// ---- What the front end's records answer -------------------------------------------------------

namespace pavo::shading {

namespace {

// The current renderer's options, or the defaults when there is no renderer.
const frontend::RenderOptions& currentOptions() {
    // The defaults are built once, on first use. Returning a reference means callers never deal
    // with a null.
    static const frontend::RenderOptions defaults;
    return frontend::currentRenderer != nullptr ? frontend::currentRenderer->options : defaults;
}

}  // namespace

BoundShader ShadingServices::attributeShader(const geometry::ShaderVars& sv, int slot) {
    // A missing gstate, or a slot outside 0..GS_SHADER_SLOTS-1, gives an empty BoundShader.
    if (sv.gstate == nullptr || slot < 0 || slot >= frontend::GS_SHADER_SLOTS) {
        return {};
    }
    BoundShader bound;
    bound.prototype = sv.gstate->shaderPrototypes[slot];
    const ShaderInstance* inst = sv.gstate->shaders[slot].get();
    // The block is null when the slot has no instance, and findParameter reports that as not
    // found.
    bound.block = inst != nullptr ? inst->block : nullptr;
    return bound;
}

// Lights belong to the renderer: without one there is no light to read.
BoundShader ShadingServices::lightShader(const void*) {
    // The light argument is ignored.
    return {};
}

bool ShadingServices::optionQuery(const char* name, QueryValue& out) {
    const frontend::RenderOptions& o = currentOptions();
    if (std::strcmp(name, "Format") == 0) {
        // The resolutions are converted to float. Three floats fit a triple variable, or a float
        // variable of at least 12 bytes.
        const float v[3] = {float(o.xResolution), float(o.yResolution), o.pixelAspect};
        out = QueryValue::numbers(3, v);
        return true;
    }
    if (std::strcmp(name, "DepthOfField") == 0) {
        const float v[3] = {o.fStop, o.focalLength, o.focalDistance};
        out = QueryValue::numbers(3, v);
        return true;
    }
    if (std::strcmp(name, "Shutter") == 0) {
        const float v[2] = {o.shutterOpen, o.shutterClose};
        out = QueryValue::numbers(2, v);
        return true;
    }
    return false;
}

bool ShadingServices::attributeQuery(const geometry::ShaderVars& sv, const char* name,
                                     QueryValue& out) {
    // A point without attributes reads the defaults.
    static const frontend::GState defaults;
    // The gstate is read once, and every name below comes from the same record.
    const frontend::GState& g = sv.gstate != nullptr ? *sv.gstate : defaults;
    if (std::strcmp(name, "ShadingRate") == 0) {
        out = QueryValue::number(g.shadingRate);
    } else if (std::strcmp(name, "Matte") == 0) {
        // Matte gives 1 or 0. Sides gives 2 when two-sided, else 1.
        out = QueryValue::number((g.flags & frontend::GS_MATTE) != 0 ? 1.0f : 0.0f);
    } else if (std::strcmp(name, "Sides") == 0) {
        out = QueryValue::number((g.flags & frontend::GS_TWO_SIDED) != 0 ? 2.0f : 1.0f);
    } else if (std::strcmp(name, "GeometricApproximation:motionfactor") == 0 ||
               std::strcmp(name, "sides:doubleshaded") == 0) {
        // Both names are answered with a fixed 0.
        out = QueryValue::number(0.0f);
    } else if (std::strcmp(name, "identifier:name") == 0) {
        // The stored pointer refers into the gstate and is interned later, in queryInto.
        out = QueryValue::string(g.identifier != nullptr ? g.identifier : "");
    } else {
        return false;
    }
    return true;
}

}  // namespace pavo::shading
