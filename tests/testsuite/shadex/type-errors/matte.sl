/* A matte shader with the usual mistakes. */
surface matte(float Ka = 1, Kd = 1; string texname = "";)
{
    normal Nf = faceforward(normalize(N), I);
    float gray = Cs;
    color c = P;
    Oi = Os;
    Ci = Os * Cs * (Ka * ambient() + Kd * diffuse(Nf)) + texname;
    if (texname == 1 && Kd < Nf)
        Ci = 0;
}
