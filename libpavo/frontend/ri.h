/* The RenderMan Interface as Pavonis offers it: value types, constants, standard tokens and
 * the Ri procedures. Plain C so that C and C++ scene programs can both include it.
 *
 * Tokens and strings are `const char*`: token arguments are compared by their interned pointer
 * inside the renderer, never written through. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef short RtBoolean;
typedef int RtInt;
typedef float RtFloat;
/* Tokens and strings share one pointer type. RiAttributeV matches class and key names with strcmp,
   and so do RiShadingInterpolation and RiGeometricRepresentation, so a token with the right text
   works in those calls even when it is not the interned copy. */
typedef const char* RtToken;
typedef const char* RtString;
typedef void RtVoid;
/* Values in the token/value arrays of the V procedures travel as RtPointer. Each is read by the
   kind its key expects, for example as three floats for a colour, one float, one integer or a
   string. */
typedef void* RtPointer;

/* RiColor and RiOpacity compare all three components exactly. When every component equals the
   current value, the call returns without touching the graphics state. */
typedef RtFloat RtColor[3];
typedef RtFloat RtPoint[3];
typedef RtFloat RtVector[3];
typedef RtFloat RtNormal[3];
typedef RtFloat RtHpoint[4];
/* RiBasis keeps a basis by address when it is one of the five standard basis arrays. Any other
   matrix it passes to the renderer's allocMatrix and stores what that returns. */
typedef RtFloat RtMatrix[4][4];
typedef RtFloat RtBasis[4][4];
/* xmin, xmax, ymin, ymax, zmin, zmax */
typedef RtFloat RtBound[6];

/* Handles are opaque pointers. RiObjectBegin, RiLightSource and RiGetContext hand them out, and
   RiObjectInstance, RiIlluminate and RiContext take them back. */
typedef RtPointer RtObjectHandle;
typedef RtPointer RtLightHandle;
typedef RtPointer RtContextHandle;

/* The five Ri*Filter functions below match this signature, so any of them can be passed where an
   RtFilterFunc is taken, as in RiPixelFilter and the texture-making calls. */
