float twice(float x) { return 2 * x; }
surface seed(float Kd = 0.5; color tint = color (1, 0.5, 0); string tex = "")
{
  color c = tint;
  float i;
  for (i = 0; i < 3; i += 1) { if (i == 1) continue; c += twice(i) * Cs; }
  illuminance(P, N, PI / 2) { c += Cl * (normalize(L) . normalize(N)); }
  if (tex != "") c *= color texture(tex, s, t);
  Oi = Os; Ci = Oi * c * Kd;
}
