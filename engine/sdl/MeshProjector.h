// The 3D half of the SDL renderer, done on the CPU: mesh triangles are moved into world space,
// projected through the camera, culled, flat-shaded and ordered for painting, so a 2D
// triangle rasteriser without a depth buffer (SDL_RenderGeometry) can draw them in turn.
//
// Painting order: a renderer's sortBias is its layer (a board's base under its tiles, the
// tiles under their decals, pieces on top); within a layer, far to near per triangle.
// Triangles that reach far in depth (a floor, a board's base) are split before sorting, so a
// small object standing on a large surface is not painted over by it; a split piece with a
// corner at or in front of the near plane is dropped, so the visible part of a surface that
// runs under the camera stays.
//
// It knows nothing of SDL, which keeps the geometry testable without a renderer.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/Graphics.h"
#include "engine/Math.h"

namespace eng {

class Engine;
class Object;

struct ProjectedTriangle {
  Vec2 screen[3];                     // pixels, y down, front faces clockwise on screen
  Vec2 uv[3];
  Color color;                        // material colour, tint and light; alpha from both
  const Material* material = nullptr; // alive for the frame; its texture is drawn if set
  float depth = 0;                    // mean view depth of the corners
  int sortBias = 0;
};

struct ProjectionCounts {
  size_t considered = 0;   // mesh triangles looked at
  size_t split = 0;        // extra pieces made by splitting deep triangles
  size_t nearCulled = 0;   // pieces with a corner at or in front of the near plane
  size_t backCulled = 0;   // mesh triangles facing away, or edge-on
  size_t outside = 0;      // pieces wholly off screen or beyond the far plane
};

class MeshProjector {
 public:
  // One fixed light for the whole scene, from above, slightly left and in front of a camera
  // that looks along +Z; unlit materials ignore it.
  static Vec3 LightDirection();  // unit vector pointing towards the light
  static constexpr float kAmbient = 0.45f;
  // A triangle whose depth span exceeds this fraction of its nearest depth is cut in four,
  // at most kMaxSplitLevels times over.
  static constexpr float kSplitSpan = 0.12f;
  static constexpr int kMaxSplitLevels = 4;

  // Clears the previous frame's triangles.
  void Begin(const Camera& camera, Vec2 screen);
  // Every active, visible renderer under `root` (inactive subtrees and disabled renderers are
  // skipped).
  void AddSubtree(const Object& root);
  void AddRenderer(const MeshRenderer& renderer);
  // Orders the triangles for painting: by sortBias (lower first), then far to near, then
  // in the order they were added.
  void Sort();

  const std::vector<ProjectedTriangle>& Triangles() const { return tris_; }
  const ProjectionCounts& Counts() const { return counts_; }

  // Light intensity for a surface whose outward normal is `normal` (unit length).
  static float Shade(Vec3 normal);

 private:
  struct Corner {
    Vec3 world;
    Vec2 uv;
    Vec2 screen;
    float depth;  // view-space z: distance in front of the camera
  };
  Corner MakeCorner(Vec3 world, Vec2 uv) const;
  void Emit(const Corner& a, const Corner& b, const Corner& c, int level, Color color,
            const Material* material, int sortBias);

  Mat4 viewProj_;
  Vec3 eye_;
  Vec2 screen_;
  float near_ = 0.1f, far_ = 200;
  std::vector<ProjectedTriangle> tris_;
  std::vector<ProjectedTriangle> sorted_;
  ProjectionCounts counts_;
};

}  // namespace eng
