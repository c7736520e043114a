/* The sum of the light colours, unweighted. */
surface probesurface()
{
    Ci = 0;
    illuminance(P) {
        Ci += Cl;
    }
    Oi = 1;
}
