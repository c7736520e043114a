/*
 * Builds and queries the frame's photon map. shootPhotons empties the single file-level tree, then
 * for each light and light-sample pair emits stratified directions from the light's origin and
 * follows each path through diffuse bounces with Russian roulette. Every arrival after the first
 * hit is written into the light's own photon array and indexed in the tree. photonEstimate later
 * searches that tree around a shading point, adapting the radius to the number found, and divides
 * the summed power by the disc's area. The tree holds only pointers into the lights' arrays, so
 * those arrays must outlive its contents; the counters add up over the whole run.
 */
#include "raytrace/photon_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/rib/requests.h"
#include "geometry/object.h"
#include "geometry/shadervars.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "raytrace/lights.h"
#include "raytrace/radiosity_mesh.h"
#include "geometry/random.h"
#include "geometry/ray.h"
#include "raytrace/trace_context.h"
#include "shading/registry.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::ShaderVars;

namespace {

PhotonTree tree;
PhotonCounters counters;

constexpr float FOUR_PI = 12.566370614359172f;
constexpr float PI = 3.1415927f;
// Tries at a direction in the hemisphere before a path is given up (a degenerate normal).
constexpr int MAX_DIRECTION_DRAWS = 1000;

const frontend::GState* attrsOf(const GeomObject* o) {
    return radiosityAttributes(o);
}

// The nearest hit along the ray, completed, with its point; null without one. The caller
// clears `hits`.
ShaderVars* firstHit(const Ray& ray, GeomObject* world, geometry::HitList& hits, float point[3]) {
    // The head of the list is taken as the nearest hit. Its P and time are filled in here, and an
    // incomplete hit is completed with no extra globals requested.
    hits = ray.findAllHits(world);
    ShaderVars* hit = hits.head;
    if (!hit) {
        return nullptr;
    }
    for (int k = 0; k < 3; ++k) {
        point[k] = ray.origin[k] + hit->distance * ray.direction[k];
        hit->P[k] = point[k];
    }
    hit->time = ray.time;
    if (!hit->completed && hit->object) {
        hit->neededGlobals = 0;
        hit->object->completeHit(hit);
    }
    return hit;
}

}  // namespace

PhotonTree& photonTree() {
    return tree;
}

PhotonCounters& photonCounters() {
    return counters;
}

PhotonTree::~PhotonTree() {
    clear();
}

// The tree is never rebalanced, so its depth follows the insertion order.
void PhotonTree::insert(Photon* photon) {
    Node* node = new Node{0, nullptr, nullptr, photon};
    ++size_;
    if (!root_) {
        root_ = node;
        return;
    }
    Node* at = root_;
    for (;;) {
        const int a = at->axis;
        // A coordinate equal to the split goes left. Query's pruning uses >= and <=, so an equal
        // coordinate is reached on either side.
        Node*& child = photon->position[a] > at->photon->position[a] ? at->right : at->left;
        if (!child) {
            // Each new node splits on the axis after its parent's (the root splits on x, its
            // children on y, then z, then x again).
            node->axis = (a + 1) % 3;
            child = node;
            return;
        }
        at = child;
    }
}

int PhotonTree::query(const float p[3], Photon** out, int capacity, float r) const {
    int found = 0;
    stack_.clear();
    if (root_) {
        stack_.push_back(root_);
    }
    const float r2 = r * r;
    // Pre-order with an explicit stack: a node, then its left subtree, then its right one.
    while (!stack_.empty() && found < capacity) {
        const Node* n = stack_.back();
        stack_.pop_back();
        const float* q = n->photon->position;
        const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        if (geometry::dot3(d, d) <= r2) {
            out[found++] = n->photon;
        }
        const float split = q[n->axis];
        // The right subtree holds coordinates above the split and the left one coordinates at or
        // below it. A side is visited only when the search sphere reaches the split plane.
        if (n->right && p[n->axis] + r >= split) {
            stack_.push_back(n->right);
        }
        if (n->left && p[n->axis] - r <= split) {
            stack_.push_back(n->left);
        }
    }
    return found;
}

// Only the nodes are deleted; the photons stay in their lights' arrays.
void PhotonTree::clear() {
    std::vector<Node*> pending;
    if (root_) {
        pending.push_back(root_);
    }
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        if (n->left) pending.push_back(n->left);
        if (n->right) pending.push_back(n->right);
        delete n;
    }
    root_ = nullptr;
    size_ = 0;
}

namespace {

// The light as the scene names it: by the number of its LightSource request, or by its
// shader when no RIB request declared it.
void lightName(const LightInstance* light, char* out, size_t size) {
    RtInt id = 0;
    if (frontend::lightIdOf(const_cast<LightInstance*>(light), &id)) {
        std::snprintf(out, size, "Light %d", int(id));
    } else {
        const char* shader = light->prototype ? light->prototype->name : nullptr;
        std::snprintf(out, size, "Light \"%s\"", shader ? shader : "?");
    }
}

}  // namespace

