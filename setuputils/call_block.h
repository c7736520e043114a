// The block through which the installer engine calls every export of Morav1_1SetupUtils, and the
// names of those exports. Shared by the library and the moravsetup stand-in engine.
//
// The field order and 32-bit integer fields follow the engine's block; addresses and the window
// are 8 bytes on 64-bit Linux, so the byte offsets are those pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pavo::setuputils {

struct InstallerCallBlock {
    uint32_t reserved0;
    void* window;           // the installer's window; boxes here have no owner
    int32_t capacity;       // variable slots in the table
    int32_t nameSlotSize;   // bytes of one name slot
    int32_t valueSlotSize;  // bytes of one value slot
    int32_t count;          // slots in use; raised when a variable is appended
    char* names;            // slot i at names + i * nameSlotSize, "%NAME%"
    char* values;           // slot i at values + i * valueSlotSize
    uint32_t reserved20;
    uint32_t reserved24;
    const char* parameters;  // the script's parameter string, zero-terminated, or null
};

static_assert(offsetof(InstallerCallBlock, window) == 0x08);
static_assert(offsetof(InstallerCallBlock, capacity) == 0x10);
static_assert(offsetof(InstallerCallBlock, nameSlotSize) == 0x14);
static_assert(offsetof(InstallerCallBlock, valueSlotSize) == 0x18);
static_assert(offsetof(InstallerCallBlock, count) == 0x1C);
static_assert(offsetof(InstallerCallBlock, names) == 0x20);
static_assert(offsetof(InstallerCallBlock, values) == 0x28);
static_assert(offsetof(InstallerCallBlock, reserved20) == 0x30);
static_assert(offsetof(InstallerCallBlock, reserved24) == 0x34);
static_assert(offsetof(InstallerCallBlock, parameters) == 0x38);
static_assert(sizeof(InstallerCallBlock) == 0x40);

// Every export has this form: 1 for success or true, 0 for failure or false.
using InstallerExport = int (*)(InstallerCallBlock*);

inline constexpr const char* EXPORT_NAMES[] = {
    "FlushIni",        "GetFileVersion", "GetProductVersion", "GetSpecialBuildDescription",
    "IsMaindirOK",     "CopyINIValue",   "CopyINISection",    "MigrateINIFile",
    "PauseForSeconds", "AddGlobalVar",   "DeleteGlobalVar",   "IsGlobalVar",
    "ParsePathList",   "MoravIsRunning",
};

// Environment setting read when no message box can be shown: "yes" answers Yes to questions;
// anything else (or nothing) answers No.
inline constexpr const char* ANSWER_SETTING = "PAVO_SETUP_ANSWER";

}  // namespace pavo::setuputils

extern "C" {
#define PAVO_SETUP_EXPORT __attribute__((visibility("default")))
PAVO_SETUP_EXPORT int FlushIni(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int GetFileVersion(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int GetProductVersion(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int GetSpecialBuildDescription(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int IsMaindirOK(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int CopyINIValue(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int CopyINISection(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int MigrateINIFile(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int PauseForSeconds(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int AddGlobalVar(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int DeleteGlobalVar(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int IsGlobalVar(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int ParsePathList(pavo::setuputils::InstallerCallBlock* block);
PAVO_SETUP_EXPORT int MoravIsRunning(pavo::setuputils::InstallerCallBlock* block);
}
