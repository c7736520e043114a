/* Shows its spatial parameters as its colour: red is the x of the normal nrm over 4, green
   the x of the vector vec, blue the x of the point that mat takes the origin to. */
light probelight(normal nrm = normal(0, 0, 1); vector vec = vector(0, 0, 1); matrix mat = 1)
{
    solar() {
        point o = transform(mat, point(0, 0, 0));
        Cl = color(xcomp(nrm) / 4, xcomp(vec), xcomp(o));
    }
}