bool anyLightWantsPhotons() {
    for (LightInstance* l = lightListHead(); l; l = l->next) {
        // Nondirectional lights never count, whatever their photon request.
        if (l->kind != LIGHT_NONDIRECTIONAL && l->gstate && l->gstate->photons > 0) {
            return true;
        }
    }
    return false;
}

void shootPhotons(GeomObject* world, const PhotonSettings& settings) {
    // The previous frame's nodes go first. Light arrays kept from earlier frames are then
    // overwritten from slot 0.
    tree.clear();
    if (settings.verbosity > 0) {
        std::printf("Shooting photons...\n");
        std::fflush(stdout);
    }
    for (LightIterator it(lightListHead(), nullptr, false); it.light(); it.advance()) {
        LightInstance* light = it.light();
        const int32_t wanted = light->gstate ? light->gstate->photons : 0;
        if (wanted <= 0) {
            continue;
        }
        // The quota per pair is rounded down to whole rounds of 256 strata. For example, 10000
        // photons over 4 samples gives 2500, rounded to 2304; 700 photons over 4 samples gives
        // 175, rounded to 0, and the light is skipped.
        const int32_t N = (wanted / std::max(it.sampleCount(), 1)) / 256 * 256;
        if (N == 0) {
            continue;
        }
        // The array is sized for the whole request and kept on the light. Pair i writes from slot
        // i*N, and N times the sample count never exceeds the request.
        if (!light->photons) {
            light->photons = std::calloc(size_t(wanted), sizeof(Photon));
            if (!light->photons) {
                frontend::reportError(RIE_NOMEM, RIE_ERROR, "No memory for %d photons", wanted);
                continue;
            }
        }
        auto* array = static_cast<Photon*>(light->photons);
        const float origin[3] = {0, 0, 0};
        float lightPosition[3];
        geometry::xformPoint(light->transform, settings.shutterOpen, origin, lightPosition);
        ShaderVars rec{};
        rec.time = settings.shutterOpen;
        rec.rayDepth = 1;

        const float axis[3] = {0, 0, 1};
        const float w = it.weight();
        int32_t stored = 0;
        // Emissions count every try, misses included, up to 64 per wanted photon.
        int64_t emissions = 0;
        const int64_t limit = PHOTON_EMISSIONS_PER_PHOTON * int64_t(N);
        for (int64_t e = 0; stored < N && e < limit; ++e) {
            emissions = e + 1;
            ++counters.emitted;
            float direction[3];
            // e % 256 picks one of 256 strata, and 15 + e / 256 changes the sequence with each
            // round of 256.
            sampleConeDirection(int32_t(e % 256), 256, int32_t(15 + e / 256), axis, PI,
                                direction);
            Ray ray;
            ray.set(lightPosition, direction, settings.shutterOpen, 1, 1, 0);
            // The bias keeps the ray from meeting the surface it starts from.
            ray.tmin = settings.minShadowBias;
            geometry::HitList hits;
            float point[3];
            ShaderVars* hit = firstHit(ray, world, hits, point);
            if (!hit) {
                hits.clear();
                continue;
            }
            // The light is run for the side the photon arrives on (surfaces are lit on
            // both sides unless their shader says otherwise).
            float facing[3] = {hit->N[0], hit->N[1], hit->N[2]};
            if (geometry::dot3(facing, ray.direction) > 0) {
                for (float& c : facing) c = -c;
            }
            float L[3], position[3], Cl[3];
            light->sample(point, facing, PI / 2, L, position, Cl, hit->object, true,
                          it.sampleIndex(), it.sampleCount(), &rec);
            // Each emission carries 1/N of the light's output, times the sample weight, 4π and the
            // squared length of L. The share is corrected by N / emissions once the pair ends.
            const float scale = w * FOUR_PI * geometry::dot3(L, L) / float(N);
            float power[3] = {Cl[0] * scale, Cl[1] * scale, Cl[2] * scale};
            // mean tracks the average power for the roulette and the cut-off, without the
            // per-photon scale.
            float mean = (Cl[0] + Cl[1] + Cl[2]) * w / 3;

            // k = 0 is the first hit, lit directly, and is never stored. From k = 1 each hit
            // stores one photon. The path ends when the quota is met or mean falls to 1e-6.
            for (int k = 0; stored < N && mean > 1e-6f; ++k) {
                if (k > 0) {
                    Photon& ph = array[size_t(it.sampleIndex()) * size_t(N) + size_t(stored)];
                    geometry::set3(ph.position, point[0], point[1], point[2]);
                    geometry::set3(ph.power, power[0], power[1], power[2]);
                    geometry::set3(ph.normal, hit->N[0], hit->N[1], hit->N[2]);
                    geometry::normalize3(ph.normal);
                    // A normal that cannot be normalized is stored as zero.
                    if (geometry::len3(ph.normal) < 1e-12f) {
                        geometry::set3(ph.normal, 0, 0, 0);
                    }
                    tree.insert(&ph);
                    ++stored;
                    ++counters.stored;
                }
                // Russian roulette after seven hits once mean is below 0.01. One path in four
                // ends, and the survivors gain 4/3, so the expected power is unchanged (0.75 × 4/3
                // = 1).
                if (k > 6 && mean < 0.01f) {
                    if (randomUniform() < 0.25f) {
                        break;
                    }
                    mean *= 4.0f / 3.0f;
                    for (float& c : power) c *= 4.0f / 3.0f;
                }
                // Power and mean both decay by the surface's diffuse reflectance. A grey
                // reflectance of 0.5 halves mean at each bounce.
                const frontend::GState* gs = attrsOf(hit->object);
                float rho[3];
                for (int c = 0; c < 3; ++c) {
                    rho[c] = gs->averageColor[c] * gs->surfaceKd;
                    power[c] *= rho[c];
                }
                mean *= (rho[0] + rho[1] + rho[2]) / 3;

                float normal[3] = {hit->N[0], hit->N[1], hit->N[2]};
                geometry::normalize3(normal);
                if (geometry::dot3(normal, ray.direction) > 0) {
                    for (float& c : normal) c = -c;
                }
                hits.clear();
                // A diffuse bounce: the normal plus a uniform direction on the sphere gives
                // directions by the cosine law.
                float v[3] = {0, 0, 0};
                bool drawn = false;
                // Points of the cube within the shell 0.1 ≤ |v|² ≤ 1 are normalized onto the
                // sphere, then shifted by the normal. Near-tangent results are redrawn. A zero
                // normal can never pass, so after 1000 tries the path ends.
                for (int tries = 0; tries < MAX_DIRECTION_DRAWS && !drawn; ++tries) {
                    v[2] = 2 * randomUniform() - 1;
                    v[1] = 2 * randomUniform() - 1;
                    v[0] = 2 * randomUniform() - 1;
                    const float vv = geometry::dot3(v, v);
                    if (vv < 0.1f || vv > 1) {
                        continue;
                    }
                    const float inv = 1 / std::sqrt(vv);
                    for (int c = 0; c < 3; ++c) v[c] = v[c] * inv + normal[c];
                    drawn = geometry::dot3(v, normal) >= 0.01f;
                }
                if (!drawn) {
                    break;
                }
                geometry::normalize3(v);
                const float from[3] = {point[0], point[1], point[2]};
                ray.set(from, v, settings.shutterOpen, 1, 1, 0);
                ray.tmin = settings.minShadowBias;
                hit = firstHit(ray, world, hits, point);
                // A bounce that leaves the scene ends the path; its list was already cleared
                // before the retrace.
                if (!hit) {
                    break;
                }
            }
            // Frees the hits of the path's last surface before the next emission.
            hits.clear();
        }
        // Each emission carries 1/N of the light's power while the quota counts stored
        // photons; the flux of the pair is spread over the emissions actually made, so the
        // photons of this pair are scaled by N / emissions.
        if (emissions > 0) {
            // For example, 2304 stored in 4608 emissions gives a factor of 0.5.
            const float fix = float(N) / float(emissions);
            Photon* first = array + size_t(it.sampleIndex()) * size_t(N);
            for (int32_t i = 0; i < stored; ++i) {
                for (float& c : first[i].power) c *= fix;
            }
        }
        // The quota can fall short when the emission limit is reached or when paths die before
        // storing.
        if (stored < N) {
            char name[128];
            lightName(light, name, sizeof name);
            frontend::reportError(RIE_LIMIT, RIE_WARNING,
                                  "%s stored %d of %d photons in %lld emissions", name, stored, N,
                                  static_cast<long long>(emissions));
        }
    }
    if (settings.verbosity > 0) {
        std::printf("\n");
        std::fflush(stdout);
    }
}

