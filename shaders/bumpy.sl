/* Moves the surface along its normal by a texture's value and recomputes the normal. */
displacement bumpy(float Km = 1; string texturename = "")
{
    float amp = 0;
    if (texturename != "")
        amp = Km * float texture(texturename, s, t);
    P += amp * normalize(N);
    N = calculatenormal(P);
}
