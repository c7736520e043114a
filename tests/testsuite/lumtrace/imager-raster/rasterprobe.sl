/* Colours every pixel from its raster position and the height of one pixel in v. */
imager rasterprobe()
{
    Ci = color(xcomp(P) / 4, ycomp(P) / 2, dv);
    Oi = 1;
}