void photonEstimate(const float P[3], const float[3], float result[3]) {
    result[0] = result[1] = result[2] = 0;
    ++counters.estimates;
    const TraceContext& ctx = traceContext();
    // rmin is the width of a pixel's footprint at P's distance from the camera.
    const float footprint = std::max(ctx.pixelWidth, ctx.pixelHeight);
    const float rmin = footprint * geometry::dist3(P, ctx.cameraPosition);
    float r = 32 * rmin;
    float used = r;
    Photon* found[200];
    int n = 0;
    // Too few photons grows the radius by the golden ratio, and a full buffer shrinks it. The loop
    // stops after 8 tries or once r leaves (rmin, 200·rmin). Growing from 32·rmin gives 51.8,
    // 83.8, 135.6 and then 219, which exits; the estimate then uses the 135.6 query.
    for (int tries = 0; tries < 8 && r > rmin && r < 200 * rmin; ++tries) {
        n = tree.query(P, found, 200, r);
        used = r;
        if (n < 10) {
            r *= 1.618034f;
        } else if (n >= 200) {
            r *= 0.618034f;
        } else {
            break;
        }
    }
    // Zero or one photon gives black rather than an estimate.
    if (n <= 1) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            result[c] += found[i]->power[c];
        }
    }
    // The summed power is divided by the area of the disc last searched. For a radius of 2 that
    // area is 12.57.
    const float area = PI * used * used;
    for (int c = 0; c < 3; ++c) {
        result[c] /= area;
    }
}

}  // namespace pavo::raytrace
