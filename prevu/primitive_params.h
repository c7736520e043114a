#pragma once
// The parameter-list values that the previewer's primitives read, found by bare token name.

#include <cstring>

#include "frontend/ri.h"
#include "frontend/ri_support.h"

namespace pavo::prevu {

struct PrimitiveParams {
    const float* P = nullptr;
    const float* Pw = nullptr;
    const float* Pz = nullptr;
    const float* N = nullptr;
    const float* Cs = nullptr;
    const float* width = nullptr;
    const float* constantWidth = nullptr;
    // The caller's display-list slot (0: nothing compiled yet), or null.
    RtInt* displayList = nullptr;

    PrimitiveParams(RtInt n, const RtToken tokens[], const RtPointer values[]) {
        for (RtInt i = 0; i < n; ++i) {
            if (tokens[i] == nullptr || values[i] == nullptr) {
                continue;
            }
            const char* name = frontend::bareToken(tokens[i]);
            const float* v = static_cast<const float*>(values[i]);
            if (std::strcmp(name, "P") == 0) {
                P = v;
            } else if (std::strcmp(name, "Pw") == 0) {
                Pw = v;
            } else if (std::strcmp(name, "Pz") == 0) {
                Pz = v;
            } else if (std::strcmp(name, "N") == 0) {
                N = v;
            } else if (std::strcmp(name, "Cs") == 0) {
                Cs = v;
            } else if (std::strcmp(name, "width") == 0) {
                width = v;
            } else if (std::strcmp(name, "constantwidth") == 0) {
                constantWidth = v;
            } else if (std::strcmp(name, "displayListHandle") == 0) {
                displayList = static_cast<RtInt*>(values[i]);
            }
        }
    }
    // The position array of a patch and its token ("P", then "Pw", then "Pz"), or null.
    const float* position(const char** token) const {
        if (P != nullptr) {
            *token = "P";
            return P;
        }
        if (Pw != nullptr) {
            *token = "Pw";
            return Pw;
        }
        *token = "Pz";
        return Pz;
    }
};

}  // namespace pavo::prevu