typedef RtFloat (*RtFilterFunc)(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
/* RiErrorIgnore, RiErrorPrint and RiErrorAbort have this signature, so each can be installed with
   RiErrorHandler. The code is one of the RIE_ error codes and the severity is one of RIE_INFO to
   RIE_SEVERE. */
typedef RtVoid (*RtErrorHandler)(RtInt code, RtInt severity, const char* message);
typedef RtVoid (*RtFunc)(void);
/* RiProcedural takes a subdivide and a free function of these two types. RiProcDelayedReadArchive,
   RiProcRunProgram and RiProcDynamicLoad match the first, and RiProcFree matches the second. */
typedef RtVoid (*RtProcSubdivFunc)(RtPointer data, RtFloat detail);
typedef RtVoid (*RtProcFreeFunc)(RtPointer data);
/* RiArchiveRecord itself has this signature, so it can be given to RiReadArchive as the callback. */
typedef RtVoid (*RtArchiveCallback)(RtToken type, const char* format, ...);

/* Plain integers to be stored in an RtBoolean. RiMatte treats any nonzero value as on, not only
   RI_TRUE. */
#define RI_FALSE 0
#define RI_TRUE 1
#define RI_INFINITY 1.0e38f
#define RI_EPSILON 1.0e-10f
/* In RiAttributeV a null entry in the tokens array is skipped and the entries after it are still
   read. */
#define RI_NULL ((RtToken)0)

/* Error codes. */
#define RIE_NOERROR 0
/* The shown attribute code uses RIE_BADTOKEN for unknown classes, keys and words, and RIE_RANGE
   for counts or steps out of range. It uses RIE_MISSINGDATA for null arrays, RIE_LIMIT for totals
   too large, RIE_NOTSTARTED when there is no renderer, and RIE_INCAPABLE for level of detail. */
#define RIE_NOMEM 1
#define RIE_SYSTEM 2
#define RIE_NOFILE 3
#define RIE_BADFILE 4
#define RIE_VERSION 5
#define RIE_DISKFULL 6
#define RIE_INCAPABLE 11
#define RIE_UNIMPLEMENT 12
#define RIE_LIMIT 13
#define RIE_BUG 14
#define RIE_NOTSTARTED 23
#define RIE_NESTING 24
#define RIE_NOTOPTIONS 25
#define RIE_NOTATTRIBS 26
#define RIE_NOTPRIMS 27
#define RIE_ILLSTATE 28
#define RIE_BADMOTION 29
#define RIE_BADSOLID 30
#define RIE_BADTOKEN 41
#define RIE_RANGE 42
#define RIE_CONSISTENCY 43
#define RIE_BADHANDLE 44
#define RIE_NOSHADER 45
#define RIE_MISSINGDATA 46
#define RIE_SYNTAX 47
#define RIE_MATH 61

/* Error severities. */
#define RIE_INFO 0
/* Severities rise with the number. The attribute code reports a skipped unknown name as
   RIE_WARNING, a rejected call as RIE_ERROR, a call with no renderer as RIE_SEVERE and an
   unsupported feature as RIE_INFO. */
#define RIE_WARNING 1
#define RIE_ERROR 2
#define RIE_SEVERE 3

/* Basis steps of the standard bases. */
#define RI_BEZIERSTEP 3
/* RiBasis accepts a step only in 1..255, because each step is stored in one byte. All five
   standard steps lie in that range. */
#define RI_BSPLINESTEP 1
#define RI_CATMULLROMSTEP 1
#define RI_HERMITESTEP 2
#define RI_POWERSTEP 4

/* Standard tokens. Each holds its own text; the renderer replaces them with the interned copy
 * when it starts, so they compare by pointer with every interned token. */
extern RtToken RI_FRAMEBUFFER, RI_FILE, RI_RGB, RI_RGBA, RI_RGBZ, RI_RGBAZ, RI_A, RI_Z, RI_AZ;
extern RtToken RI_PERSPECTIVE, RI_ORTHOGRAPHIC, RI_HIDDEN, RI_PAINT, RI_CONSTANT, RI_SMOOTH;
extern RtToken RI_FLATNESS, RI_FOV;
extern RtToken RI_AMBIENTLIGHT, RI_POINTLIGHT, RI_DISTANTLIGHT, RI_SPOTLIGHT;
extern RtToken RI_INTENSITY, RI_LIGHTCOLOR, RI_FROM, RI_TO, RI_CONEANGLE, RI_CONEDELTAANGLE;
extern RtToken RI_BEAMDISTRIBUTION;
extern RtToken RI_MATTE, RI_METAL, RI_SHINYMETAL, RI_PLASTIC, RI_PAINTEDPLASTIC;
extern RtToken RI_KA, RI_KD, RI_KS, RI_ROUGHNESS, RI_KR, RI_TEXTURENAME, RI_SPECULARCOLOR;
extern RtToken RI_DEPTHCUE, RI_FOG, RI_BUMPY;
extern RtToken RI_MINDISTANCE, RI_MAXDISTANCE, RI_BACKGROUND, RI_DISTANCE, RI_AMPLITUDE;
extern RtToken RI_RASTER, RI_SCREEN, RI_CAMERA, RI_WORLD, RI_OBJECT, RI_NDC, RI_EYE, RI_CURRENT;
extern RtToken RI_SHADER;
extern RtToken RI_INSIDE, RI_OUTSIDE, RI_LH, RI_RH;
extern RtToken RI_P, RI_PZ, RI_PW, RI_N, RI_NP, RI_CS, RI_OS, RI_S, RI_T, RI_ST;
extern RtToken RI_WIDTH, RI_CONSTANTWIDTH, RI_NONDIFFUSE, RI_NONSPECULAR;
extern RtToken RI_BILINEAR, RI_BICUBIC, RI_LINEAR, RI_CUBIC;
extern RtToken RI_PRIMITIVE, RI_INTERSECTION, RI_UNION, RI_DIFFERENCE;
extern RtToken RI_PERIODIC, RI_NONPERIODIC, RI_CLAMP, RI_BLACK;
extern RtToken RI_IGNORE, RI_PRINT, RI_ABORT, RI_HANDLER;
extern RtToken RI_COMMENT, RI_STRUCTURE, RI_VERBATIM;
extern RtToken RI_IDENTIFIER, RI_NAME, RI_SHADINGGROUP;
extern RtToken RI_CATMULLCLARK, RI_HOLE, RI_CREASE, RI_CORNER, RI_INTERPOLATEBOUNDARY;
/* Filter and texture-argument names the renderer compares by pointer. */
extern RtToken RI_BOX, RI_CATMULLROM, RI_GAUSSIAN, RI_TRIANGLE, RI_SINC, RI_FILTER;
extern RtToken RI_SWIDTH, RI_TWIDTH, RI_FILL, RI_FIDELITY, RI_SAMPLES, RI_BLUR, RI_SBLUR;
extern RtToken RI_TBLUR, RI_BIAS, RI_LERP, RI_GAPBIAS, RI_SOURCE;

/* RiBasis recognises these matrices by address, not by contents. Passing these names themselves
   stores the pointer directly, while a copy of the same numbers goes through allocMatrix like any
   custom basis. */
extern RtBasis RiBezierBasis, RiBSplineBasis, RiCatmullRomBasis, RiHermiteBasis, RiPowerBasis;

/* Declarations and the renderer's life. */
RtToken RiDeclare(const char* name, const char* declaration);
RtVoid RiBegin(RtToken name);
RtVoid RiEnd(void);
RtContextHandle RiGetContext(void);
RtVoid RiContext(RtContextHandle handle);
RtVoid RiFrameBegin(RtInt frame);
RtVoid RiFrameEnd(void);
/* Between RiWorldBegin and RiWorldEnd, the radiosity sizes patchsize, elemsize and minsize are
   converted from the current coordinate system. Outside the world block they are stored as given. */
RtVoid RiWorldBegin(void);
RtVoid RiWorldEnd(void);

/* Options. */
RtVoid RiFormat(RtInt xres, RtInt yres, RtFloat aspect);
RtVoid RiFrameAspectRatio(RtFloat aspect);
RtVoid RiScreenWindow(RtFloat left, RtFloat right, RtFloat bottom, RtFloat top);
RtVoid RiCropWindow(RtFloat xmin, RtFloat xmax, RtFloat ymin, RtFloat ymax);
RtVoid RiProjection(RtToken name, ...);
/* Each V form takes n parallel entries, with tokens[i] paired with values[i]. RiAttribute gathers
   its trailing arguments into such arrays and calls RiAttributeV. */
RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiClipping(RtFloat hither, RtFloat yon);
RtVoid RiClippingPlane(RtFloat x, RtFloat y, RtFloat z, RtFloat nx, RtFloat ny, RtFloat nz);
RtVoid RiDepthOfField(RtFloat fstop, RtFloat focallength, RtFloat focaldistance);
RtVoid RiShutter(RtFloat smin, RtFloat smax);
RtVoid RiPixelVariance(RtFloat variance);
RtVoid RiPixelSamples(RtFloat xsamples, RtFloat ysamples);
RtVoid RiPixelFilter(RtFilterFunc function, RtFloat xwidth, RtFloat ywidth);
RtVoid RiExposure(RtFloat gain, RtFloat gamma);
RtVoid RiImager(RtToken name, ...);
RtVoid RiImagerV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiQuantize(RtToken type, RtInt one, RtInt qmin, RtInt qmax, RtFloat ampl);
RtVoid RiDisplay(const char* name, RtToken type, RtToken mode, ...);
RtVoid RiDisplayV(const char* name, RtToken type, RtToken mode, RtInt n, RtToken tokens[],
                  RtPointer values[]);
RtFloat RiGaussianFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RtFloat RiBoxFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RtFloat RiTriangleFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RtFloat RiCatmullRomFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RtFloat RiSincFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RtVoid RiHider(RtToken type, ...);
RtVoid RiHiderV(RtToken type, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiColorSamples(RtInt n, RtFloat nRGB[], RtFloat RGBn[]);
RtVoid RiRelativeDetail(RtFloat relativedetail);
RtVoid RiOption(RtToken name, ...);
RtVoid RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);

/* Attributes. */
RtVoid RiAttributeBegin(void);
RtVoid RiAttributeEnd(void);
/* RiColor also copies the colour into the radiosity average colour, unless "radiosity"
   "averagecolor" has set that colour explicitly. The renderer is told of the new colour only when
   it changes. */
RtVoid RiColor(RtColor color);
/* RiOpacity stores the value in the graphics state and, unlike RiColor, notifies nothing else. */
RtVoid RiOpacity(RtColor color);
/* The eight values are stored in argument order s1,t1 to s4,t4. Any change also sets the flag
   recording that texture coordinates were given. Unlike RiColor, this call has no motion-block
   check. */
RtVoid RiTextureCoordinates(RtFloat s1, RtFloat t1, RtFloat s2, RtFloat t2, RtFloat s3, RtFloat t3,
                            RtFloat s4, RtFloat t4);
RtLightHandle RiLightSource(RtToken name, ...);
RtLightHandle RiLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtLightHandle RiAreaLightSource(RtToken name, ...);
RtLightHandle RiAreaLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff);
RtVoid RiSurface(RtToken name, ...);
RtVoid RiSurfaceV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiAtmosphere(RtToken name, ...);
RtVoid RiAtmosphereV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiInterior(RtToken name, ...);
RtVoid RiInteriorV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiExterior(RtToken name, ...);
RtVoid RiExteriorV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiDisplacement(RtToken name, ...);
RtVoid RiDisplacementV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiDeformation(RtToken name, ...);
RtVoid RiDeformationV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);
/* RiShadingRate raises sizes below 0.125 to 0.125 and also stores the square root. For example,
   0.05 becomes 0.125 with root about 0.354, and 4 keeps 4 with root 2. */
