/*
 * Turns mesh renderers into one ordered list of screen triangles for a camera. Begin stores the
 * view that the later steps read, so it has to come first in a frame. AddSubtree and AddRenderer
 * then move vertices to world space, drop back faces and shade, and hand each remaining triangle
 * to Emit, which culls it, cuts it into four or stores it. Sort comes last, because triangles are
 * stored in the order they were added.
 */
#include "engine/sdl/MeshProjector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/Object.h"

namespace eng {

namespace {

// Determinant of the upper-left 3x3 part, so translation plays no role. AddRenderer needs only its
// sign: a scale of (-1, 1, 1) gives -1, while (-1, -1, 1) gives +1, as two mirrorings cancel out.
float Det3(const Mat4& m) {
  return m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
         m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
         m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
}

Vec2 Mid(Vec2 a, Vec2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

}  // namespace

Vec3 MeshProjector::LightDirection() {
  static const Vec3 dir = Normalize({-0.35f, 1.0f, -0.45f});
  return dir;
}

// Runs from kAmbient, for surfaces turned away from the light, up to 1 for those facing it. A dot
// product of 0.5 gives 0.45 + 0.55 * 0.5 = 0.725.
float MeshProjector::Shade(Vec3 normal) {
  const float diffuse = std::max(0.0f, Dot(normal, LightDirection()));
  return kAmbient + (1.0f - kAmbient) * diffuse;
}

void MeshProjector::Begin(const Camera& camera, Vec2 screen) {
  tris_.clear();
  counts_ = {};
  screen_ = screen;
  viewProj_ = camera.ViewProjection(screen);
  eye_ = camera.object().WorldMatrix().TransformPoint({0, 0, 0});
  near_ = camera.nearClip;
  far_ = camera.farClip;
}

void MeshProjector::AddSubtree(const Object& root) {
  std::vector<MeshRenderer*> renderers;
  root.GetComponentsInChildren<MeshRenderer>(renderers);
  for (const MeshRenderer* r : renderers) AddRenderer(*r);
}

// Maps -1..1 to pixels and flips y: on an 800 by 600 screen, (0, 0) lands at (400, 300), and a
// projected y of 1 at the top edge.
MeshProjector::Corner MeshProjector::MakeCorner(Vec3 world, Vec2 uv) const {
  float p[4];
  viewProj_.Project(world, p);
  return {world, uv, {(p[0] * 0.5f + 0.5f) * screen_.x, (0.5f - p[1] * 0.5f) * screen_.y}, p[3]};
}

void MeshProjector::AddRenderer(const MeshRenderer& r) {
  if (!r.enabled() || !r.visible || !r.mesh || r.materials.empty() || !r.materials.front())
    return;
  const Mesh& mesh = *r.mesh;
  const Material& mat = *r.materials.front();
  const Color tinted = mat.color * r.tint;
  // Written as a negated test so that a NaN alpha is dropped too.
  if (!(tinted.a > 0)) return;
  const Mat4 world = r.object().WorldMatrix();
  // A mirrored object (negative scale on one axis) turns its triangles' winding around.
  const float winding = Det3(world) < 0 ? -1.0f : 1.0f;

  const bool hasUv = mesh.uvs.size() == mesh.vertices.size();
  // Each vertex is projected once here and shared by the triangles that index it. Without exactly
  // one uv per vertex, all corners get the same default uv.
  std::vector<Corner> corners(mesh.vertices.size());
  for (size_t i = 0; i < mesh.vertices.size(); ++i)
    corners[i] = MakeCorner(world.TransformPoint(mesh.vertices[i]), hasUv ? mesh.uvs[i] : Vec2{});

  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    ++counts_.considered;
    const uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
    // An index past the vertices skips the triangle; it counts as considered but not as culled.
    // The loop bound likewise leaves out one or two spare indices at the end.
    if (i0 >= corners.size() || i1 >= corners.size() || i2 >= corners.size()) continue;
    const Corner& a = corners[i0];
    const Corner& b = corners[i1];
    const Corner& c = corners[i2];
    // Front faces are clockwise seen from outside: in this left-handed space the cross
    // product of the edges points out of the surface.
    const Vec3 normal = Normalize(Cross(b.world - a.world, c.world - a.world) * winding);
    // The sign is the same for whichever point of the triangle's plane is taken, so one corner is
    // enough and the pieces cut in Emit need no second test.
    if (!(Dot(normal, eye_ - a.world) > 1e-6f)) {
      ++counts_.backCulled;
      continue;
    }
    const float light = mat.unlit ? 1.0f : Shade(normal);
    const Color color{tinted.r * light, tinted.g * light, tinted.b * light, tinted.a};
    Emit(a, b, c, 0, color, &mat, r.sortBias);
  }
}

void MeshProjector::Emit(const Corner& a, const Corner& b, const Corner& c, int level,
                         Color color, const Material* material, int sortBias) {
  // Tested before the min and max below, whose comparisons mean nothing with a NaN.
  if (!std::isfinite(a.depth) || !std::isfinite(b.depth) || !std::isfinite(c.depth)) {
    ++counts_.outside;
    return;
  }
  const float minDepth = std::min({a.depth, b.depth, c.depth});
  const float maxDepth = std::max({a.depth, b.depth, c.depth});
  if (maxDepth <= near_) {
    ++counts_.nearCulled;
    return;
  }
  if (minDepth > far_) {
    ++counts_.outside;
    return;
  }
  const bool crossesNear = minDepth <= near_;
  if (!crossesNear) {
    // Screen positions are only meaningful with every corner in front of the camera.
    const float minX = std::min({a.screen.x, b.screen.x, c.screen.x});
    const float maxX = std::max({a.screen.x, b.screen.x, c.screen.x});
    const float minY = std::min({a.screen.y, b.screen.y, c.screen.y});
    const float maxY = std::max({a.screen.y, b.screen.y, c.screen.y});
    if (maxX < 0 || maxY < 0 || minX > screen_.x || minY > screen_.y) {
      ++counts_.outside;
      return;
    }
  }
  // Corner depths 10, 10 and 12 span 2, more than 0.12 * 10 = 1.2, so the triangle is cut; its
  // pieces span 1 each and are kept. Four levels make at most 256 pieces of one triangle.
  if (level < kMaxSplitLevels && (crossesNear || maxDepth - minDepth > kSplitSpan * minDepth)) {
    // Midpoints are taken in world space and projected anew, since halfway on screen is not
    // halfway in depth under perspective, and a corner behind the camera has no usable screen
    // position.
    const Corner ab = MakeCorner(Lerp(a.world, b.world, 0.5f), Mid(a.uv, b.uv));
    const Corner bc = MakeCorner(Lerp(b.world, c.world, 0.5f), Mid(b.uv, c.uv));
    const Corner ca = MakeCorner(Lerp(c.world, a.world, 0.5f), Mid(c.uv, a.uv));
    counts_.split += 3;
    // Each piece lists its corners in the same turning direction as the parent, so the winding is
    // kept.
    Emit(a, ab, ca, level + 1, color, material, sortBias);
    Emit(ab, b, bc, level + 1, color, material, sortBias);
    Emit(ca, bc, c, level + 1, color, material, sortBias);
    Emit(ab, bc, ca, level + 1, color, material, sortBias);
    return;
  }
  // Reached only at the last split level; before that, a piece crossing the near plane is cut
  // further.
  if (crossesNear) {
    ++counts_.nearCulled;
    return;
  }
  ProjectedTriangle tri;
  tri.screen[0] = a.screen;
  tri.screen[1] = b.screen;
  tri.screen[2] = c.screen;
  tri.uv[0] = a.uv;
  tri.uv[1] = b.uv;
  tri.uv[2] = c.uv;
  tri.color = color;
  tri.material = material;
  tri.depth = (a.depth + b.depth + c.depth) / 3.0f;
  tri.sortBias = sortBias;
  tris_.push_back(tri);
}

// Sorts small keys and then copies each triangle once into place. The index settles ties, because
// std::sort does not keep equal elements in order and the painting order could otherwise change
// between frames. With (bias, depth) of (0, 5), (1, 20) and (0, 9), the result is (0, 9), (0, 5),
// (1, 20).
void MeshProjector::Sort() {
  struct Key {
    int bias;
    float depth;
    uint32_t index;
  };
  std::vector<Key> keys(tris_.size());
  for (size_t i = 0; i < tris_.size(); ++i)
    keys[i] = {tris_[i].sortBias, tris_[i].depth, uint32_t(i)};
  std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    if (x.bias != y.bias) return x.bias < y.bias;
    if (x.depth != y.depth) return x.depth > y.depth;
    return x.index < y.index;
  });
  sorted_.clear();
  sorted_.reserve(tris_.size());
  for (const Key& k : keys) sorted_.push_back(tris_[k.index]);
  // The swap leaves the old buffer in sorted_, so its memory is used again by the next Sort.
  tris_.swap(sorted_);
}

}  // namespace eng
