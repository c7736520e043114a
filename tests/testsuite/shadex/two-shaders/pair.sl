light first() { Cl = 1; }
surface second() { Ci = 1; }
