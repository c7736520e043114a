/* Colours every point with the world origin as seen from the coordinate system "mysys". */
surface spaceprobe()
{
    point Q = transform("mysys", point(0, 0, 0));
    Ci = color(xcomp(Q), ycomp(Q), zcomp(Q));
    Oi = 1;
}
