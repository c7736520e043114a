// Driver: command line, the preprocessor's argument vector, and whole runs of the real program
// (exit codes, messages, and file names and options that a shell would misread).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shadex/driver.h"
#include "shadex/shadex_util.h"

namespace pavo::shadex {
namespace {

namespace fs = std::filesystem;

// Each case starts from a fresh CompilerOptions and checks the returned usage flag along with
// every parsed field. "lastFileWins" shows that a later file name replaces an earlier one.
// "helpStops" shows that parsing ends at -h, so x.sl is never stored. A trailing "-o" with no name
// after it leaves the output unset. "-encrypt" sets scrambleOutput and "-d" sets sourceComments.
// -D, -I and -U are kept in the order given, even when they come after the file name.
TEST(Driver, ParseOptions) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool usage;
        std::string input;
        std::optional<std::string> output;
        bool scramble;
        bool comments;
        std::vector<std::string> pre;
    } CASES[] = {
        {"plain", {"x.sl"}, false, "x.sl", std::nullopt, false, false, {}},
        {"lastFileWins", {"a.sl", "b.sl"}, false, "b.sl", std::nullopt, false, false, {}},
        {"helpStops", {"-h", "x.sl"}, true, "", std::nullopt, false, false, {}},
        {"help", {"-help"}, true, "", std::nullopt, false, false, {}},
        {"dash", {"-"}, true, "", std::nullopt, false, false, {}},
        {"output", {"-o", "out.shadex", "x.sl"}, false, "x.sl", "out.shadex", false, false, {}},
        {"outputLast", {"x.sl", "-o"}, false, "x.sl", std::nullopt, false, false, {}},
        {"encrypt", {"-encrypt", "-d", "x.sl"}, false, "x.sl", std::nullopt, true, true, {}},
        {"crypt", {"-crypt", "x.sl"}, false, "x.sl", std::nullopt, true, false, {}},
        {"ignored",
         {"-O", "-O2", "-sd", "-nosd", "x.sl"},
         false,
         "x.sl",
         std::nullopt,
         false,
         false,
         {}},
        {"preprocessor",
         {"-DFOO=1", "-Iinc", "-UBAR", "x.sl", "-Dlate"},
         false,
         "x.sl",
         std::nullopt,
         false,
         false,
         {"-DFOO=1", "-Iinc", "-UBAR", "-Dlate"}},
    };
    // A new CompilerOptions per case keeps one case's fields from leaking into the next.
    for (const auto& tc : CASES) {
        CompilerOptions options;
        EXPECT_EQ(parseOptions(tc.args, options), tc.usage) << tc.name;
        EXPECT_EQ(options.inputFileName, tc.input) << tc.name;
        EXPECT_EQ(options.outputFileName, tc.output) << tc.name;
        EXPECT_EQ(options.scrambleOutput, tc.scramble) << tc.name;
        EXPECT_EQ(options.sourceComments, tc.comments) << tc.name;
        EXPECT_EQ(options.preprocessorOptions, tc.pre) << tc.name;
    }
}

// preprocessorArguments starts with "cpp" and three fixed options, then adds the user's options in
// order and the input name last. Entries that hold blanks or shell characters stay single
// elements; they are not split or quoted.
TEST(Driver, PreprocessorArgumentVector) {
    CompilerOptions options;
    parseOptions({"-DFOO=1", "-Iinc dir", "my file;rm -rf x.sl"}, options);
    std::vector<std::string> expected = {"cpp",     "-I.",       "-DPI=3.14159265",    "-DPAVO",
                                         "-DFOO=1", "-Iinc dir", "my file;rm -rf x.sl"};
    // Equality on the whole vector also checks that nothing extra is added.
    EXPECT_EQ(preprocessorArguments(options), expected);
}

// With no arguments runShadex writes the usage text to sink.outputs and returns -1. rfind with
// position 0 matches only at the start, so the first check is a prefix test.
TEST(Driver, UsageText) {
    StringSink sink;
    EXPECT_EQ(runShadex({}, sink), -1);
    const std::string& text = sink.outputs;
    EXPECT_EQ(text.rfind("shadex - Shading Language Compiler\n"
                         "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n",
                         0),
              0u);
    EXPECT_NE(text.find("Usage: shadex [options] file.sl\n"
                        "   options:\n"
                        "         [-o name]      Specify alternative output filename\n"
                        "         [-encrypt]     Encrypt the .shadex file\n"
                        "\n"),
              std::string::npos);
    // -h returns 0 rather than -1, yet must print exactly the same text as the no-argument case.
    StringSink help;
    EXPECT_EQ(runShadex({"-h", "x.sl"}, help), 0);
    EXPECT_EQ(help.outputs, text);
}

// A missing input goes to sink.errors, quoted as it was given, and returns -1.
TEST(Driver, MissingInputFile) {
    StringSink sink;
    EXPECT_EQ(runShadex({"/nonexistent/dir/x.sl"}, sink), -1);
    EXPECT_EQ(sink.errors, "shadex error: File \"/nonexistent/dir/x.sl\" not found.\n");
}

// The first check relies on cpp being installed on the PATH of the machine running the tests.
TEST(Driver, FindOnPath) {
    EXPECT_TRUE(findOnPath("cpp").has_value());
    EXPECT_FALSE(findOnPath("no-such-program-anywhere").has_value());
}

// A scratch directory per test, removed afterwards.
class ShadexRun : public ::testing::Test {
  protected:
    // The process id and the test name keep parallel runs and separate tests out of each other's
    // directories. remove_all clears anything left behind by an earlier run that crashed.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("shadex_test_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Parent directories are created so that names such as "inc dir/defs.h" work. The temporary
    // ofstream is flushed and closed at the end of the statement, before the program runs.
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name) << text;
    }

    using Result = testing::ProgramResult;

    // path is passed straight to runShadexProgram; NoPreprocessorOnPath uses it to point at an
    // empty directory.
    Result run(const std::vector<std::string>& args, const char* path = nullptr) {
        return testing::runShadexProgram(dir_, args, path);
    }

    fs::path dir_;
};

