/*
 * Runs one compile from command line to exit status. runShadex fills compiler.options through
 * parseOptions, checks that the input file opens, finds cpp on PATH and runs it through runProgram
 * with the vector from preprocessorArguments, capturing at most MAX_SOURCE_BYTES of its output.
 * compileSource then registers globals and built-ins, parses that text, type-checks and simplifies
 * the root shader and hands it to the generator. The Compiler carries errorFlag, fatalExit and
 * rootShader between these phases.
 */
#include "shadex/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shadex/ast.h"
#include "shadex/builtins.h"
#include "shadex/parser.h"
#include "shadex/predefined.h"

extern char** environ;

namespace pavo::shadex {

namespace {

// Preprocessed text beyond this size is refused rather than scanned.
constexpr size_t MAX_SOURCE_BYTES = size_t{1} << 30;

}  // namespace

bool parseOptions(const std::vector<std::string>& args, CompilerOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options already read stay in the options, but runShadex prints the usage and returns 0
        // without compiling.
        if (arg == "-" || arg == "-help" || arg == "-h") {
            return true;
        }
        if (arg == "-o") {
            // A trailing "-o" with no name after it is ignored, and the output name stays as it
            // was.
            if (i + 1 < args.size()) {
                options.outputFileName = args[++i];
            }
        } else if (arg == "-crypt" || arg == "-encrypt") {
            options.scrambleOutput = true;
        } else if (arg == "-d") {
            options.sourceComments = true;
        } else if (arg == "-O" || arg == "-O2" || arg == "-sd" || arg == "-nosd") {
            // accepted for compatibility; nothing to do
        } else if (!arg.empty() && arg[0] == '-') {
            // Any other dash option, such as "-I../include" or "-DDEBUG=1", goes to cpp verbatim
            // and in command-line order.
            options.preprocessorOptions.push_back(arg);
        } else {
            // Each plain argument overwrites the last, so "a.sl b.sl" compiles only b.sl.
            options.inputFileName = arg;
        }
    }
    return false;
}

void printUsage(DiagnosticSink& sink) {
    sink.output(
        "shadex - Shading Language Compiler\n"
        "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n"
        "   Compiles one Shading Language source file into a compiled shader.\n"
        "   Options not listed below (-I, -D, -U, ...) are passed to the C preprocessor.\n"
        "Usage: shadex [options] file.sl\n"
        "   options:\n"
        "         [-o name]      Specify alternative output filename\n"
        "         [-encrypt]     Encrypt the .shadex file\n"
        "\n");
}

std::vector<std::string> preprocessorArguments(const CompilerOptions& options) {
    // The user's options follow the fixed ones. cpp applies -D and -U in command-line order, so a
    // user's "-UPAVO" removes the fixed definition.
    std::vector<std::string> argv = {"cpp", "-I.", "-DPI=3.14159265", "-DPAVO"};
    argv.insert(argv.end(), options.preprocessorOptions.begin(), options.preprocessorOptions.end());
    argv.push_back(options.inputFileName);
    return argv;
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to this list. A PATH that is set but empty yields one empty entry,
    // which is searched as the current directory.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The "<=" lets the segment after the last colon be read, including an empty one: "/bin:"
    // tries "/bin/cpp" and then "./cpp".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

PreprocessResult runProgram(const std::string& path, const std::vector<std::string>& argv) {
    PreprocessResult result;
    int fds[2];
    // If the pipe cannot be made, started stays false, which runShadex reports as a missing
    // preprocessor.
    if (pipe(fds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end, and both original descriptors
    // are closed so the child holds no extra reference to either end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, or read would never see end-of-file once
    // the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    result.started = true;

    char buffer[8192];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // The limit is checked before appending, so output never grows past MAX_SOURCE_BYTES: a
        // chunk that would cross it is dropped, not partly kept.
        if (result.output.size() + static_cast<size_t>(n) > MAX_SOURCE_BYTES) {
            result.tooLarge = true;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);  // a preprocessor still writing now gets a broken pipe and ends

    int status = 0;
    // waitpid is retried on EINTR. Any other failure returns with exitStatus still -1, so the run
    // counts as a preprocessor failure, as does a child killed by a signal.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int compileSource(Compiler& compiler, std::string_view preprocessed, CodeGenerator generator) {
    // Globals and built-ins must be in the tables before parsing, since the parser resolves names
    // and type-checks function definitions as it reads.
    registerPredefinedGlobals(compiler);
    registerBuiltinFunctions(compiler);

    int parseResult = parseSource(compiler, preprocessed);
    // A fatalExit set during parsing wins over the parse result and becomes the exit status as it
    // stands.
    if (compiler.fatalExit) {
        return *compiler.fatalExit;
    }
    if (parseResult != 0) {
        // A syntax error fails the compile even after a complete shader definition: the rest of
        // the file was never read.
        if (!compiler.rootShader) {
            compiler.sink().error("No code generated\n");
        }
        compiler.errorFlag = 1;
        return 1;
    }
    // Errors reported during a parse that still accepted the whole text fail the compile here,
    // before the shader is type-checked.
    if (compiler.errorFlag) {
        return 1;
    }
    if (compiler.rootShader) {
        compiler.rootShader->typecheck(compiler, 0);
        if (compiler.fatalExit) {
            return *compiler.fatalExit;
        }
        if (compiler.errorFlag) {
            return 1;
        }
        // simplify may return a different node, which replaces the root that the generator reads.
        compiler.rootShader = static_cast<ShaderDefNode*>(compiler.rootShader->simplify(compiler));
        if (!compiler.errorFlag) {
            if (generator) {
                if (generator(compiler) == -1) {
                    compiler.errorFlag = 1;
                }
            } else {
                compiler.sink().error("No code generated\n");
                compiler.errorFlag = 1;
            }
        }
    } else {
        compiler.sink().error("No code generated\n");
        compiler.errorFlag = 1;
    }
    return compiler.errorFlag;
}

int runShadex(const std::vector<std::string>& args, DiagnosticSink& sink, CodeGenerator generator) {
    Compiler compiler(sink);
    if (parseOptions(args, compiler.options)) {
        printUsage(sink);
        return 0;
    }
    const CompilerOptions& options = compiler.options;
    // With no input file the usage is printed and -1 is returned, which the process exit status
    // shows as 255.
    if (options.inputFileName.empty()) {
        printUsage(sink);
        return -1;
    }
    // The file is only opened and closed again to prove that it can be read; cpp reads it itself.
    if (FILE* probe = std::fopen(options.inputFileName.c_str(), "r")) {
        std::fclose(probe);
    } else {
        sink.error("shadex error: File \"" + options.inputFileName + "\" not found.\n");
        return -1;
    }
    std::optional<std::string> cpp = findOnPath("cpp");
    if (!cpp) {
        sink.error("problem finding a valid C preprocessor (cpp.exe) in your path\n");
        return -1;
    }
    PreprocessResult pre = runProgram(*cpp, preprocessorArguments(options));
    if (!pre.started) {
        sink.error("problem finding a valid C preprocessor (cpp.exe) in your path\n");
        return -1;
    }
    if (pre.tooLarge) {
        sink.error("shadex error: preprocessed source of \"" + options.inputFileName +
                   "\" is too large\n");
        return 1;
    }
    if (pre.exitStatus != 0) {
        sink.error("shadex error: the C preprocessor failed on \"" + options.inputFileName +
                   "\"; no code generated\n");
        return 1;
    }
    return compileSource(compiler, pre.output, generator);
}

}  // namespace pavo::shadex
