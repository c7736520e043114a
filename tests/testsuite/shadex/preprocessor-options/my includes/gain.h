/* Doubles its argument; the parentheses make GAIN(1 + 2) give 6. */
#define GAIN(x) ((x) * 2)
