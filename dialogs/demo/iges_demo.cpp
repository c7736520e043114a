// mdialogs-demo: the IGES export dialogs on a temporary INI file with two sample export types.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "moravdialogs.h"

namespace {

// [IGES] Current names the selected type's section. The two type sections each set different keys.
const char kSampleIni[] =
    "; IGES export types of the demo host\n"
    "[IGES]\nCurrent=IGES_Fine\n\n"
    "[IGES_Fine]\nScale=2.5\nSimplifyCurves=Y\nSurfaces=144\n\n"
    "[IGES_Coarse]\nIgesVersion=5.3\nEOL=LF\nMaxCurveDegree=3\n";

// Keeps its own list of types and hands it to the dialogs again after each change.
class DemoIgesHost : public CIgesDlgControl {
  public:
    using CIgesDlgControl::CIgesDlgControl;

    // types_ is replaced first, and then pointers_ is rebuilt to point at its strings. The char*
    // array handed to setNames therefore stays valid until the next setTypes.
    void setTypes(std::vector<std::string> types) {
        types_ = std::move(types);
        pointers_.clear();
        for (std::string& t : types_) pointers_.push_back(t.data());
        char** list = pointers_.data();
        setNames(list, static_cast<int>(pointers_.size()));
    }
    void displayHelp(unsigned long context) override { std::printf("help %lu\n", context); }
    int addName(const char* section) override {
        std::printf("addName %s\n", section);
        // The new list is built on a copy, so section is copied in before types_ is replaced. This
        // still works if section points into the old strings.
        std::vector<std::string> types = types_;
        types.emplace_back(section);
        setTypes(std::move(types));
        return 1;
    }
    int deleteName(const char* shown) override {
        std::printf("deleteName %s\n", shown);
        std::vector<std::string> types = types_;
        std::erase_if(types, [&](const std::string& t) {
            // The match ignores the first five characters of each stored name and compares the
            // rest without regard to case. For example, "IGES_Fine" matches the shown name "fine".
            // The size check keeps the offset inside the string.
            return t.size() > 5 && strcasecmp(t.c_str() + 5, shown) == 0;
        });
        setTypes(std::move(types));
        return 1;
    }

  private:
    std::vector<std::string> types_;
    std::vector<char*> pointers_;
};

}  // namespace

// 0 or 1 when the dialogs ran, -100 when the name is none of these.
int runIgesDemo(const char* what) {
    const bool simple = std::strcmp(what, "iges") == 0;
    if (!simple && std::strcmp(what, "igesdetailed") != 0)
        return -100;
    char path[] = "/tmp/mdialogs-demo-XXXXXX.ini";
    // A suffix length of 4 keeps ".ini" and replaces only the XXXXXX in front of it.
    const int fd = mkstemps(path, 4);
    if (fd < 0) {
        std::perror("mdialogs-demo: temporary INI file");
        return 1;
    }
    // The count excludes the terminating NUL of the literal, and a short write counts as a
    // failure.
    const bool written =
        write(fd, kSampleIni, sizeof kSampleIni - 1) == static_cast<ssize_t>(sizeof kSampleIni - 1);
    close(fd);
    if (!written) {
        std::perror("mdialogs-demo: temporary INI file");
        unlink(path);
        return 1;
    }
    // Five unit entries, which matches the count of 5 passed to the host below.
    IGES_UNIT_STYLES units[] = {
        {"Millimeters", 2}, {"Centimeters", 3}, {"Meters", 4}, {"Inches", 1}, {"Feet", 5}};
    char author[] = "A. Designer", organization[] = "Demo Yard", sender[] = "Morav demo",
         receiver[] = "CAM", current[] = "IGES_Fine";
    CIgesHeader header(author, organization, sender, receiver, 0.001, 2, 1, 0);
    DemoIgesHost host(current, units, 5, path, &header);
    host.setTypes({"IGES_Fine", "IGES_Coarse"});
    // Nine bytes hold "detailed" plus its NUL. The buffer is printed after the call, so whatever
    // the dialog leaves there shows.
    char mode[9];
    std::strcpy(mode, simple ? "simple" : "detailed");
    const int result = mdIgesDlg(mode, &host, &header);
    std::printf("mdIgesDlg: %d, mode %s, type %s, author \"%s\", tolerance %g, units %d\n", result,
                mode, header.getSection() ? header.getSection() : "(Default)", header.getAuthor(),
                header.getTolerance(), header.getUnits());
    // Dumps the INI file so the output shows what the dialogs wrote back to it.
    if (FILE* f = std::fopen(path, "r")) {
        std::printf("--- %s\n", path);
        char line[512];
        while (std::fgets(line, sizeof line, f)) std::fputs(line, stdout);
        std::fclose(f);
    }
    unlink(path);
    // A negative dialog result becomes exit status 1.
    return result < 0 ? 1 : 0;
}
