/* Moves the surface along its normal by crossed sine waves over (s, t) and recomputes the
   normal. With frequency 0 and bias 1 every point moves out by Km. */
displacement ripples(float Km = 0.1; float frequency = 8; float bias = 0.5)
{
    float h = bias + 0.5 * sin(2 * PI * frequency * s) * sin(2 * PI * frequency * t);
    P += Km * h * normalize(N);
    N = calculatenormal(P);
}