RtVoid RiShadingRate(RtFloat size);
/* Only the exact strings "constant" and "smooth" are accepted. Any other value, including null,
   gives a warning and leaves the smooth flag as it was. */
RtVoid RiShadingInterpolation(RtToken type);
RtVoid RiMatte(RtBoolean onoff);
/* RiBound checks that a renderer is started and runs the motion-block check; the bound itself is
   not used. */
RtVoid RiBound(RtBound bound);
/* RiDetail and RiDetailRange only report at RIE_INFO that level of detail is unsupported; their
   values are not stored. */
RtVoid RiDetail(RtBound bound);
RtVoid RiDetailRange(RtFloat minvis, RtFloat lowtran, RtFloat uptran, RtFloat maxvis);
/* RiGeometricApproximation only looks for a started renderer; both arguments are ignored. */
RtVoid RiGeometricApproximation(RtToken type, RtFloat value);
/* The accepted names "primitive", "lines", "points" and "sketch" become 0 to 3. An unknown name is
   reported and the previous value is passed on to the renderer again. */
RtVoid RiGeometricRepresentation(RtToken type);
RtVoid RiOrientation(RtToken orientation);
RtVoid RiReverseOrientation(void);
/* Any value other than 1 marks surfaces two-sided, so 2 and 0 both do. The raw value is also
   forwarded to the renderer. */
