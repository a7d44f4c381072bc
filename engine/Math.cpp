/*
 * Builds, combines, applies and inverts the 4x4 transforms. Vectors are columns, so translation
 * sits in column 3 and in a product the right-hand matrix acts first. The builders start from the
 * identity that a default Mat4 holds and write only the cells that differ. TransformPoint and
 * TransformVector ignore the bottom row, so a perspective matrix has to go through Project, which
 * computes w and divides by it.
 */
#include "engine/Math.h"

namespace eng {

Mat4 Mat4::Translate(Vec3 t) {
  Mat4 r;
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Mat4 Mat4::ScaleM(Vec3 s) {
  Mat4 r;
  r.at(0, 0) = s.x;
  r.at(1, 1) = s.y;
  r.at(2, 2) = s.z;
  return r;
}

Mat4 Mat4::RotateEuler(Vec3 d) {
  const float x = d.x * kDeg2Rad, y = d.y * kDeg2Rad, z = d.z * kDeg2Rad;
  Mat4 rx, ry, rz;
  rx.at(1, 1) = std::cos(x); rx.at(1, 2) = -std::sin(x);
  rx.at(2, 1) = std::sin(x); rx.at(2, 2) = std::cos(x);
  ry.at(0, 0) = std::cos(y); ry.at(0, 2) = std::sin(y);
  ry.at(2, 0) = -std::sin(y); ry.at(2, 2) = std::cos(y);
  rz.at(0, 0) = std::cos(z); rz.at(0, 1) = -std::sin(z);
  rz.at(1, 0) = std::sin(z); rz.at(1, 1) = std::cos(z);
  // The rightmost factor acts first: Z, then X, then Y. With (0, 90, 0) the +Z axis turns to +X.
  return ry * rx * rz;
}

// Same result as Translate * RotateEuler * ScaleM: with scale (2, 1, 1), no rotation and
// translation (5, 0, 0), the point (1, 0, 0) lands at x = 7.
Mat4 Mat4::TRS(Vec3 t, Vec3 e, Vec3 s) {
  // Columns of R*S, then the translation: no general products for the common cases.
  Mat4 r = (e.x == 0 && e.y == 0 && e.z == 0) ? Mat4{} : RotateEuler(e);
  // Scaling a column of the rotation by one factor equals multiplying by the scale matrix on the
  // right.
  for (int row = 0; row < 3; ++row) {
    r.at(row, 0) *= s.x;
    r.at(row, 1) *= s.y;
    r.at(row, 2) *= s.z;
  }
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Mat4 Mat4::Perspective(float fovYDeg, float aspect, float n, float f) {
  // Left-handed: the camera looks along +Z and depth grows with distance.
  Mat4 r;
  // Cotangent of half the vertical angle: 90 degrees gives 1, and a narrower view gives more
  // magnification.
  const float t = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
  r.at(0, 0) = t / aspect;
  r.at(1, 1) = t;
  // Together with the next cell this maps depth n to -1 and f to 1 after the divide. For n = 1 and
  // f = 3 the cells are 2 and -3: depth 1 gives -1 / 1, depth 3 gives 3 / 3. The two planes must
  // differ.
  r.at(2, 2) = (f + n) / (f - n);
  r.at(2, 3) = -2.0f * f * n / (f - n);
  // Copies the view depth into w; the identity's 1 in the corner must be cleared, or w would be
  // depth + 1.
  r.at(3, 2) = 1.0f;
  r.at(3, 3) = 0.0f;
  return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(rr, k) * o.at(k, c);
      r.at(rr, c) = s;
    }
  return r;
}

Vec3 Mat4::TransformPoint(Vec3 p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec3 Mat4::TransformVector(Vec3 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
          at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

void Mat4::Project(Vec3 p, float out[4]) const {
  float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
  float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
  float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
  float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
  // A point level with the camera has w near 0; x, y and z then come out as 0 instead of infinity.
  // The undivided w lets the caller recognise this, and under Perspective a negative w means the
  // point is behind the camera.
  const float iw = std::abs(w) > 1e-9f ? 1.0f / w : 0.0f;
  out[0] = x * iw;
  out[1] = y * iw;
  out[2] = z * iw;
  out[3] = w;
}

Mat4 Mat4::Inverse() const {
  // General 4x4 inverse by cofactors.
  const float* a = m;
  float inv[16];
  // The array receives the transposed cofactors, still to be divided by the determinant. The
  // formulas hold for column-major storage as well, since transposing a matrix transposes its
  // inverse.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands along the first four stored elements, reusing the cofactors already computed for them.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Mat4 r;
  // A singular matrix, such as one with a zero scale on an axis, yields the identity and no error.
  // The limit is absolute: a uniform scale of 1e-7 has determinant 1e-21 and counts as singular
  // too.
  if (std::abs(det) < 1e-20f) return r;
  det = 1.0f / det;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * det;
  return r;
}

}  // namespace eng
