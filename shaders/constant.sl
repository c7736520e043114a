/* Flat colour: the surface colour at its opacity, unlit. */
surface constant()
{
    Oi = Os;
    Ci = Os * Cs;
}
