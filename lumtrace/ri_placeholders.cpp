// Stand-ins for Ri procedures that the program calls but that are not written yet: each
// reports that it is not available. Weak, and linked after the renderer library, so that the
// real procedures always take their place.
#include <cstdarg>

#include "frontend/errors.h"
#include "frontend/string_table.h"

using pavo::frontend::reportError;

extern "C" {

__attribute__((weak)) RtLightHandle RiAreaLightSourceV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiAreaLightSourceV");
    return nullptr;
}

__attribute__((weak)) RtVoid RiAtmosphereV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiAtmosphereV");
}

__attribute__((weak)) RtVoid RiAttributeBegin(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiAttributeBegin");
}

__attribute__((weak)) RtVoid RiAttributeEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiAttributeEnd");
}

__attribute__((weak)) RtVoid RiAttributeV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiAttributeV");
}

__attribute__((weak)) RtVoid RiBasis(RtBasis, RtInt, RtBasis, RtInt) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiBasis");
}

__attribute__((weak)) RtVoid RiBegin(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiBegin");
}

__attribute__((weak)) RtVoid RiBound(RtBound) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiBound");
}

__attribute__((weak)) RtFloat RiBoxFilter(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiBoxFilter");
    return 0.0f;
}

__attribute__((weak)) RtFloat RiCatmullRomFilter(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiCatmullRomFilter");
    return 0.0f;
}

__attribute__((weak)) RtVoid RiClipping(RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiClipping");
}

__attribute__((weak)) RtVoid RiColor(RtColor) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiColor");
}

__attribute__((weak)) RtVoid RiColorSamples(RtInt, RtFloat[], RtFloat[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiColorSamples");
}

__attribute__((weak)) RtVoid RiConcatTransform(RtMatrix) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiConcatTransform");
}

__attribute__((weak)) RtVoid RiConeV(RtFloat, RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiConeV");
}

__attribute__((weak)) RtVoid RiCoordSysTransform(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiCoordSysTransform");
}

__attribute__((weak)) RtVoid RiCoordinateSystem(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiCoordinateSystem");
}

__attribute__((weak)) RtVoid RiCropWindow(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiCropWindow");
}

__attribute__((weak)) RtVoid RiCurvesV(RtToken, RtInt, RtInt[], RtToken, RtInt, RtToken[],
                                       RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiCurvesV");
}

__attribute__((weak)) RtVoid RiCylinderV(RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                                         RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiCylinderV");
}

__attribute__((weak)) RtVoid RiDeformationV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDeformationV");
}

__attribute__((weak)) RtVoid RiDepthOfField(RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDepthOfField");
}

__attribute__((weak)) RtVoid RiDetail(RtBound) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDetail");
}

__attribute__((weak)) RtVoid RiDetailRange(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDetailRange");
}

__attribute__((weak)) RtVoid RiDiskV(RtFloat, RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDiskV");
}

__attribute__((weak)) RtVoid RiDisplacementV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDisplacementV");
}

__attribute__((weak)) RtVoid RiDisplayV(const char*, RtToken, RtToken, RtInt, RtToken[],
                                        RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiDisplayV");
}

__attribute__((weak)) RtVoid RiEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiEnd");
}

__attribute__((weak)) RtVoid RiExposure(RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiExposure");
}

__attribute__((weak)) RtVoid RiExteriorV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiExteriorV");
}

__attribute__((weak)) RtVoid RiFormat(RtInt, RtInt, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiFormat");
}

__attribute__((weak)) RtVoid RiFrameAspectRatio(RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiFrameAspectRatio");
}

__attribute__((weak)) RtVoid RiFrameBegin(RtInt) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiFrameBegin");
}

__attribute__((weak)) RtVoid RiFrameEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiFrameEnd");
}

__attribute__((weak)) RtFloat RiGaussianFilter(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiGaussianFilter");
    return 0.0f;
}

__attribute__((weak)) RtVoid RiGeneralPolygonV(RtInt, RtInt[], RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiGeneralPolygonV");
}

__attribute__((weak)) RtVoid RiGeometricApproximation(RtToken, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiGeometricApproximation");
}

__attribute__((weak)) RtVoid RiGeometricRepresentation(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiGeometricRepresentation");
}

__attribute__((weak)) RtVoid RiGeometryV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiGeometryV");
}

__attribute__((weak)) RtVoid RiHiderV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiHiderV");
}

__attribute__((weak)) RtVoid RiHyperboloidV(RtPoint, RtPoint, RtFloat, RtInt, RtToken[],
                                            RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiHyperboloidV");
}

__attribute__((weak)) RtVoid RiIdentity(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiIdentity");
}

__attribute__((weak)) RtVoid RiIlluminate(RtLightHandle, RtBoolean) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiIlluminate");
}

__attribute__((weak)) RtVoid RiImagerV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiImagerV");
}

__attribute__((weak)) RtVoid RiInteriorV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiInteriorV");
}

__attribute__((weak)) RtLightHandle RiLightSourceV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiLightSourceV");
    return nullptr;
}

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

__attribute__((weak)) RtVoid RiMatte(RtBoolean) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiMatte");
}

__attribute__((weak)) RtVoid RiMotionBeginV(RtInt, RtFloat[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiMotionBeginV");
}

__attribute__((weak)) RtVoid RiMotionEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiMotionEnd");
}

__attribute__((weak)) RtVoid RiNuPatchV(RtInt, RtInt, RtFloat[], RtFloat, RtFloat, RtInt, RtInt,
                                        RtFloat[], RtFloat, RtFloat, RtInt, RtToken[],
                                        RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiNuPatchV");
}

