/*
 * Decides which layers the Edit Layers list shows and in what order, and picks a free default name
 * for a new layer. passesFilter combines system-layer exclusion, the listed flag, a wildcard
 * pattern and groups of show bits. sortsBefore gives a strict ordering for sortIndices, which
 * stable-sorts indices so the entries never move. Names are compared without regard to case.
 */
#include "layer_rules.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "moravdialogs.h"

namespace pavo::dialogs {
namespace {

// Keeps at most 511 characters and upper-cases through unsigned char, because std::toupper is
// undefined for negative char values.
std::string upperCut(const std::string& s) {
    std::string out = s.substr(0, 511);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Order must be SORT_ON_FIRST..SORT_LOCKED_FIRST, which selects row 0..2. Under SORT_LOCKED_FIRST
// a locked layer ranks 0, on 1 and off 2. States outside 0..2 rank as on.
int stateRank(int state, int order) {
    static const int RANK[3][3] = {
        {0, 1, 2},  // on < off < locked
        {1, 0, 2},  // off < on < locked
        {1, 2, 0},  // locked < on < off
    };
    if (state < 0 || state > 2)
        state = 0;
    return RANK[order - SORT_ON_FIRST][state];
}

int nameCompare(const LayerEntry& a, const LayerEntry& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str());
}

// Darkest first: smaller sum first; equal sums by blue, green, red, higher first.
int colourCompare(const LayerEntry& a, const LayerEntry& b) {
    int sa = a.red + a.green + a.blue, sb = b.red + b.green + b.blue;
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (a.blue != b.blue)
        return a.blue > b.blue ? -1 : 1;
    if (a.green != b.green)
        return a.green > b.green ? -1 : 1;
    if (a.red != b.red)
        return a.red > b.red ? -1 : 1;
    return 0;
}

}  // namespace

// Greedy match with one backtrack point: after a mismatch past a star, the star absorbs one more
// name character and matching restarts after it. Example: "L*1" against "layer 01" (now "LAYER
// 01") matches L, then grows the star until '1' meets the last character, giving true.
bool layerNameMatches(const std::string& patternIn, const std::string& nameIn) {
    std::string p = upperCut(patternIn), s = upperCut(nameIn);
    if (p.find("**") != std::string::npos)
        return false;
    size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && p[pi] == s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// System layers are hidden even when listed; listed entries then pass whatever the pattern and
// show bits; SHOW_SELECTED overrides the other bits. A group filters only if one of its bits is
// set. Example: SHOW_ON|SHOW_EMPTY passes an empty off layer's object check but fails it at the
// state check.
bool passesFilter(const LayerEntry& e, unsigned show, const std::string& pattern) {
    if (mdIsSystemLayer(e.name.c_str()))
        return false;
    if (e.flags & ENTRY_LISTED)
        return true;
    if (!layerNameMatches(pattern, e.name))
        return false;
    if (show & SHOW_SELECTED)
        return (e.flags & ENTRY_SELECTED) != 0;
    if (show & (SHOW_WITH_OBJECTS | SHOW_EMPTY)) {
        bool has = (e.flags & ENTRY_HAS_OBJECTS) != 0;
        if (!(show & (has ? SHOW_WITH_OBJECTS : SHOW_EMPTY)))
            return false;
    }
    if (show & (SHOW_ON | SHOW_OFF | SHOW_LOCKED)) {
        static const unsigned NEED[3] = {SHOW_ON, SHOW_OFF, SHOW_LOCKED};
        int st = e.state >= 0 && e.state <= 2 ? e.state : 0;
        if (!(show & NEED[st]))
            return false;
    }
    return true;
}

// The name orders have no tie-break; the others fall back to ascending name. Any other order,
// SORT_NONE included, never sorts one entry before another, so the stable sort keeps the indices
// as given.
bool sortsBefore(const LayerEntry& a, const LayerEntry& b, int order) {
    int c = 0;
    switch (order) {
        case SORT_NAME_DESC:
            return nameCompare(a, b) > 0;
        case SORT_NAME_ASC:
            return nameCompare(a, b) < 0;
        case SORT_ON_FIRST:
        case SORT_OFF_FIRST:
        case SORT_LOCKED_FIRST:
            c = stateRank(a.state, order) - stateRank(b.state, order);
            break;
        case SORT_DARKEST_FIRST:
            c = colourCompare(a, b);
            break;
        case SORT_BRIGHTEST_FIRST:
            // Swapping the arguments also reverses the blue, green, red tie-breaks.
            c = colourCompare(b, a);
            break;
        default:
            return false;
    }
    if (c != 0)
        return c < 0;
    return nameCompare(a, b) < 0;
}

void sortIndices(std::vector<int>& indices, const std::vector<LayerEntry>& entries, int order) {
    std::stable_sort(indices.begin(), indices.end(), [&](int x, int y) {
        return sortsBefore(entries[size_t(x)], entries[size_t(y)], order);
    });
}

// Deleted entries free their names. "%2.2d" pads to two digits: n=1 gives "Layer 01", n=100 gives
// "Layer 100". The first number unused in any letter case and not reported as a system layer wins.
std::string nextLayerName(const std::vector<LayerEntry>& entries) {
    std::unordered_set<std::string> used;
    for (const LayerEntry& e : entries) {
        if (e.flags & ENTRY_DELETED)
            continue;
        std::string up = e.name;
        for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
        used.insert(up);
    }
    char buf[32];
    for (int n = 1;; ++n) {
        std::snprintf(buf, sizeof buf, "Layer %2.2d", n);
        std::string up = buf;
        for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (!mdIsSystemLayer(buf) && !used.count(up))
            return buf;
    }
}

}  // namespace pavo::dialogs