RtVoid RiSides(RtInt sides);
/* Recognised classes are radiosity, render, light, lightsource, shadow, invisible, dice,
   identifier, bound, displacementbound, trimcurve, limits, divisions, sides and tinygrids. Any
   other class name draws a RIE_BADTOKEN warning. */
RtVoid RiAttribute(RtToken name, ...);
/* A negative n, or a positive n with a null tokens or values array, is treated as zero pairs. Each
   known key's value is checked against the kind that key expects before it is applied. */
RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]);

/* Transformations. */
RtVoid RiIdentity(void);
RtVoid RiTransform(RtMatrix transform);
RtVoid RiConcatTransform(RtMatrix transform);
RtVoid RiPerspective(RtFloat fov);
RtVoid RiTranslate(RtFloat dx, RtFloat dy, RtFloat dz);
RtVoid RiRotate(RtFloat angle, RtFloat dx, RtFloat dy, RtFloat dz);
RtVoid RiScale(RtFloat sx, RtFloat sy, RtFloat sz);
RtVoid RiSkew(RtFloat angle, RtFloat dx1, RtFloat dy1, RtFloat dz1, RtFloat dx2, RtFloat dy2,
              RtFloat dz2);
RtVoid RiCoordinateSystem(RtToken space);
RtVoid RiCoordSysTransform(RtToken space);
RtPoint* RiTransformPoints(RtToken fromspace, RtToken tospace, RtInt n, RtPoint points[]);
RtVoid RiTransformBegin(void);
RtVoid RiTransformEnd(void);

