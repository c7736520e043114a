// The block procedures: the renderer's life, frames, the world, attribute blocks, solids,
// object definitions and instances. Each checks the nesting level and then calls the renderer
// in the order its subclasses rely on.
#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/handles.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/ri_support.h"
#include "frontend/ri_transforms.h"

using namespace pavo::frontend;

namespace {

// Reports the overflow of whichever stack an attribute block would overflow; true when both the
// attribute and the transform stack have room, so that the two always stay paired.
bool attributeBlockAvailable(Renderer* r) {
    if (r->attributeDepth() >= STACK_DEPTH) {
        reportError(RIE_LIMIT, RIE_SEVERE, "Attribute stack overflow");
        return false;
    }
    if (r->transformDepth() >= STACK_DEPTH) {
        reportError(RIE_LIMIT, RIE_SEVERE, "Transformation stack overflow");
        return false;
    }
    return true;
}

bool openAttributeBlock(Renderer* r) {
    if (!attributeBlockAvailable(r))
        return false;
    r->pushTransform();
    r->attributeBegin();
    return true;
}

void closeAttributeBlock(Renderer* r) {
    if (r->attributeDepth() == 0) {
        r->attributeEnd();  // reports the underflow
        return;
    }
    r->attributeEnd();
    r->popTransform();
}

// The object the nesting report of RiEnd names: the renderer whose attributes named it is gone
// by then.
const char* endedObjectName = nullptr;
const char* endedObject() {
    return endedObjectName;
}

}  // namespace

void pavo::frontend::beginRendering(RendererFactory fallback) {
    if (currentRenderer != nullptr) {
        reportError(RIE_NESTING, RIE_ERROR, "RiBegin called while a renderer is active");
        return;
    }
    RendererFactory factory = rendererFactory();
    Renderer* r = factory != nullptr ? factory() : fallback != nullptr ? fallback() : nullptr;
    if (r == nullptr) {
        reportError(RIE_NOMEM, RIE_SEVERE, "RiBegin: no renderer could be made");
        return;
    }
    currentRenderer = r;
    motionCallCount = 0;
    motionTimeCount = 0;
    // The colour starts white.
    RtColor white = {1, 1, 1};
    GState* gs = r->writableGState();
    for (int i = 0; i < 3; ++i) gs->color[i] = white[i];
    r->color(white);
}

extern "C" {

RtVoid RiEnd(void) {
    Renderer* r = currentRenderer;
    if (r != nullptr && r->proceduralExpansions > 0) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiEnd called inside a procedural");
        return;
    }
    if (r == nullptr) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiEnd called at inappropriate level");
        return;
    }
    // Blocks left open (a world, a frame, an object definition, attribute blocks) are freed
    // with the renderer, without a picture, before the report: the standard handlers end the
    // program in a severe report, and nothing of the scene may be left behind unreleased.
    const bool misplaced = r->nestingLevel != NEST_BEGUN;
    const char* objectName = nullptr;
    if (misplaced && (r->nestingLevel & NEST_WORLD) != 0 && r->currentGState() != nullptr) {
        objectName = r->currentGState()->identifier;
    }
    currentRenderer = nullptr;
    delete r;
    motionCallCount = 0;
    forgetHandles(0);
    if (misplaced) {
        endedObjectName = objectName;
        setObjectNameSource(&endedObject);
        reportError(RIE_NESTING, RIE_SEVERE, "RiEnd called at inappropriate level");
        // No renderer is current: reports name no object until the next one is made.
        setObjectNameSource(nullptr);
    }
}

RtVoid RiFrameBegin(RtInt frame) {
    Renderer* r = currentRenderer;
    if (r == nullptr || r->nestingLevel != NEST_BEGUN) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiFrameBegin must be called at the GLOBAL level");
        return;
    }
    if (!attributeBlockAvailable(r))
        return;
    r->frameBegin(frame);
    openAttributeBlock(r);
}

