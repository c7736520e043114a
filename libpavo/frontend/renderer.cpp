/*
 * Holds the current renderer and factory slot and gives Renderer's virtual operations their base
 * behaviour, most of them empty or fixed returns. Frame and world calls toggle nesting bits;
 * frameBegin saves options that frameEnd restores before releasing frame-scoped matrices.
 * Attributes and transformations are counted references. Pushes keep the old record on a 128-entry
 * stack and work on a copy, and the writable accessors copy shared records before changes.
 * spaceToSpaceMatrix chains the option matrices between standard spaces, inverting the chain when
 * going downwards.
 */
#include "frontend/renderer.h"

#include <utility>

#include "frontend/errors.h"
#include "frontend/string_table.h"

namespace pavo::frontend {

Renderer* currentRenderer = nullptr;

namespace {

// A function-local static is initialised on first use, whatever the order of static
// initialisation.
RendererFactory& factorySlot() {
    static RendererFactory factory = nullptr;
    return factory;
}

// Reports name the object of the current attributes while inside the world.
const char* currentObjectName() {
    Renderer* r = currentRenderer;
    if (r == nullptr || (r->nestingLevel & NEST_WORLD) == 0)
        return nullptr;
    GState* g = r->currentGState();
    return g != nullptr ? g->identifier : nullptr;
}

}  // namespace

void setRendererFactory(RendererFactory factory) {
    factorySlot() = factory;
}

RendererFactory rendererFactory() {
    return factorySlot();
}

// Still returns null after the report, so callers must check.
Renderer* requireRenderer() {
    if (currentRenderer == nullptr)
        reportError(RIE_NOTSTARTED, RIE_SEVERE);
    return currentRenderer;
}

// The new GState and Transformation are taken through assign, so each starts with one count held
// here. The object-name source reads currentRenderer, not this object.
Renderer::Renderer() {
    setDefaultOptions(options);
    declareStandardTokens();
    GState* g = new GState();
    attributes_.assign(g);
    transform_.assign(new Transformation());
    startTime = std::time(nullptr);
    setObjectNameSource(&currentObjectName);
}

// Empty stack slots are null, and resetting them does nothing.
Renderer::~Renderer() {
    attributes_.reset();
    transform_.reset();
    for (TransformationRef& t : transformStack_) t.reset();
    for (GStateRef& g : attributeStack_) g.reset();
    options.camera.reset();
    options.imager.reset();
}

void Renderer::render() {}

// The base offers no light handle.
RtLightHandle Renderer::shader(RtToken, ShaderKind, RtInt, RtToken[], RtPointer[]) {
    return nullptr;
}

void Renderer::illuminate(RtLightHandle, int) {}

void Renderer::extraHook() {}

void Renderer::frameBegin(RtInt) {
    nestingLevel |= NEST_FRAME;
    // Saved here so frameEnd's popOptions restores the options from before the frame.
    pushOptions(options);
}

void Renderer::frameEnd() {
    nestingLevel &= ~NEST_FRAME;
    popOptions(options);
    // Passes the frame bit as the pool's mask; allocMatrix tags slots with the low three nesting
    // bits.
    releaseMatrices(NEST_FRAME);
}

void Renderer::worldBegin() {
    // The camera is set up from the transformation current before the world bit is set.
    setupCamera(options, currentTransformation());
    nestingLevel |= NEST_WORLD;
}

void Renderer::worldEnd() {
    nestingLevel &= ~NEST_WORLD;
}

void Renderer::attributeBegin() {
    // Checked before pushing, so a handler that returns leaves the depth at 128.
    if (attributeDepth_ >= STACK_DEPTH) {
        // Nothing is pushed past the last entry, whatever the handler does.
        reportError(RIE_LIMIT, RIE_SEVERE, "Attribute stack overflow");
        return;
    }
    PAVO_CHECK(attributes_);
    // The copy adds a count (1 to 2); assigning the fresh copy below drops it back to 1, leaving
    // the stack slot the sole holder. The fresh GState's count starts at 0 and becomes 1.
    attributeStack_[attributeDepth_++] = attributes_;
    attributes_.assign(new GState(*attributes_));
}

void Renderer::attributeEnd() {
    if (attributeDepth_ == 0) {
        reportError(RIE_NESTING, RIE_ERROR, "Attribute stack underflow");
        return;
    }
    --attributeDepth_;
    // Move assignment releases the current attributes and empties the slot.
    attributes_ = std::move(attributeStack_[attributeDepth_]);
}

void Renderer::color(const RtColor) {}

void Renderer::sides(RtInt) {}

void Renderer::geometricRepresentation(RtInt) {}

// The default is two motion times: shutter open and close.
int Renderer::maxMotionTimes() {
    return 2;
}

int Renderer::extraQueryA() {
    return 1;
}

int Renderer::extraQueryB() {
    return 1;
}

void Renderer::startTimer() {
    startTime = std::time(nullptr);
}

void Renderer::printStatistics(FILE* stream) {
    printRuntimeStats(stream);
    flushStatistics(stream);
}

// Example: 3725 s prints "1:02:05"; 125 s prints three spaces then "02:05", keeping columns
// aligned.
void Renderer::printRuntimeStats(FILE* stream) {
    long s = long(std::time(nullptr) - startTime);
    std::fprintf(stream, "Runtime stats:\n");
    std::fprintf(stream, "\tReal time: ");
    if (s >= 3600) {
        std::fprintf(stream, "%ld:", s / 3600);
    } else {
        std::fprintf(stream, "   ");
    }
    std::fprintf(stream, "%02ld:%02ld\n", (s / 60) % 60, s % 60);
    std::fprintf(stream, "\tUser time: \n");
    std::fflush(stream);
}

void Renderer::flushStatistics(FILE* stream) {
    std::fflush(stream);
}

// Returning 0 accepts every unknown option token by default.
int Renderer::unknownOption(RtToken, RtToken, RtPointer) {
    return 0;
}

// A count above 1 means a stack slot or other holder shares the record, so a private copy replaces
// it before changes.
GState* Renderer::writableGState() {
    PAVO_CHECK(attributes_);
    if (attributes_->refCount > 1)
        attributes_.assign(new GState(*attributes_));
    return attributes_.get();
}

Transformation* Renderer::writableTransformation() {
    PAVO_CHECK(transform_);
    if (transform_->refCount > 1)
        transform_.assign(new Transformation(*transform_));
    return transform_.get();
}

void Renderer::pushTransform() {
    // Like attributeBegin: nothing is pushed at depth 128, and the pushed record ends as the
    // slot's only holder.
    if (transformDepth_ >= STACK_DEPTH) {
        reportError(RIE_LIMIT, RIE_SEVERE, "Transformation stack overflow");
        return;
    }
    PAVO_CHECK(transform_);
    transformStack_[transformDepth_++] = transform_;
    transform_.assign(new Transformation(*transform_));
}

void Renderer::popTransform() {
    if (transformDepth_ == 0) {
        reportError(RIE_NESTING, RIE_ERROR, "Transformation stack underflow");
        return;
    }
    --transformDepth_;
    transform_ = std::move(transformStack_[transformDepth_]);
}

// nestingLevel & 7 keeps the begun, frame and world bits, so motion and object bits never tag a
// slot.
RtFloat (*Renderer::allocMatrix(const RtFloat source[4][4]))[4] {
    RtMatrix* slot =
        matrixPool.allocate(reinterpret_cast<const RtMatrix*>(source), nestingLevel & 7);
    return slot != nullptr ? *slot : nullptr;
}

RtFloat (*allocRendererMatrix(const RtFloat source[4][4]))[4] {
    Renderer* r = requireRenderer();
    return r != nullptr ? r->allocMatrix(source) : nullptr;
}

// ---- named spaces ----

int spaceToSpaceMatrix(const char* fromSpace, const char* toSpace, float,
                       const Transformation* shaderSpace, const Transformation* object,
                       RtMatrix result) {
    // Standard spaces get levels 0 (world, eye, current) to 4 (raster). Named spaces (object,
    // shader, coordinate systems) join at level 0 through their matrix on the from side or inverse
    // on the to side.
    Renderer* r = currentRenderer;
    if (r == nullptr)
        return 0;
    // Interned once; callers must pass interned names, since every test compares pointers.
    static const char* const RASTER = internString("raster");
    static const char* const NDC = internString("NDC");
    static const char* const SCREEN = internString("screen");
    static const char* const CAMERA = internString("camera");
    static const char* const WORLD = internString("world");
    static const char* const EYE = internString("eye");
    static const char* const CURRENT = internString("current");
    static const char* const OBJECT = internString("object");
    static const char* const SHADER = internString("shader");

    auto levelOf = [&](const char* name) {
        if (name == RASTER)
            return 4;
        if (name == NDC)
            return 3;
        if (name == SCREEN)
            return 2;
        if (name == CAMERA)
            return 1;
        if (name == WORLD || name == EYE || name == CURRENT)
            return 0;
        return -1;
    };
    auto namedSpace = [&](const char* name) -> const Transformation* {
        if (name == OBJECT)
            return object;
        if (name == SHADER)
            return shaderSpace;
        return CoordSysTable::find(name);
    };

    RtMatrix from, chain, to;
    setIdentity(from);
    setIdentity(chain);
    setIdentity(to);
    int fromLevel = levelOf(fromSpace);
    int toLevel = levelOf(toSpace);
    if (fromLevel < 0) {
        const Transformation* t = namedSpace(fromSpace);
        if (t == nullptr)
            return 0;
        copyMatrix(t->matrix, from);
        fromLevel = 0;
    }
    if (toLevel < 0) {
        const Transformation* t = namedSpace(toSpace);
        if (t == nullptr)
            return 0;
        copyMatrix(t->inverse, to);
        toLevel = 0;
    }
    bool invert = false;
    // Going from a higher level to a lower one builds the upward chain and inverts it. Example:
    // raster to camera chains levels 1 to 3, then inverts.
    if (fromLevel > toLevel) {
        std::swap(fromLevel, toLevel);
        invert = true;
    }
    const RenderOptions& o = r->options;
    for (int level = fromLevel; level < toLevel; ++level) {
        switch (level) {
            case 0:
                // Without a camera the world-to-camera step is identity.
                if (o.camera)
                    concatMatrixInPlace(chain, o.camera->matrix, false);
                break;
            case 1:
                concatMatrixInPlace(chain, o.cameraToScreen, false);
                break;
            case 2:
                concatMatrixInPlace(chain, o.screenToNdc, false);
                break;
            default:
                concatMatrixInPlace(chain, o.ndcToRaster, false);
                break;
        }
    }
    if (invert) {
        // Inverts in place. On a failed check, the report returns 0 and result is not written.
        float det = invertMatrixPivot(chain, chain);
        if (!isUsableInverse(det, chain)) {
            reportError(RIE_MATH, RIE_ERROR, "Singular matrix inversion");
            return 0;
        }
    }
    RtMatrix tmp;
    multiplyMatrices(from, chain, tmp);
    multiplyMatrices(tmp, to, result);
    return 1;
}

}  // namespace pavo::frontend