/* Geometry. */
RtVoid RiPolygon(RtInt nverts, ...);
RtVoid RiPolygonV(RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiGeneralPolygon(RtInt nloops, RtInt nverts[], ...);
RtVoid RiGeneralPolygonV(RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                         RtPointer values[]);
RtVoid RiPointsPolygons(RtInt npolys, RtInt nverts[], RtInt verts[], ...);
RtVoid RiPointsPolygonsV(RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n, RtToken tokens[],
                         RtPointer values[]);
RtVoid RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], ...);
RtVoid RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[],
                                RtInt n, RtToken tokens[], RtPointer values[]);
/* Both steps are checked first, then the two matrices. On either failure nothing is stored. For
   example, ustep 0 is reported as RIE_RANGE and the current bases stay. */
RtVoid RiBasis(RtBasis ubasis, RtInt ustep, RtBasis vbasis, RtInt vstep);
RtVoid RiPatch(RtToken type, ...);
RtVoid RiPatchV(RtToken type, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiPatchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, ...);
RtVoid RiPatchMeshV(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, RtInt n,
                    RtToken tokens[], RtPointer values[]);
RtVoid RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                 RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, ...);
RtVoid RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                  RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                  RtToken tokens[], RtPointer values[]);
/* ncurves has nloops entries. order, n, amin and amax have one entry per curve, and knot holds
   order+n values for each curve in turn. For example, two curves of order 3 with 4 control points
   each need 14 knots, with the second curve starting at knot[7]. */
RtVoid RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat amin[],
                   RtFloat amax[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]);
RtVoid RiSphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...);
RtVoid RiSphereV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                 RtToken tokens[], RtPointer values[]);
RtVoid RiCone(RtFloat height, RtFloat radius, RtFloat thetamax, ...);
RtVoid RiConeV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
               RtPointer values[]);
RtVoid RiCylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...);
RtVoid RiCylinderV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                   RtToken tokens[], RtPointer values[]);
RtVoid RiHyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, ...);
RtVoid RiHyperboloidV(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n, RtToken tokens[],
                      RtPointer values[]);
RtVoid RiParaboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...);
RtVoid RiParaboloidV(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                     RtToken tokens[], RtPointer values[]);
RtVoid RiDisk(RtFloat height, RtFloat radius, RtFloat thetamax, ...);
RtVoid RiDiskV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
               RtPointer values[]);
RtVoid RiTorus(RtFloat majorrad, RtFloat minorrad, RtFloat phimin, RtFloat phimax, RtFloat thetamax,
               ...);
RtVoid RiTorusV(RtFloat majorrad, RtFloat minorrad, RtFloat phimin, RtFloat phimax,
                RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiCurves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, ...);
RtVoid RiCurvesV(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, RtInt n,
                 RtToken tokens[], RtPointer values[]);
