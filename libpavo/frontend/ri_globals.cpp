// Storage of the standard tokens and basis tables declared in ri.h.
#include "frontend/ri.h"

extern "C" {

// Every token is a plain char pointer to a string literal. They are declared inside extern "C" so
// C programs link to the same unmangled names that ri.h declares.
RtToken RI_FRAMEBUFFER = "framebuffer", RI_FILE = "file", RI_RGB = "rgb", RI_RGBA = "rgba",
        RI_RGBZ = "rgbz", RI_RGBAZ = "rgbaz", RI_A = "a", RI_Z = "z", RI_AZ = "az";
RtToken RI_PERSPECTIVE = "perspective", RI_ORTHOGRAPHIC = "orthographic", RI_HIDDEN = "hidden",
        RI_PAINT = "paint", RI_CONSTANT = "constant", RI_SMOOTH = "smooth";
RtToken RI_FLATNESS = "flatness", RI_FOV = "fov";
RtToken RI_AMBIENTLIGHT = "ambientlight", RI_POINTLIGHT = "pointlight",
        RI_DISTANTLIGHT = "distantlight", RI_SPOTLIGHT = "spotlight";
RtToken RI_INTENSITY = "intensity", RI_LIGHTCOLOR = "lightcolor", RI_FROM = "from", RI_TO = "to",
        RI_CONEANGLE = "coneangle", RI_CONEDELTAANGLE = "conedeltaangle";
RtToken RI_BEAMDISTRIBUTION = "beamdistribution";
RtToken RI_MATTE = "matte", RI_METAL = "metal", RI_SHINYMETAL = "shinymetal",
        RI_PLASTIC = "plastic", RI_PAINTEDPLASTIC = "paintedplastic";
RtToken RI_KA = "Ka", RI_KD = "Kd", RI_KS = "Ks", RI_ROUGHNESS = "roughness", RI_KR = "Kr",
        RI_TEXTURENAME = "texturename", RI_SPECULARCOLOR = "specularcolor";
RtToken RI_DEPTHCUE = "depthcue", RI_FOG = "fog", RI_BUMPY = "bumpy";
RtToken RI_MINDISTANCE = "mindistance", RI_MAXDISTANCE = "maxdistance",
        RI_BACKGROUND = "background", RI_DISTANCE = "distance", RI_AMPLITUDE = "amplitude";
RtToken RI_RASTER = "raster", RI_SCREEN = "screen", RI_CAMERA = "camera", RI_WORLD = "world",
        RI_OBJECT = "object", RI_NDC = "NDC", RI_EYE = "eye", RI_CURRENT = "current";
RtToken RI_SHADER = "shader";
RtToken RI_INSIDE = "inside", RI_OUTSIDE = "outside", RI_LH = "lh", RI_RH = "rh";
// Several names are upper or mixed case, such as "P", "Cs" and "NDC". The token's value is the
// text itself, so each string must stay exactly as written.
RtToken RI_P = "P", RI_PZ = "Pz", RI_PW = "Pw", RI_N = "N", RI_NP = "Np", RI_CS = "Cs",
        RI_OS = "Os", RI_S = "s", RI_T = "t", RI_ST = "st";
RtToken RI_WIDTH = "width", RI_CONSTANTWIDTH = "constantwidth", RI_NONDIFFUSE = "__nondiffuse",
        RI_NONSPECULAR = "__nonspecular";
RtToken RI_BILINEAR = "bilinear", RI_BICUBIC = "bicubic", RI_LINEAR = "linear", RI_CUBIC = "cubic";
RtToken RI_PRIMITIVE = "primitive", RI_INTERSECTION = "intersection", RI_UNION = "union",
        RI_DIFFERENCE = "difference";
RtToken RI_PERIODIC = "periodic", RI_NONPERIODIC = "nonperiodic", RI_CLAMP = "clamp",
        RI_BLACK = "black";
RtToken RI_IGNORE = "ignore", RI_PRINT = "print", RI_ABORT = "abort", RI_HANDLER = "handler";
RtToken RI_COMMENT = "comment", RI_STRUCTURE = "structure", RI_VERBATIM = "verbatim";
RtToken RI_IDENTIFIER = "identifier", RI_NAME = "name", RI_SHADINGGROUP = "shadinggroup";
// Two names carry a hyphen: "catmull-clark" here and "catmull-rom" below. Identifiers cannot hold
// a hyphen, so the C names drop it.
RtToken RI_CATMULLCLARK = "catmull-clark", RI_HOLE = "hole", RI_CREASE = "crease",
        RI_CORNER = "corner", RI_INTERPOLATEBOUNDARY = "interpolateboundary";
RtToken RI_BOX = "box", RI_CATMULLROM = "catmull-rom", RI_GAUSSIAN = "gaussian",
        RI_TRIANGLE = "triangle", RI_SINC = "sinc", RI_FILTER = "filter";
RtToken RI_SWIDTH = "swidth", RI_TWIDTH = "twidth", RI_FILL = "fill", RI_FIDELITY = "fidelity",
        RI_SAMPLES = "samples", RI_BLUR = "blur", RI_SBLUR = "sblur";
RtToken RI_TBLUR = "tblur", RI_BIAS = "bias", RI_LERP = "lerp", RI_GAPBIAS = "gapbias",
        RI_SOURCE = "source";

// Each RtBasis is four rows of four floats. With the power row [t³, t², t, 1] on the left, t = 0
// picks the last row, so the Bezier row {1, 0, 0, 0} gives exactly the first control point.
RtBasis RiBezierBasis = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
// Every entry is written over 6. The last row {1/6, 4/6, 1/6, 0} sums to 1, so at t = 0 the curve
// is a weighted mean of the first three control points rather than passing through any one of
// them.
RtBasis RiBSplineBasis = {{-1.0f / 6, 3.0f / 6, -3.0f / 6, 1.0f / 6},
                          {3.0f / 6, -6.0f / 6, 3.0f / 6, 0},
                          {-3.0f / 6, 0, 3.0f / 6, 0},
                          {1.0f / 6, 4.0f / 6, 1.0f / 6, 0}};
// The last row {0, 1, 0, 0} makes t = 0 land on the second control point. The halves appear
// because every entry is the integer matrix {-1,3,-3,1},{2,-5,4,-1},{-1,0,1,0},{0,2,0,0} divided
// by 2.
RtBasis RiCatmullRomBasis = {
    {-0.5f, 1.5f, -1.5f, 0.5f}, {1.0f, -2.5f, 2.0f, -0.5f}, {-0.5f, 0, 0.5f, 0}, {0, 1.0f, 0, 0}};
// At t = 1 the power row is all ones, so the result is each column's sum: 0, 0, 1, 0. That selects
// the third control value, while t = 0 selects the first.
RtBasis RiHermiteBasis = {{2, 1, -2, 1}, {-3, -2, 3, -1}, {0, 1, 0, 0}, {1, 0, 0, 0}};
// The identity matrix makes the control values the polynomial coefficients themselves, in t³, t²,
// t, 1 order.
RtBasis RiPowerBasis = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
}
