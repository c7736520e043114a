/*
 * Looks up each named compiled shader and reads it through the shading library's reader, with an
 * InfoReader collecting the callbacks. It then prints the shader's kind word, its name and each
 * parameter with storage, type, array size and default value. Failures go to the error stream and
 * set the exit status of runShadeinfo, which keeps going after a failed name. Outcomes are judged
 * from the collected state: a missing kind code means the shader counts as not found, unless the
 * file looks scrambled.
 */
#include "shadeinfo/shadeinfo.h"

#include <cstdlib>
#include <fstream>

#include "frontend/ri.h"
#include "shading/loader.h"
#include "shading/shader_file.h"

namespace pavo::shadeinfo {

namespace {

const char* SUFFIX = ".shadex";

// Unlisted codes print as unknown rather than failing.
const char* typeWord(int type) {
    switch (type) {
        case 1:
            return "float";
        case 2:
            return "point";
        case 3:
            return "color";
        case 4:
            return "string";
        case 6:
            return "vector";
        case 7:
            return "normal";
        case 9:
            return "matrix";
        default:
            return "unknown";
    }
}

const char* kindWord(int kind) {
    static const char* KINDS[] = {"surface",      "light",          "volume",
                                  "displacement", "transformation", "imager"};
    // Codes 0 to 5 index KINDS; anything else, including the -1 left when no kind was reported,
    // prints as unknown.
    return kind >= 0 && kind < 6 ? KINDS[kind] : "unknown";
}

class InfoReader : public shading::ShaderFileCallbacks {
  public:
    void kind(int shaderType, const std::string&) override { kindCode = shaderType; }
    void declaration(const shading::ShaderDeclaration& d) override {
        if (d.isParam) {
            params.push_back(d);
        }
    }
    void header(int, int, int) override { sawVersion = true; }
    void report(int code, int, const std::string& message) override {
        // The version messages (newer version, foreign tag) stand as the reader words them;
        // the rest are section errors.
        (code == RIE_BADFILE ? versionMessages : messages).push_back(message);
    }

    // Stays -1 until the reader reports a kind; printShaderInfo uses this to tell apart a shader
    // that was never recognised.
    int kindCode = -1;
    bool sawVersion = false;
    std::vector<shading::ShaderDeclaration> params;
    std::vector<std::string> messages;
    std::vector<std::string> versionMessages;
};

// Pads a short value list by repeating its last value, or 0 when it is empty: values {1, 2} with
// count 3 print 1 2 2.
void printNumbers(std::ostream& out, const std::vector<float>& v, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out << (i ? " " : "") << double(i < v.size() ? v[i] : (v.empty() ? 0.0f : v.back()));
    }
}

bool looksScrambled(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // Prefix tests: if either of the first two lines starts with encrypted, the file counts as
    // scrambled.
    return first.rfind("encrypted", 0) == 0 || second.rfind("encrypted", 0) == 0;
}

}  // namespace

void printUsage(std::ostream& err) {
    err << "shadeinfo - Give info on compiled shader file (.shadex)\n"
           "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n"
           "Copyright the Pavonis authors.\n"
           "\n"
           "This program prints the kind, name and parameters of compiled shaders.\n"
           "Shaders are searched in the current directory and along SHADERS.\n"
           "It comes with no warranty.\n"
           "\n"
           "Usage: shadeinfo <shadername>\n"
           "\n";
    err.flush();
}

bool printShaderInfo(const std::string& given, std::ostream& out, std::ostream& err) {
    std::string name = given;
    size_t sl = std::string(SUFFIX).size();
    // Strips the suffix only when something precedes it, so an argument that is just the suffix is
    // looked up with the suffix appended again.
    if (name.size() > sl && name.compare(name.size() - sl, sl, SUFFIX) == 0) {
        name.resize(name.size() - sl);
    }
    // SHADERS may be unset, in which case a null search path is passed.
    std::string path = shading::findShaderFile(name + SUFFIX, std::getenv("SHADERS"));
    if (path.empty()) {
        err << "shadeinfo: Could not find shader \"" << name << "\"\n";
        return false;
    }
    InfoReader info;
    bool read = shading::readShaderFile(path, path, info);
    // Version messages are printed first and without prefix, whether or not the read succeeded.
    for (const std::string& m : info.versionMessages) {
        err << m;
    }
    if (!read || info.kindCode < 0) {
        // The scrambled check wins over every other diagnosis.
        if (looksScrambled(path)) {
            err << "shadeinfo: Shader \"" << name
                << "\" is scrambled and could not be read with the current key\n";
        } else if (info.kindCode < 0) {
            // A newer version or an unknown kind word: the shader counts as not found.
            err << "shadeinfo: Could not find shader \"" << name << "\"\n";
        } else {
            for (const std::string& m : info.messages) {
                err << "shadeinfo: " << m << "\n";
            }
            err << "shadeinfo: Could not read shader \"" << name << "\"\n";
        }
        return false;
    }
    out << kindWord(info.kindCode) << " \"" << name << "\"\n";
    for (const shading::ShaderDeclaration& d : info.params) {
        // Storage code 3 prints as varying; every other code prints as uniform.
        out << "    \"" << d.name << "\" \"" << (d.storage == 3 ? "varying" : "uniform") << " "
            << typeWord(d.type);
        if (d.count > 1) {
            out << "[" << d.count << "]";
        }
        out << "\"\n\t\tDefault value: ";
        switch (d.type) {
            case 2:
            case 6:
            case 7:
            case 3:
                // Points, vectors and normals print an empty space string and colors print rgb,
                // each followed by three numbers.
                out << "\"" << (d.type == 3 ? "rgb" : "") << "\" [";
                printNumbers(out, d.values, 3);
                out << "]\n";
                break;
            case 1:
                printNumbers(out, d.values, 1);
                out << "\n";
                break;
            case 4:
                out << "\"" << d.text << "\"\n";
                break;
            case 9: {
                // A matrix written as one number is that number times the identity.
                std::vector<float> m = d.values;
                // Example: a single 2 becomes sixteen values with 2 at indices 0, 5, 10 and 15;
                // any other short list is padded with zeros when printed.
                if (m.size() == 1) {
                    float x = m[0];
                    m.assign(16, 0.0f);
                    m[0] = m[5] = m[10] = m[15] = x;
                }
                out << "[ ";
                for (size_t i = 0; i < 16; ++i) {
                    out << double(i < m.size() ? m[i] : 0.0f) << " ";
                }
                out << "]\n";
                break;
            }
            default:
                out << "\n";
                break;
        }
    }
    out << "\n";
    out.flush();
    return true;
}

int runShadeinfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        printUsage(err);
        return 0;
    }
    int status = 0;
    for (const std::string& a : args) {
        // A help flag prints usage and stops, ignoring later arguments but keeping the status of
        // earlier ones.
        if (a == "-" || a == "-help" || a == "-h") {
            printUsage(err);
            return status;
        }
        if (!printShaderInfo(a, out, err)) {
            status = 1;
        }
    }
    return status;
}

}  // namespace pavo::shadeinfo