__attribute__((weak)) RtObjectHandle RiObjectBegin(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiObjectBegin");
    return nullptr;
}

__attribute__((weak)) RtVoid RiObjectEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiObjectEnd");
}

__attribute__((weak)) RtVoid RiObjectInstance(RtObjectHandle) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiObjectInstance");
}

__attribute__((weak)) RtVoid RiOpacity(RtColor) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiOpacity");
}

__attribute__((weak)) RtVoid RiOptionV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiOptionV");
}

__attribute__((weak)) RtVoid RiOrientation(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiOrientation");
}

__attribute__((weak)) RtVoid RiParaboloidV(RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                                           RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiParaboloidV");
}

__attribute__((weak)) RtVoid RiPatchMeshV(RtToken, RtInt, RtToken, RtInt, RtToken, RtInt, RtToken[],
                                          RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPatchMeshV");
}

__attribute__((weak)) RtVoid RiPatchV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPatchV");
}

__attribute__((weak)) RtVoid RiPerspective(RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPerspective");
}

__attribute__((weak)) RtVoid RiPixelFilter(RtFilterFunc, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPixelFilter");
}

__attribute__((weak)) RtVoid RiPixelSamples(RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPixelSamples");
}

__attribute__((weak)) RtVoid RiPixelVariance(RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPixelVariance");
}

__attribute__((weak)) RtVoid RiPointsGeneralPolygonsV(RtInt, RtInt[], RtInt[], RtInt[], RtInt,
                                                      RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPointsGeneralPolygonsV");
}

__attribute__((weak)) RtVoid RiPointsPolygonsV(RtInt, RtInt[], RtInt[], RtInt, RtToken[],
                                               RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPointsPolygonsV");
}

__attribute__((weak)) RtVoid RiPointsV(RtInt, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPointsV");
}

__attribute__((weak)) RtVoid RiPolygonV(RtInt, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiPolygonV");
}

__attribute__((weak)) RtVoid RiProcDelayedReadArchive(RtPointer, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiProcDelayedReadArchive");
}

__attribute__((weak)) RtVoid RiProcDynamicLoad(RtPointer, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiProcDynamicLoad");
}

__attribute__((weak)) RtVoid RiProcRunProgram(RtPointer, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiProcRunProgram");
}

__attribute__((weak)) RtVoid RiProcedural(RtPointer, RtBound, RtProcSubdivFunc, RtProcFreeFunc) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiProcedural");
}

__attribute__((weak)) RtVoid RiProjectionV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiProjectionV");
}

__attribute__((weak)) RtVoid RiQuantize(RtToken, RtInt, RtInt, RtInt, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiQuantize");
}

__attribute__((weak)) RtVoid RiRelativeDetail(RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiRelativeDetail");
}

__attribute__((weak)) RtVoid RiReverseOrientation(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiReverseOrientation");
}

__attribute__((weak)) RtVoid RiRotate(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiRotate");
}

__attribute__((weak)) RtVoid RiScale(RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiScale");
}

__attribute__((weak)) RtVoid RiScreenWindow(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiScreenWindow");
}

__attribute__((weak)) RtVoid RiShadingInterpolation(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiShadingInterpolation");
}

__attribute__((weak)) RtVoid RiShadingRate(RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiShadingRate");
}

__attribute__((weak)) RtVoid RiShutter(RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiShutter");
}

__attribute__((weak)) RtVoid RiSides(RtInt) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSides");
}

__attribute__((weak)) RtFloat RiSincFilter(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSincFilter");
    return 0.0f;
}

__attribute__((weak)) RtVoid RiSkew(RtFloat, RtFloat, RtFloat, RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSkew");
}

__attribute__((weak)) RtVoid RiSolidBegin(RtToken) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSolidBegin");
}

__attribute__((weak)) RtVoid RiSolidEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSolidEnd");
}

__attribute__((weak)) RtVoid RiSphereV(RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                                       RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSphereV");
}

__attribute__((weak)) RtVoid RiSubdivisionMeshV(RtToken, RtInt, RtInt[], RtInt[], RtInt, RtToken[],
                                                RtInt[], RtInt[], RtFloat[], RtInt, RtToken[],
                                                RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSubdivisionMeshV");
}

__attribute__((weak)) RtVoid RiSurfaceV(RtToken, RtInt, RtToken[], RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiSurfaceV");
}

__attribute__((weak)) RtVoid RiTextureCoordinates(RtFloat, RtFloat, RtFloat, RtFloat, RtFloat,
                                                  RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTextureCoordinates");
}

__attribute__((weak)) RtVoid RiTorusV(RtFloat, RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                                      RtPointer[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTorusV");
}

__attribute__((weak)) RtVoid RiTransform(RtMatrix) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTransform");
}

__attribute__((weak)) RtVoid RiTransformBegin(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTransformBegin");
}

__attribute__((weak)) RtVoid RiTransformEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTransformEnd");
}

__attribute__((weak)) RtVoid RiTranslate(RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTranslate");
}

__attribute__((weak)) RtFloat RiTriangleFilter(RtFloat, RtFloat, RtFloat, RtFloat) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTriangleFilter");
    return 0.0f;
}

__attribute__((weak)) RtVoid RiTrimCurve(RtInt, RtInt[], RtInt[], RtFloat[], RtFloat[], RtFloat[],
                                         RtInt[], RtFloat[], RtFloat[], RtFloat[]) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiTrimCurve");
}

__attribute__((weak)) RtVoid RiWorldBegin(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiWorldBegin");
}

__attribute__((weak)) RtVoid RiWorldEnd(void) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "%s is not available yet", "RiWorldEnd");
}

}  // extern "C"