RtVoid RiFrameEnd(void) {
    Renderer* r = currentRenderer;
    bool bad = false;
    if (r == nullptr || (r->nestingLevel & NEST_FRAME) == 0) {
        reportError(RIE_NESTING, RIE_SEVERE,
                    "RiFrameEnd called without corresponding RiFrameBegin");
        bad = true;
    }
    if (r == nullptr || r->nestingLevel >= NEST_WORLD) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiFrameEnd called inside world level");
        bad = true;
    }
    if (bad)
        return;
    closeAttributeBlock(r);
    r->frameEnd();
    forgetHandles(NEST_FRAME);
}

RtVoid RiWorldBegin(void) {
    Renderer* r = currentRenderer;
    if (r == nullptr || r->nestingLevel == 0 || r->nestingLevel >= NEST_WORLD) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiWorldBegin called at inappropriate level");
        return;
    }
    if (!attributeBlockAvailable(r))
        return;
    r->worldBegin();
    openAttributeBlock(r);
    r->setCurrentTransformation(nullptr);
    RiIdentity();
}

RtVoid RiWorldEnd(void) {
    Renderer* r = currentRenderer;
    if (r == nullptr || (r->nestingLevel & NEST_WORLD) == 0 || r->nestingLevel > 7) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiWorldEnd called at inappropriate level");
        return;
    }
    // The world is being rendered while a procedural expands: it cannot end from inside.
    if (r->proceduralExpansions > 0) {
        reportError(RIE_NESTING, RIE_SEVERE, "RiWorldEnd called inside a procedural");
        return;
    }
    closeAttributeBlock(r);
    r->render();
    r->worldEnd();
    // The renderer has freed the world's lights and objects.
    forgetHandles(NEST_WORLD);
}

RtVoid RiAttributeBegin(void) {
    if (Renderer* r = requireRenderer())
        openAttributeBlock(r);
}

RtVoid RiAttributeEnd(void) {
    if (Renderer* r = requireRenderer())
        closeAttributeBlock(r);
}

RtVoid RiSolidBegin(RtToken type) {
    Renderer* r = worldRenderer();
    if (r == nullptr)
        return;
    if (!attributeBlockAvailable(r))
        return;
    r->solidBegin(type);
    openAttributeBlock(r);
    ++r->solidDepth;
}

RtVoid RiSolidEnd(void) {
    Renderer* r = worldRenderer();
    if (r == nullptr)
        return;
    if (r->solidDepth < 1) {
        reportError(RIE_BADSOLID, RIE_ERROR, "Unexpected SolidEnd");
        return;
    }
    r->solidEnd();
    --r->solidDepth;
    closeAttributeBlock(r);
}

RtObjectHandle RiObjectBegin(void) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return nullptr;
    if (r->nestingLevel & NEST_OBJECT) {
        reportError(RIE_NESTING, RIE_ERROR, "Nested RiObjectBegin");
        return nullptr;
    }
    if (!openAttributeBlock(r))
        return nullptr;
    r->nestingLevel |= NEST_OBJECT;
    RtObjectHandle handle = r->objectBegin();
    registerHandle(HandleKind::OBJECT, handle, r->nestingLevel);
    return handle;
}

RtVoid RiObjectEnd(void) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    if ((r->nestingLevel & NEST_OBJECT) == 0) {
        reportError(RIE_NESTING, RIE_ERROR, "Bad placement of RiObjectEnd");
        return;
    }
    r->objectEnd();
    r->nestingLevel &= ~NEST_OBJECT;
    closeAttributeBlock(r);
}

RtVoid RiObjectInstance(RtObjectHandle handle) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    // Inside a motion block only the first instance takes effect.
    if (motionCallCount > 0 && ++motionCallCount > 2)
        return;
    // A definition from an ended block is gone; its handle must not reach the renderer.
    if (isStaleHandle(HandleKind::OBJECT, handle)) {
        reportError(RIE_BADHANDLE, RIE_ERROR, "Bad handle for RiObjectInstance()");
        return;
    }
    if (!openAttributeBlock(r))
        return;
    r->writableGState()->flags |= GS_INSTANCE;
    r->objectInstance(handle);
    closeAttributeBlock(r);
}
}
