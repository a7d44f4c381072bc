/*
 * Turns image files, colours and a few formulas into the textures and shared meshes that renderers
 * refer to, and does the camera and picking maths on top of them. A pointer position becomes a
 * world ray through the main camera, the ray is tested against each enabled box collected from the
 * scene and persistent trees, and the hits come back sorted by distance. Projection and picking
 * take their field of view from the same function, so a pixel picks what is drawn under it on
 * narrow screens too.
 */
#include "engine/Graphics.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace eng {

// ---------------------------------------------------------------- textures

std::shared_ptr<Texture> Texture::Load(const std::filesystem::path& file) {
  SDL_Surface* s = IMG_Load(file.string().c_str());
  if (!s) {
    log::Warn("cannot read image '" + file.string() + "': " + IMG_GetError());
    return nullptr;
  }
  // As a packed 32-bit format this puts red in the low byte, the same layout Solid builds by hand.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
  // The source surface is released before the check, so neither outcome of the conversion leaks
  // it.
  SDL_FreeSurface(s);
  if (!rgba) return nullptr;
  std::vector<uint32_t> px(size_t(rgba->w) * size_t(rgba->h));
  // Rows are copied one at a time because a surface's pitch may be larger than width * 4, while
  // the pixel vector has no padding.
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(&px[size_t(y) * size_t(rgba->w)],
                static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch, size_t(rgba->w) * 4);
  auto t = std::make_shared<Texture>(file.filename().string(), rgba->w, rgba->h, std::move(px));
  SDL_FreeSurface(rgba);
  return t;
}

std::shared_ptr<Texture> Texture::Solid(std::string name, Color c, int w, int h) {
  // Clamps, then rounds to nearest: 0.5 gives 127.5 + 0.5, so 128. Without the clamp, a value
  // above 1 would spill into the next channel's bits.
  auto b = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  // Opaque orange (1, 0.5, 0, 1) packs to 0xFF0080FF.
  const uint32_t px = b(c.r) | (b(c.g) << 8) | (b(c.b) << 16) | (b(c.a) << 24);
  return std::make_shared<Texture>(std::move(name), w, h,
                                   std::vector<uint32_t>(size_t(w) * size_t(h), px));
}

// ---------------------------------------------------------------- meshes

namespace {

// Corners must come clockwise as seen from outside, starting at the one that gets the texture's
// lower left (v grows downwards). The quad is split along a-c, and indices are offset by the
// vertices already present, so calls can be chained on one mesh.
void AddQuad(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  const auto base = uint32_t(m.vertices.size());
  m.vertices.insert(m.vertices.end(), {a, b, c, d});
  m.uvs.insert(m.uvs.end(), {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// Faces don't share corners: each adds its own four vertices, 24 in all, so that each can carry
// the full texture.
std::shared_ptr<const Mesh> MakeCube() {
  auto m = std::make_shared<Mesh>();
  m->name = "Cube";
  const float h = 0.5f;
  AddQuad(*m, {-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h});      // top
  AddQuad(*m, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h});  // bottom
  AddQuad(*m, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h});  // front (-z)
  AddQuad(*m, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h});      // back (+z)
  AddQuad(*m, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h});  // left
  AddQuad(*m, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h});      // right
  return m;
}

// Vertices 0 and 1 are the cap centres; after them each step i adds a top vertex at 2 + 2i and a
// bottom one at 3 + 2i. No uvs are filled in.
std::shared_ptr<const Mesh> MakeCylinder(bool cone) {
  auto m = std::make_shared<Mesh>();
  m->name = cone ? "Cone" : "Cylinder";
  const int n = 20;
  const float r = 0.5f, h = 0.5f;
  const auto top = uint32_t(0), bottom = uint32_t(1);
  m->vertices.push_back({0, h, 0});
  m->vertices.push_back({0, -h, 0});
  for (int i = 0; i < n; ++i) {
    const float a = 2 * kPi * float(i) / n;
    const float x = r * std::cos(a), z = r * std::sin(a);
    // A cone keeps a tiny top ring rather than a single apex, so both shapes share the index code
    // below.
    m->vertices.push_back(cone ? Vec3{x * 0.001f, h, z * 0.001f} : Vec3{x, h, z});
    m->vertices.push_back({x, -h, z});
  }
  for (int i = 0; i < n; ++i) {
    const auto t0 = uint32_t(2 + 2 * i), b0 = t0 + 1;
    // The modulo closes the ring: at i = 19 the next top vertex is 2 again.
    const auto t1 = uint32_t(2 + 2 * ((i + 1) % n)), b1 = t1 + 1;
    m->indices.insert(m->indices.end(), {top, t1, t0});
    m->indices.insert(m->indices.end(), {bottom, b0, b1});
    m->indices.insert(m->indices.end(), {t0, t1, b1, t0, b1, b0});
  }
  return m;
}

