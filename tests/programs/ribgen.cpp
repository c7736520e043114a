// The helper program that RunProgram procedurals start in the end-to-end tests. It reads one
// request line, "<detail> <count> <x0> <y> <z> <step> <radius>", and answers with a row of
// <count> spheres of <radius> from (x0, y, z) in steps of <step> along x, as RIB on its
// standard output, ended by the byte 0377 that closes one answer.
#include <cstdio>

int main() {
    double detail, x0, y, z, step, radius;
    int count;
    if (std::scanf("%lf %d %lf %lf %lf %lf %lf", &detail, &count, &x0, &y, &z, &step, &radius) !=
            7 ||
        count < 0 || count > 100000) {
        std::fprintf(stderr, "ribgen: expected \"detail count x0 y z step radius\"\n");
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        std::printf("AttributeBegin\nTranslate %g %g %g\nSphere %g %g %g 360\nAttributeEnd\n",
                    x0 + i * step, y, z, radius, -radius, radius);
    }
    std::putchar(0377);
    return 0;
}
