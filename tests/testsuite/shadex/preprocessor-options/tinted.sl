#include "gain.h"
surface tinted(color tint = TINT)
{
#ifdef PAVO
    Ci = GAIN(Cs) * tint * PI;
#else
    Ci = 1 / "not preprocessed";
#endif
    string label = LABEL;
}
