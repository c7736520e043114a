// AddGlobalVar, DeleteGlobalVar, IsGlobalVar: installer-wide flags that outlive the installer.
#include "platform/atoms/atom_table.h"
#include "setuputils/call_block.h"
#include "setuputils/conventions.h"
#include "setuputils/export_guard.h"

using namespace pavo::setuputils;
using pavo::platform::AtomTable;

namespace {

constexpr const char* DEFAULT_ATOM = "$QXV$AUTORUN$";

// The whole parameter string names the flag when it holds at least one argument. False (after
// "Argument too long") for a string too long to split.
bool atomName(const InstallerCallBlock* block, const char* exportName, std::string* name) {
    std::vector<std::string> args;
    if (block && !splitArguments(block->parameters, args)) {
        reportTooLong(block, exportName);
        return false;
    }
    *name = (block && !args.empty()) ? std::string(block->parameters) : DEFAULT_ATOM;
    return true;
}

}  // namespace

extern "C" int AddGlobalVar(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::string name;
        if (!atomName(block, "AddGlobalVar", &name))
            return 0;
        return AtomTable::user().add(name) == AtomTable::Result::DONE ? 1 : 0;
    });
}

extern "C" int DeleteGlobalVar(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::string name;
        if (!atomName(block, "DeleteGlobalVar", &name))
            return 0;
        return AtomTable::user().remove(name) == AtomTable::Result::FAILED ? 0 : 1;
    });
}

extern "C" int IsGlobalVar(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::string name;
        if (!atomName(block, "IsGlobalVar", &name))
            return 0;
        return AtomTable::user().contains(name) ? 1 : 0;
    });
}
