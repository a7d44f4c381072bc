// What the renderer draws: meshes with materials, seen through a camera. The engine keeps the
// data; the backends decide how to put it on screen.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace eng {

// RGBA8 pixels, either generated in code or read from a file.
class Texture {
 public:
  Texture(std::string name, int w, int h, std::vector<uint32_t> rgba)
      : name_(std::move(name)), w_(w), h_(h), pixels_(std::move(rgba)) {}
  static std::shared_ptr<Texture> Load(const std::filesystem::path& file);  // null on failure
  static std::shared_ptr<Texture> Solid(std::string name, Color c, int w = 4, int h = 4);

  const std::string& name() const { return name_; }
  int width() const { return w_; }
  int height() const { return h_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }  // 0xAABBGGRR, row major
  std::vector<uint32_t>& mutablePixels() { ++version_; return pixels_; }
  unsigned version() const { return version_; }

 private:
  std::string name_;
  int w_, h_;
  std::vector<uint32_t> pixels_;
  unsigned version_ = 0;
};

struct Material {
  std::string name;
  Color color = Color::White();
  std::shared_ptr<Texture> texture;  // optional
  bool unlit = false;                // no shading: flat colour as is (UI-like board decals)
  static std::shared_ptr<Material> Make(std::string name, Color c) {
    auto m = std::make_shared<Material>();
    m->name = std::move(name);
    m->color = c;
    return m;
  }
};

struct Mesh {
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<Vec2> uvs;           // empty, or one per vertex
  std::vector<uint32_t> indices;   // triangles, clockwise seen from outside
  // Shared primitives, each of unit size centred on the origin.
  static std::shared_ptr<const Mesh> Cube();
  static std::shared_ptr<const Mesh> Cylinder();  // axis along Y, radius 0.5, height 1
  static std::shared_ptr<const Mesh> Sphere();    // radius 0.5
  static std::shared_ptr<const Mesh> Quad();      // in XZ, facing +Y
  static std::shared_ptr<const Mesh> Cone();      // apex up, radius 0.5, height 1
};

class MeshRenderer : public Cloneable<MeshRenderer, Component> {
 public:
  MeshRenderer() = default;
  MeshRenderer(std::shared_ptr<const Mesh> m, std::shared_ptr<Material> mat)
      : mesh(std::move(m)), materials{std::move(mat)} {}

  std::shared_ptr<const Mesh> mesh;
  // Several materials may be listed; the first is the one drawn and the one rules change.
  std::vector<std::shared_ptr<Material>> materials;
  bool visible = true;
  // Multiplies the material's colour for this object only (turn highlights, fades).
  Color tint = Color::White();
  // Drawing layer: a higher layer is drawn after (on top of) a lower one whatever the depth;
  // within a layer triangles are drawn far to near. Flat layered boards (a base, tiles on it,
  // pieces on the tiles) need this, since one large triangle's depth says little.
  int sortBias = 0;

  const std::shared_ptr<Material>& sharedMaterial() const;
  void SetSharedMaterial(std::shared_ptr<Material> m);
  // A material of this renderer's own, copied from the shared one on first use, so changing
  // its colour tints this object only.
  Material& material();

 private:
  bool ownsMaterial_ = false;
};

class Camera : public Cloneable<Camera, Component> {
 public:
  float fieldOfView = 60;  // vertical, degrees
  // Width over height of the shape the view is composed for; 0 for none. On a screen narrower
  // than that the vertical field widens so the horizontal one stays as composed: what fits the
  // width of the composed shape fits any narrower (taller) screen, the way a canvas scaled to
  // fit its reference size keeps its whole width.
  float composedAspect = 0;
  float nearClip = 0.1f;
  float farClip = 200;
  Color background = Color::Rgb(0x202830);

  Mat4 ViewMatrix() const;
  // The vertical field in degrees used on a screen of this size.
  float VerticalFieldOfView(Vec2 screen) const;
  Mat4 ProjectionMatrix(Vec2 screen) const;
  Mat4 ViewProjection(Vec2 screen) const { return ProjectionMatrix(screen) * ViewMatrix(); }
  // Screen pixels (y down) and view depth; depth <= 0 is behind the camera.
  Vec3 WorldToScreen(Vec3 world, Vec2 screen) const;
  Ray ScreenPointToRay(Vec2 screenPos, Vec2 screen) const;
};

// An oriented box in the object's local space, for pointer picking.
class BoxCollider : public Cloneable<BoxCollider, Component> {
 public:
  Vec3 center;
  Vec3 size = Vec3::One();
  // Distance along the ray to the box, if hit.
  bool Intersect(const Ray& ray, float& distance) const;
};

struct RaycastHit {
  BoxCollider* collider = nullptr;
  Object* object = nullptr;
  float distance = 0;
  Vec3 point;
};

class Engine;
// Every active collider the ray hits, nearest first.
std::vector<RaycastHit> RaycastAll(Engine& e, const Ray& ray);
bool Raycast(Engine& e, const Ray& ray, RaycastHit& hit);
// The ray from the main camera through the pointer.
bool PointerRay(Engine& e, Ray& ray);

}  // namespace eng