RtVoid RiPoints(RtInt npoints, ...);
RtVoid RiPointsV(RtInt npoints, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiSubdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                         RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                         RtFloat floatargs[], ...);
RtVoid RiSubdivisionMeshV(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                          RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                          RtFloat floatargs[], RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiProcedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivfunc,
                    RtProcFreeFunc freefunc);
RtVoid RiProcDelayedReadArchive(RtPointer data, RtFloat detail);
RtVoid RiProcRunProgram(RtPointer data, RtFloat detail);
RtVoid RiProcDynamicLoad(RtPointer data, RtFloat detail);
RtVoid RiProcFree(RtPointer data);
RtVoid RiGeometry(RtToken type, ...);
RtVoid RiGeometryV(RtToken type, RtInt n, RtToken tokens[], RtPointer values[]);

/* Solids, retained objects and motion. */
RtVoid RiSolidBegin(RtToken operation);
RtVoid RiSolidEnd(void);
RtObjectHandle RiObjectBegin(void);
RtVoid RiObjectEnd(void);
RtVoid RiObjectInstance(RtObjectHandle handle);
/* RiColor, RiOpacity, RiBound, RiDetail and RiTrimCurve consult the motion-block check and return
   early when it says the call is ignored. */
RtVoid RiMotionBegin(RtInt n, ...);
RtVoid RiMotionBeginV(RtInt n, RtFloat times[]);
RtVoid RiMotionEnd(void);

/* Texture making. */
RtVoid RiMakeTexture(const char* picturename, const char* texturename, RtToken swrap, RtToken twrap,
                     RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...);
RtVoid RiMakeTextureV(const char* picturename, const char* texturename, RtToken swrap,
                      RtToken twrap, RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth,
                      RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiMakeBump(const char* picturename, const char* texturename, RtToken swrap, RtToken twrap,
                  RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...);
RtVoid RiMakeBumpV(const char* picturename, const char* texturename, RtToken swrap, RtToken twrap,
                   RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, RtInt n,
                   RtToken tokens[], RtPointer values[]);
RtVoid RiMakeLatLongEnvironment(const char* picturename, const char* texturename,
                                RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...);
RtVoid RiMakeLatLongEnvironmentV(const char* picturename, const char* texturename,
                                 RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, RtInt n,
                                 RtToken tokens[], RtPointer values[]);
RtVoid RiMakeCubeFaceEnvironment(const char* px, const char* nx, const char* py, const char* ny,
                                 const char* pz, const char* nz, const char* texturename,
                                 RtFloat fov, RtFilterFunc filterfunc, RtFloat swidth,
                                 RtFloat twidth, ...);
RtVoid RiMakeCubeFaceEnvironmentV(const char* px, const char* nx, const char* py, const char* ny,
                                  const char* pz, const char* nz, const char* texturename,
                                  RtFloat fov, RtFilterFunc filterfunc, RtFloat swidth,
                                  RtFloat twidth, RtInt n, RtToken tokens[], RtPointer values[]);
RtVoid RiMakeShadow(const char* picturename, const char* texturename, ...);
RtVoid RiMakeShadowV(const char* picturename, const char* texturename, RtInt n, RtToken tokens[],
                     RtPointer values[]);

/* Archives. */
RtVoid RiArchiveRecord(RtToken type, const char* format, ...);
RtVoid RiReadArchive(RtToken name, RtArchiveCallback callback, ...);
RtVoid RiReadArchiveV(RtToken name, RtArchiveCallback callback, RtInt n, RtToken tokens[],
                      RtPointer values[]);

/* Errors. */
RtVoid RiErrorHandler(RtErrorHandler handler);
RtVoid RiErrorIgnore(RtInt code, RtInt severity, const char* message);
RtVoid RiErrorPrint(RtInt code, RtInt severity, const char* message);
RtVoid RiErrorAbort(RtInt code, RtInt severity, const char* message);

#ifdef __cplusplus
}
#endif
