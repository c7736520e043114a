// The one entry point every fuzz target defines; libFuzzer calls it, and so does the replay
// driver that the ordinary test build runs over the seed corpora.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
