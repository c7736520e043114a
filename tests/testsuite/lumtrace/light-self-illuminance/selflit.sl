/* A light that runs an illuminance loop of its own: the loop visits no lights (it would
   otherwise evaluate this light again from inside itself without end), so Cl stays 0.5. */
light selflit()
{
    color c = 0;
    illuminance(P) {
        c += Cl;
    }
    illuminate(point "shader" (0, 0, 0)) {
        Cl = 0.5 + c;
    }
}
