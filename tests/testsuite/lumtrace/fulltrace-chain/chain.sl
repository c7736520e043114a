/* Follows the view ray on with fulltrace and shows where the path finally left the scene:
   red is the escape level over 4, green the z of the escape direction, blue the z of the
   escape origin over 10. */
surface chain()
{
    color hitColour;
    float hitDistance;
    point hitPoint, missPoint;
    normal hitNormal;
    vector missDirection;
    float level = fulltrace(P, I, hitColour, hitDistance, hitPoint, hitNormal, missPoint,
                            missDirection);
    Ci = color(level / 4, zcomp(normalize(missDirection)), zcomp(missPoint) / 10);
    Oi = 1;
}
