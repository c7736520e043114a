// Stand-ins for the texture-making Ri procedures, which are not written yet: each reports
// that it is not available. Weak, and linked after the renderer library, so that the
// real procedures always take their place.
#include <cstdarg>

#include "frontend/errors.h"
#include "frontend/string_table.h"

using pavo::frontend::reportError;

extern "C" {

__attribute__((weak)) RtVoid RiMakeCubeFaceEnvironmentV(const char*, const char*, const char*,
                                                        const char*, const char*, const char*,
                                                        const char*, RtFloat, RtFilterFunc, RtFloat,
                                                        RtFloat, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet",
                "RiMakeCubeFaceEnvironmentV");
}

__attribute__((weak)) RtVoid RiMakeLatLongEnvironmentV(const char*, const char*, RtFilterFunc,
                                                       RtFloat, RtFloat, RtInt, RtToken[],
                                                       RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiMakeLatLongEnvironmentV");
}

__attribute__((weak)) RtVoid RiMakeShadowV(const char*, const char*, RtInt, RtToken[],
                                           RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiMakeShadowV");
}

__attribute__((weak)) RtVoid RiMakeTextureV(const char*, const char*, RtToken, RtToken,
                                            RtFilterFunc, RtFloat, RtFloat, RtInt, RtToken[],
                                            RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiMakeTextureV");
}

}  // extern "C"
