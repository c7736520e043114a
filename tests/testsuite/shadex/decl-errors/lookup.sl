float scale(float x) { extern color Ka; return x * 2; }
surface lookup(float Ka = 1)
{
    float k = 1;
    float k = 2;
    Ci = missing * k;
    Ci = nosuch(k);
    k[1] = 3;
}
