// Every built-in with each of its argument types and every operator with each operand type:
// what the compiler accepts, the renderer's reader loads without a complaint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen_util.h"
#include "shading/loader.h"
#include "shading/optable.h"
#include "support/error_recorder.h"

namespace pavo::shadex {
namespace {

// Initialised variables and arrays of every type, so each call or operator can be tried on any
// operand type. The statements refer to them as f, p, v, n, c, str, m and their companions.
const char* DECLS =
    "float f = 0.5, g = 2, fa[3] = {1, 2, 3}; point p = 1, q = 2, pa[4] = {1, 2, 3, 4};\n"
    "vector v = 1, w = 2; normal n = 1; color c = 1, d = 2, ca[4] = {1, 2, 3, 4};\n"
    "string str = \"a\", sa[2] = {\"x\", \"y\"}; matrix m = 1, mm = 2;\n";

// Compiles the statements inside a surface with variables of every type, then loads the result.
// Returns "" on success, else the first complaint.
std::string compileAndLoad(const std::string& statements, const std::string& tag) {
    // Static, so every loaded shader in the process gets a distinct name (conformance_1,
    // conformance_2, …) across all tests.
    static int counter = 0;
    std::string source = "surface conf() {\n" + std::string(DECLS) + statements + "\n}\n";
    testing::CompiledText r = testing::compileToText(source);
    if (r.status != 0) {
        return "compile: " + r.errors;
    }
    // The recorder exists before the load so it can count what loadShaderFromText reports. A null
    // prototype or any recorded complaint fails, and the compiled text is appended to help
    // diagnose the failure.
    testsupport::ErrorRecorder recorder;
    std::string name = "conformance_" + std::to_string(++counter);
    shading::ShaderPrototype* proto = shading::loadShaderFromText(name.c_str(), r.text, tag);
    if (!proto || recorder.count() > 0) {
        return "load: " + recorder.summary() + "\n" + r.text;
    }
    return "";
}

// Each entry compiles and loads as one unit, and many entries try several forms of a built-in at
// once. The statement itself is passed as the tag.
TEST(Conformance, BuiltinsLoad) {
    const char* CALLS[] = {
        "p = faceforward(n, v);",
        "v = faceforward(v, p, n);",
        "v = normalize(p);",
        "c = ambient();",
        "c = diffuse(n);",
        "c = specular(n, v, f);",
        "c = phong(n, v, f);",
        "f = step(f, g);",
        "f = smoothstep(0, 1, f);",
        "f = xcomp(p) + ycomp(v) + zcomp(n);",
        "f = comp(p, 1) + comp(c, 2);",
        "f = mix(f, g, 0.5);",
        "p = mix(p, q, f);",
        "c = mix(c, d, f);",
        "f = mod(f, g);",
        "f = abs(f) + sign(g);",
        "f = pow(f, g);",
        "f = exp(f);",
        "f = log(f);",
        "f = log(f, g);",
        "f = sqrt(f) + inversesqrt(g);",
        "f = floor(f) + ceil(g) + round(f);",
        "f = sin(f) + cos(f) + tan(f);",
        "f = asin(f) + acos(f);",
        "f = atan(f);",
        "f = atan(f, g);",
        "f = noise(f); f = noise(p); f = noise(f, g); f = noise(p, f);",
        "p = noise(f); v = noise(p); c = noise(f, g); c = noise(p, f);",
        "f = pnoise(f, g); f = pnoise(p, q); f = pnoise(f, g, f, g); f = pnoise(p, f, q, f);",
        "c = pnoise(f, g); p = pnoise(p, q);",
        "f = cellnoise(f); f = cellnoise(p); c = cellnoise(f, g); p = cellnoise(p, f);",
        "f = spline(f, 1, 2, 3, 4); c = spline(f, c, d, c, d); p = spline(f, p, q, p, q);",
        "f = spline(\"catmull-rom\", f, 1, 2, 3, 4); c = spline(\"bezier\", f, c, d, c, d);",
        "f = spline(f, fa); p = spline(f, pa); f = spline(\"linear\", f, fa);",
        "p = spline(\"linear\", f, pa); c = spline(f, ca);",
        "f = random(); c = random(); p = random();",
        "f = clamp(f, 0, 1); p = clamp(p, q, p); c = clamp(c, d, c);",
        "f = min(f, g, 1); f = max(f, g); p = min(p, q); c = max(c, d, c);",
        "f = area(p) + depth(p) + length(v) + distance(p, q);",
        "n = calculatenormal(p);",
        "f = Du(f) + Dv(f) + Du(s) + Dv(t) + Du(t) + Dv(s); v = Du(p); v = Dv(p);",
        "f = Deriv(f, g); p = Deriv(p, f); c = Deriv(c, f);",
        "v = reflect(v, n);",
        "v = refract(v, n, f);",
        "c = trace(p, v);",
        "fresnel(v, n, f, f, g);",
        "fresnel(v, n, f, f, g, v, w);",
        "setxcomp(p, f); setycomp(v, f); setzcomp(n, f);",
        "setcomp(p, 1, f); setcomp(c, 0, f);",
        "p = transform(\"world\", p); v = vtransform(\"world\", \"object\", v);",
        "n = ntransform(m, n); p = transform(m, p); v = vtransform(\"camera\", v);",
        "n = ntransform(\"object\", \"world\", n); p = transform(\"object\", \"camera\", p);",
        "c = ctransform(\"hsv\", c); c = ctransform(\"hsv\", \"rgb\", c);",
        "f = radians(f) + degrees(f);",
        "printf(\"%f %p %c %s\", f, p, c, str);",
        "f = ptlined(p, q, p);",
        "p = rotate(p, f, p, q);",
        "m = rotate(m, f, v);",
        "f = filterstep(f, g); f = filterstep(f, g, f); f = filterstep(f, g, \"width\", 2);",
        "f = lightsource(\"a\", f) + surface(\"a\", c) + displacement(\"a\", p);",
        "f = atmosphere(\"a\", f) + incident(\"a\", f) + opposite(\"a\", f);",
        "f = attribute(\"a\", f) + option(\"a\", m) + rendererinfo(\"a\", str);",
        "f = textureinfo(\"a\", \"b\", fa);",
        "str = concat(str, \"b\", str);",
        "str = format(\"%f\", f);",
        "f = match(str, \"a\");",
        "f = determinant(m);",
        "c = visibility(p, q);",
        "f = rayhittest(p, v, q, w);",
        "f = fulltrace(p, v, c, f, q, w, v, n);",
        "f = raylevel() + isshadowray();",
        "f = texture(\"t.tx\", s, t); c = texture(\"t.tx\"[1], s, t, \"blur\", 0.1);",
        "f = texture(\"t.tx\", 0, 0, 1, 0, 0, 1, 1, 1, \"filter\", \"gaussian\");",
        "c = environment(\"e.tx\", v); f = environment(\"e.tx\", v, v, v, v);",
        "f = shadow(\"s.tx\", p); f = shadow(\"s.tx\", p, p, p, p, \"samples\", 4);",
        "f = bump(\"b.tx\", s, t);",
    };
    for (const char* call : CALLS) {
        EXPECT_EQ(compileAndLoad(call, call), "") << call;
    }
}

// Tries every ordered pair of the nine operand forms under each of the 14 operators, in two
// contexts: compared with 0 inside an if, and assigned to c. That makes 14 × 9 × 9 × 2 = 2268
// compiles. The compiler may refuse a form as long as it prints a shadex diagnostic, but anything
// it compiles must load.
TEST(Conformance, OperatorsLoadOrAreRejected) {
    const char* VARS[] = {"f", "p", "v", "n", "c", "m", "str", "1", "(1, 2, 3)"};
    const char* OPS[] = {"+", "-",  "*",  "/",  "^",  ".",  "<",
                         ">", "<=", ">=", "==", "!=", "&&", "||"};
    int accepted = 0;
    for (const char* op : OPS) {
        for (const char* a : VARS) {
            for (const char* b : VARS) {
                // The result is discarded through a cast-free expression statement form.
                std::string text = std::string("if ((") + a + " " + op + " " + b + ") != 0) f = 1;";
                std::string plain = std::string("c = ") + a + " " + op + " " + b + ";";
                for (const std::string& s : {text, plain}) {
                    std::string r = compileAndLoad(s, s);
                    // rfind with position 0 is a prefix test, so only compiler refusals reach this
                    // branch; load complaints fall through to the EXPECT below.
                    if (r.rfind("compile: ", 0) == 0) {
                        // Refused by the compiler with a diagnostic: fine, never a crash.
                        EXPECT_NE(r.find("shadex"), std::string::npos) << s << "\n" << r;
                        continue;
                    }
                    EXPECT_EQ(r, "") << s;
                    ++accepted;
                }
            }
        }
    }
    // Requiring more than 100 accepted forms keeps a compiler that refused nearly everything from
    // passing.
    EXPECT_GT(accepted, 100);
    // Unary operators, the ternary, space-qualified constructors, compound and chained assignment
    // and array elements all have to compile and load.
    for (const char* s : {"f = -f; p = -p; c = -c;", "if (!(f < g)) f = 1;", "f = f < g ? f : g;",
                          "p = (f, g, 1); c = color \"hsv\" (f, 1, 1);",
                          "p = point \"object\" (1, 2, 3); v = vector \"world\" v;",
                          "c = color \"xyz\" c + color \"yiq\" (1, 1, 1);",
                          "m = matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);",
                          "f += 1; f -= g; f *= 2; f /= g; p += 1; p *= f; c -= d; c /= 2;",
                          "fa[1] = f; fa[f] += 2; pa[2] *= 2; p = pa[1]; ca[0] = 1;",
                          "f = g = 3; p = q = v;", "m = mm; str = \"b\"; sa[1] = str;"}) {
        EXPECT_EQ(compileAndLoad(s, s), "") << s;
    }
}

// These calls must fail to compile, and the diagnostics must name an operation the shading engine
// lacks.
TEST(Conformance, OperationsTheEngineLacksAreRefused) {
    for (const char* s : {"c = specularbrdf(v, n, v, f);", "f = Dtime(f);"}) {
        testing::CompiledText r =
            testing::compileToText(std::string("surface x() {\n") + DECLS + s + "\n}\n");
        EXPECT_NE(r.status, 0) << s;
        EXPECT_NE(r.errors.find("operation not available in the shading engine:"),
                  std::string::npos)
            << r.errors;
    }
}

}  // namespace
}  // namespace pavo::shadex