// Builds 9 rows of 14 vertices from the top pole to the bottom one. The first and last rows
// collapse to a point, so one triangle of each quad touching a pole has no area.
std::shared_ptr<const Mesh> MakeSphere() {
  auto m = std::make_shared<Mesh>();
  m->name = "Sphere";
  const int rings = 8, segs = 14;
  for (int r = 0; r <= rings; ++r) {
    const float phi = kPi * float(r) / rings;
    for (int s = 0; s < segs; ++s) {
      const float th = 2 * kPi * float(s) / segs;
      m->vertices.push_back({0.5f * std::sin(phi) * std::cos(th), 0.5f * std::cos(phi),
                             0.5f * std::sin(phi) * std::sin(th)});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segs; ++s) {
      const auto a = uint32_t(r * segs + s), b = uint32_t(r * segs + (s + 1) % segs);
      const auto c = a + segs, d = b + segs;
      m->indices.insert(m->indices.end(), {a, b, d, a, d, c});
    }
  return m;
}

std::shared_ptr<const Mesh> MakeQuad() {
  auto m = std::make_shared<Mesh>();
  m->name = "Quad";
  AddQuad(*m, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f});
  return m;
}

}  // namespace

std::shared_ptr<const Mesh> Mesh::Cube() {
  // Built on first use and then shared by all callers, hence the const mesh.
  static auto m = MakeCube();
  return m;
}
std::shared_ptr<const Mesh> Mesh::Cylinder() {
  static auto m = MakeCylinder(false);
  return m;
}
std::shared_ptr<const Mesh> Mesh::Cone() {
  static auto m = MakeCylinder(true);
  return m;
}
std::shared_ptr<const Mesh> Mesh::Sphere() {
  static auto m = MakeSphere();
  return m;
}
std::shared_ptr<const Mesh> Mesh::Quad() {
  static auto m = MakeQuad();
  return m;
}

// ---------------------------------------------------------------- renderer component

const std::shared_ptr<Material>& MeshRenderer::sharedMaterial() const {
  // The return type is a reference, so an empty list needs a null pointer that outlives the call.
  static const std::shared_ptr<Material> none;
  return materials.empty() ? none : materials.front();
}

void MeshRenderer::SetSharedMaterial(std::shared_ptr<Material> m) {
  if (materials.empty())
    materials.push_back(std::move(m));
  else
    materials.front() = std::move(m);
  // The new material may be in use elsewhere; clearing the flag makes the next material() call
  // copy it before handing it out for changes.
  ownsMaterial_ = false;
}

Material& MeshRenderer::material() {
  if (materials.empty()) materials.push_back(std::make_shared<Material>());
  if (!ownsMaterial_) {
    materials.front() = std::make_shared<Material>(*materials.front());
    ownsMaterial_ = true;
  }
  return *materials.front();
}

// ---------------------------------------------------------------- camera

Mat4 Camera::ViewMatrix() const { return object().WorldMatrix().Inverse(); }

float Camera::VerticalFieldOfView(Vec2 screen) const {
  const float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
  // The negated tests also catch NaN, and a zero-width screen leaves here before the division by
  // aspect.
  if (!(composedAspect > 0) || !(aspect > 0) || aspect >= composedAspect) return fieldOfView;
  // Keep tan(horizontal / 2) = tan(vertical / 2) * aspect at its composed value.
  const float t = std::tan(fieldOfView * kDeg2Rad * 0.5f) * composedAspect / aspect;
  // With a field of 60 composed for aspect 1, a screen of aspect 0.5 gives tan(30°) * 2 = 1.155, a
  // vertical field of about 98 degrees.
  return 2.0f * std::atan(t) / kDeg2Rad;
}

