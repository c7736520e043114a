// Version string of the library, shown by the programs' usage texts.
extern "C" const char* pavoVersion() {
    return "0.1";
}
