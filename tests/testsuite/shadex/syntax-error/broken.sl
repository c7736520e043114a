surface broken()
{
    Ci = Cs
    Oi = Os;
}
