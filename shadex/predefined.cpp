/*
 * Holds two name lists of the language's globals. registerPredefinedGlobals enters each PREDEFINED
 * entry into the variable table as a global VarSymbol of its type, and isEngineGlobalName scans
 * ENGINE_GLOBALS linearly. The two lists differ, so a name can be predefined without being an
 * engine global, and the reverse.
 */
#include "shadex/predefined.h"

#include "shadex/compiler.h"

namespace pavo::shadex {

namespace {

struct Predefined {
    const char* name;
    int type;
    const char* aliasOf;  // null for a variable of its own
};

constexpr Predefined PREDEFINED[] = {
    {"Ci", TYPE_COLOR, nullptr},     {"Oi", TYPE_COLOR, nullptr},
    {"Cs", TYPE_COLOR, nullptr},     {"Os", TYPE_COLOR, nullptr},
    {"P", TYPE_POINT, nullptr},      {"dPdu", TYPE_VECTOR, nullptr},
    {"dPdv", TYPE_VECTOR, nullptr},  {"N", TYPE_NORMAL, nullptr},
    {"Ng", TYPE_NORMAL, nullptr},    {"u", TYPE_FLOAT, nullptr},
    {"v", TYPE_FLOAT, nullptr},      {"du", TYPE_FLOAT, nullptr},
    {"dv", TYPE_FLOAT, nullptr},     {"s", TYPE_FLOAT, nullptr},
    {"t", TYPE_FLOAT, nullptr},      {"L", TYPE_VECTOR, nullptr},
    {"Cl", TYPE_COLOR, nullptr},     {"Ol", TYPE_COLOR, nullptr},
    {"E", TYPE_POINT, nullptr},      {"I", TYPE_VECTOR, nullptr},
    {"ncomps", TYPE_FLOAT, nullptr}, {"time", TYPE_FLOAT, nullptr},
    {"Ps", TYPE_POINT, nullptr},     {"alpha", TYPE_FLOAT, nullptr},
    {"dsdu", TYPE_FLOAT, nullptr},   {"dsdv", TYPE_FLOAT, nullptr},
    {"dtime", TYPE_FLOAT, nullptr},  {"dPdtime", TYPE_VECTOR, nullptr},
    {"__sdu", TYPE_FLOAT, "du"},     {"__sdv", TYPE_FLOAT, "dv"},
    {"Pl", TYPE_POINT, "P"},
};

constexpr std::string_view ENGINE_GLOBALS[] = {
    "Ci", "Oi",   "Cs",    "Os",   "P",    "dPdu", "dPdv", "N",      "Ng",    "u",
    "v",  "du",   "dv",    "s",    "t",    "L",    "Cl",   "Ol",     "E",     "I",
    "Ps", "time", "alpha", "dsdu", "dsdv", "dtdu", "dtdv", "ncomps", "dtime", "dPdtime",
};

}  // namespace

bool isEngineGlobalName(std::string_view name) {
    for (std::string_view g : ENGINE_GLOBALS) {
        if (g == name) {
            return true;
        }
    }
    return false;
}

void registerPredefinedGlobals(Compiler& c) {
    for (const Predefined& p : PREDEFINED) {
        auto* symbol = c.newSymbol<VarSymbol>(c.intern(p.name), DECL_GLOBAL, p.type);
        // Inserted into the current scope with duplicates refused.
        c.variableTable.insert(symbol, false);
        if (p.aliasOf) {
            // The alias target is found by name. This works because du, dv and P come earlier in
            // the table and are already inserted; an alias listed before its target would get a
            // null outer.
            symbol->outer = static_cast<VarSymbol*>(c.variableTable.find(p.aliasOf));
        }
    }
}

}  // namespace pavo::shadex