constexpr const char* GOOD = "surface good() { Ci = Cs * PI; }\n";

// The -1 that runShadex returns for usage and missing files appears as 255 here, because a process
// exit status keeps only its low 8 bits.
TEST_F(ShadexRun, ExitCodes) {
    write("good.sl", GOOD);
    write("typo.sl", "surface typo() {\n  float f = Cs;\n}\n");
    write("syntax.sl", "surface syntax() {\n  Ci = 1\n}\n");
    write("funcs.sl", "float f(float x) { return x; }\n");
    write("two.sl", "surface a() { }\nsurface b() { }\n");

    Result none = run({});
    EXPECT_EQ(none.status, 255);
    EXPECT_NE(none.out.find("Usage: shadex [options] file.sl"), std::string::npos);

    Result help = run({"-h", "good.sl"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, none.out);

    Result missing = run({"absent.sl"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.err, "shadex error: File \"absent.sl\" not found.\n");

    // A correct shader is compiled into a file named after the shader.
    Result good = run({"good.sl"});
    // The output file takes the shader's name, so good.sl gives good.shadex.
    EXPECT_EQ(good.out, "Compiling good\n");
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(good.status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "good.shadex"));

    // Type errors use a different format from parse errors: "type Error" and no comma before
    // "line".
    Result typo = run({"typo.sl"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.err,
              "shadex type Error: \"typo.sl\" line 2: type mismatch on assignment to f\n");

    Result syntax = run({"syntax.sl"});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.err, "shadex Error: \"syntax.sl\", line 3: parse error\nNo code generated\n");

    Result funcs = run({"funcs.sl"});
    EXPECT_EQ(funcs.status, 1);
    // A file with functions and no shader fails with status 1 but prints no parse error.
    EXPECT_EQ(funcs.err, "No code generated\n");

    Result two = run({"two.sl"});
    EXPECT_EQ(two.status, 1);
    // The second-shader message goes to stdout, after the first shader's "Compiling" line.
    EXPECT_EQ(two.out, "Compiling a\nshadex: Only one shader may be defined per file\n");

    // Only the last file named is compiled.
    Result last = run({"typo.sl", "good.sl"});
    // typo.sl is skipped entirely, so its type error never appears.
    EXPECT_EQ(last.out, "Compiling good\n");
}

// #error and a missing include both make cpp fail. find is used instead of equality because cpp's
// own diagnostics also land on stderr.
TEST_F(ShadexRun, PreprocessorFailureFailsTheCompile) {
    write("err.sl", "#error stop here\nsurface e() { }\n");
    write("inc.sl", "#include \"missing.h\"\nsurface i() { }\n");
    for (const char* file : {"err.sl", "inc.sl"}) {
        Result r = run({file});
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_EQ(r.out, "") << file;
        EXPECT_NE(r.err.find("shadex error: the C preprocessor failed on \"" + std::string(file) +
                             "\"; no code generated\n"),
                  std::string::npos)
            << file << "\n"
            << r.err;
    }
}

// With an empty directory as the search path, no cpp can be found and the run ends with 255.
TEST_F(ShadexRun, NoPreprocessorOnPath) {
    write("good.sl", GOOD);
    fs::create_directories(dir_ / "emptybin");
    Result r = run({"good.sl"}, (dir_ / "emptybin").c_str());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "problem finding a valid C preprocessor (cpp.exe) in your path\n");
}

// Every name and option here holds shell syntax that would create a PWNED file if a shell
// interpreted it. The final loop checks that none of those files exists.
TEST_F(ShadexRun, NamesAndOptionsReachThePreprocessorUnchanged) {
    const std::string oddName = "odd name;$(touch PWNED) `touch PWNED2` 'q' \"d\" & |.sl";
    write(oddName, "surface odd() { float f = Cs; }\n");
    write("inc dir/defs.h", "#define GAIN 2\n");
    write("opts.sl",
          "#include \"defs.h\"\n"
          "surface opts() { Ci = Cs * GAIN * SCALE; string s = WORD; }\n");

    // The odd file name arrives intact: cpp reads it and it appears in the diagnostics.
    Result odd = run({oddName});
    // Status 1 comes from the type error in the shader. The run still reaches "Compiling odd",
    // which shows that cpp read the file.
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.out, "Compiling odd\n");
    EXPECT_NE(odd.err.find("odd name;$(touch PWNED)"), std::string::npos) << odd.err;
    EXPECT_NE(odd.err.find("type mismatch on assignment to f"), std::string::npos) << odd.err;

    // Options with blanks and shell characters are single arguments of cpp.
    Result opts = run({"-Iinc dir", "-DSCALE=(1 + 1)", "-DWORD=\"$(touch PWNED3);x\"",
                       "-DUNUSED=`touch PWNED4`", "opts.sl"});
    // The include is found only if "-Iinc dir" arrived as one argument. SCALE must expand to (1 +
    // 1) and WORD to a string literal for the shader to type-check.
    EXPECT_EQ(opts.out, "Compiling opts\n");
    EXPECT_EQ(opts.err, "");
    EXPECT_EQ(opts.status, 0);

    // dir_ is also the working directory of the run, so any of these files created by a shell
    // would appear there.
    for (const char* f : {"PWNED", "PWNED2", "PWNED3", "PWNED4"}) {
        EXPECT_FALSE(fs::exists(dir_ / f)) << f;
    }
}

}  // namespace
}  // namespace pavo::shadex