Mat4 Camera::ProjectionMatrix(Vec2 screen) const {
  const float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
  return Mat4::Perspective(VerticalFieldOfView(screen), aspect, nearClip, farClip);
}

Vec3 Camera::WorldToScreen(Vec3 world, Vec2 screen) const {
  float p[4];
  ViewProjection(screen).Project(world, p);
  // Maps -1..1 to pixels and flips y: on an 800x600 screen (0, 0) lands at (400, 300), and y = -1
  // at the bottom edge, 600.
  return {(p[0] * 0.5f + 0.5f) * screen.x, (0.5f - p[1] * 0.5f) * screen.y, p[3]};
}

// Inverse of WorldToScreen's mapping: the pixel goes back to -1..1, then is scaled by the
// half-field tangent onto the plane one unit ahead along the camera's +z. A zero-sized screen
// yields the central ray.
Ray Camera::ScreenPointToRay(Vec2 s, Vec2 screen) const {
  const float nx = screen.x > 0 ? (s.x / screen.x) * 2 - 1 : 0;
  const float ny = screen.y > 0 ? 1 - (s.y / screen.y) * 2 : 0;
  const float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
  const float t = std::tan(VerticalFieldOfView(screen) * kDeg2Rad * 0.5f);
  const Vec3 dirCam = Normalize({nx * t * aspect, ny * t, 1});
  const Mat4 w = object().WorldMatrix();
  return {w.TransformPoint({0, 0, 0}), Normalize(w.TransformVector(dirCam))};
}

// ---------------------------------------------------------------- picking

bool BoxCollider::Intersect(const Ray& ray, float& distance) const {
  // Working in local space turns the oriented box into an axis-aligned one, so each axis just
  // narrows the range of t in which the ray is inside.
  const Mat4 world = object().WorldMatrix();
  const Mat4 inv = world.Inverse();
  const Vec3 o = inv.TransformPoint(ray.origin);
  const Vec3 d = inv.TransformVector(ray.direction);
  const Vec3 lo = center - size * 0.5f, hi = center + size * 0.5f;
  float tmin = -1e30f, tmax = 1e30f;
  const float oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
  const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces can't be divided by its direction; it either misses
    // outright or leaves the range as it was.
    if (std::abs(dd[i]) < 1e-12f) {
      if (oo[i] < l[i] || oo[i] > h[i]) return false;
      continue;
    }
    float t1 = (l[i] - oo[i]) / dd[i], t2 = (h[i] - oo[i]) / dd[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return false;
  }
  // The whole box lies behind the origin.
  if (tmax < 0) return false;
  // From z = -5 looking along +z, a unit box is entered at 4.5 and left at 5.5, giving 4.5. From
  // its centre the entry is -0.5, so the exit at 0.5 is used.
  const float tLocal = tmin >= 0 ? tmin : tmax;
  // Distances are compared in world units: map the local hit point back.
  const Vec3 hitWorld = world.TransformPoint(o + d * tLocal);
  distance = Distance(hitWorld, ray.origin);
  return true;
}

std::vector<RaycastHit> RaycastAll(Engine& e, const Ray& ray) {
  std::vector<BoxCollider*> cols;
  e.SceneRoot().GetComponentsInChildren<BoxCollider>(cols);
  e.PersistentRoot().GetComponentsInChildren<BoxCollider>(cols);
  std::vector<RaycastHit> hits;
  for (auto* c : cols) {
    if (!c->enabled()) continue;
    float dist;
    // The hit point is origin + direction * dist with dist in world units, so the ray's direction
    // must have unit length.
    if (c->Intersect(ray, dist))
      hits.push_back({c, &c->object(), dist, ray.origin + ray.direction * dist});
  }
  // Stable, so colliders at equal distance keep their collection order, with the scene's ahead of
  // the persistent ones.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

// On a miss `hit` keeps its previous contents, so check the result first.
bool Raycast(Engine& e, const Ray& ray, RaycastHit& hit) {
  auto all = RaycastAll(e, ray);
  if (all.empty()) return false;
  hit = all.front();
  return true;
}

bool PointerRay(Engine& e, Ray& ray) {
  Camera* cam = e.mainCamera();
  // Without a main camera `ray` is left untouched.
  if (!cam) return false;
  ray = cam->ScreenPointToRay(e.input().Pointer(), e.ScreenSize());
  return true;
}

}  // namespace eng
