surface e() {
    float x = 1;
    while (x > 0) { break 2; }
}
