/* Shows the light arriving at the surface, unattenuated and unshadowed. */
surface probe()
{
    Ci = 0;
    illuminance(P) {
        Ci += Cl;
    }
    Oi = 1;
}
