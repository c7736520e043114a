#pragma once
// The photon map: photons leave every directional light, follow diffuse bounces and are stored
// wherever they arrive after their first bounce, so they carry light reflected at least once.
// One 3-d tree per frame indexes them; photonEstimate turns the photons near a point into a
// radiance estimate for ambient() and the "indirect" light.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pavo::geometry {
class GeomObject;
}

namespace pavo::raytrace {

// Filled when stored; records live in their light's photon array and never move.
struct Photon {
    float position[3];
    float power[3];
    float normal[3];
};

class PhotonTree {
  public:
    PhotonTree() = default;
    ~PhotonTree();
    PhotonTree(const PhotonTree&) = delete;
    PhotonTree& operator=(const PhotonTree&) = delete;

    void insert(Photon* photon);
    // Photons within radius of p (at most capacity, in tree pre-order); returns their number.
    int query(const float p[3], Photon** out, int capacity, float radius) const;
    // Frees every node without recursion (the tree may be deep: it is not balanced).
    void clear();
    bool empty() const { return root_ == nullptr; }
    size_t size() const { return size_; }

  private:
    struct Node {
        int32_t axis;
        Node* left;
        Node* right;
        Photon* photon;
    };
    Node* root_ = nullptr;
    size_t size_ = 0;
    mutable std::vector<const Node*> stack_;
};

// The renderer's tree of the current frame.
PhotonTree& photonTree();

struct PhotonSettings {
    int32_t verbosity = 0;
    float shutterOpen = 0;
    float minShadowBias = 0.01f;
};

// At most this many emissions per stored photon of a (light, sample) pair.
constexpr int64_t PHOTON_EMISSIONS_PER_PHOTON = 64;

// True when some light of the scene asks for photons ("nphotons" above 0).
bool anyLightWantsPhotons();

// Shoots for every directional light into the tree (emptied first).
void shootPhotons(geometry::GeomObject* world, const PhotonSettings& settings);

// Radiance estimate at P (N may be null), from the camera's footprint outwards.
void photonEstimate(const float P[3], const float N[3], float result[3]);

// Counters over the run.
struct PhotonCounters {
    int64_t emitted = 0, stored = 0, estimates = 0;
};
PhotonCounters& photonCounters();

}  // namespace pavo::raytrace
